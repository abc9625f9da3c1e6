#pragma once
// Starting a program with its standard output and error in a file (a COM
// server it starts inherits that output, so no pipe is held open).
#include <windows.h>
#include <string>
#include "UniqueHandle.h"

// The started process, or an empty handle when it did not start. The output
// file is replaced.
inline UniqueHandle goStartWithOutput(const std::wstring& exe, const std::wstring& arguments,
                                      const std::wstring& output)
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
    if (::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        process.Reset(pi.hProcess);
        ::CloseHandle(pi.hThread);
    }
    return process;
}
