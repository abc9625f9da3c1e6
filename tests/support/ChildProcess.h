#pragma once
// Starting a program with its standard output and error in a file (a COM
// server it starts inherits that output, so no pipe is held open), and the
// environment of a program that plays a station of its own (Station.h).
#include <windows.h>
#include <string>
#include "Station.h"
#include "UniqueHandle.h"

// This process's environment block with TRV_STATION set to the station's name.
inline std::wstring gsStationEnvironment(const std::wstring& station)
{
    std::wstring block;
    const std::wstring own = std::wstring(gszStationVariable) + L"=";
    if (wchar_t* env = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1)
            if (_wcsnicmp(p, own.c_str(), own.size()) != 0)
                block.append(p).push_back(L'\0');
        ::FreeEnvironmentStringsW(env);
    }
    block.append(own + station).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// CreateProcessW, tried again (up to three times) when Wine reports that the
// new process ended before it was started (ERROR_INTERNAL_ERROR): seen now and
// then under load, when none of the program's own code has run yet.
inline BOOL gbCreateProcess(const wchar_t* exe, std::wstring& line, BOOL inherit, DWORD flags, void* environment,
                            STARTUPINFOW& si, PROCESS_INFORMATION& pi)
{
    for (int attempt = 1;; ++attempt) {
        if (::CreateProcessW(exe, line.data(), nullptr, nullptr, inherit, flags, environment, nullptr, &si, &pi))
            return TRUE;
        if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3)
            return FALSE;
        ::Sleep(100);
    }
}

// The started process, or an empty handle when it did not start. The output
// file is replaced. An environment block (as gsStationEnvironment makes)
// replaces the inherited one.
inline UniqueHandle goStartWithOutput(const std::wstring& exe, const std::wstring& arguments,
                                      const std::wstring& output, const std::wstring& environment = L"")
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueFileHandle out(::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       CREATE_ALWAYS, 0, nullptr));
    UniqueHandle process;
    if (!out)
        return process;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out.Get();
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    std::wstring env = environment;
    if (gbCreateProcess(exe.c_str(), line, TRUE, env.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                        env.empty() ? nullptr : env.data(), si, pi)) {
        process.Reset(pi.hProcess);
        ::CloseHandle(pi.hThread);
    }
    return process;
}
