// Unlatcher: the windowless batch check-in server.
#include <windows.h>
#include "UnlatcherModule.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int)
{
    return static_cast<int>(CUnlatcherModule::mhRun(cmdLine ? cmdLine : L""));
}
