/*
 * Runs the program: it enters the station, builds the application object from the arguments, and
 * shows a message for exceptions that leave its start.
 */
#include <windows.h>
#include <exception>
#include "ComError.h"
#include "Station.h"
#include "TravisoApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Started as a station of a shared test machine: that station's computer.
    if (!gbEnterStation())
        return 1;
    // Built outside the try block because both handlers ask it for the application's name.
    CTravisoApp app(CTravisoApp::msGetProgramArguments());
    try {
        app.InitInstance();
    } catch (const ComError& e) {
        ::MessageBoxW(nullptr, e.Message().c_str(), app.msGetAppName().c_str(), MB_OK | MB_ICONERROR);
    } catch (const std::exception&) {
        ::MessageBoxW(nullptr, L"Traviso ended after an unexpected error.", app.msGetAppName().c_str(), MB_OK | MB_ICONERROR);
    }
    // Reached after a reported exception too, so ExitInstance supplies the exit code in both
    // cases.
    return app.ExitInstance();
}
