#pragma once
// CUnlatcherModule: Unlatcher's process frame. Registers and unregisters the
// server from the command line (AppID script 101, class script 102, the
// embedded type library), or serves BatchUnlockHelper until it is idle.
#include <string>
#include "comserver/Registrar.h"
#include "comserver/ServerCommand.h"

class CUnlatcherModule {
public:
    // The standard replacements ("MODULE": the executable's path) and "APPID".
    static void AddCommonRGSReplacements(CRegistrar& registrar);

    static HRESULT mhRegisterServer(bool perUser) noexcept;
    static HRESULT mhUnregisterServer(bool perUser) noexcept;

    // Initialises the apartment, registers the class object and runs until idle.
    static HRESULT mhServe() noexcept;

    // The process's work for a command line; its result is the exit code.
    static HRESULT mhRun(const std::wstring& arguments) noexcept;
};
