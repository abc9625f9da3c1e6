#include <windows.h>
#include <exception>
#include "ComError.h"
#include "TravisoApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    CTravisoApp app(CTravisoApp::msGetProgramArguments());
    try {
        app.InitInstance();
    } catch (const ComError& e) {
        ::MessageBoxW(nullptr, e.Message().c_str(), app.msGetAppName().c_str(), MB_OK | MB_ICONERROR);
    } catch (const std::exception&) {
        ::MessageBoxW(nullptr, L"Traviso ended after an unexpected error.", app.msGetAppName().c_str(), MB_OK | MB_ICONERROR);
    }
    return app.ExitInstance();
}
