// Unlatcher: the windowless batch check-in server.
#include <windows.h>
#include "Station.h"
#include "UnlatcherModule.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int)
{
    // Started by a station of a shared test machine: that station's computer.
    if (!gbEnterStation())
        return static_cast<int>(E_INVALIDARG);
    return static_cast<int>(CUnlatcherModule::mhRun(cmdLine ? cmdLine : L""));
}
