/*
 * Starts the Unlatcher executable, looks for its processes and reads the registry on behalf of the
 * tests. Processes are found by the name of their executable, so servers started by COM are seen
 * as well as those started here.
 */
#include "UnlatcherProcess.h"
#include <tlhelp32.h>
#include "UniqueHandle.h"

std::wstring gsUnlatcherExePath()
{
    // The build passes the path as the build machine sees it; Wine maps the
    // root of that file system to drive Z:.
    std::string unix = TRV_UNLATCHER_EXE;
    // For example, /build/Unlatcher.exe becomes Z:\build\Unlatcher.exe.
    std::wstring path = L"Z:";
    for (char c : unix)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

DWORD gdwRunUnlatcher(const std::wstring& arguments)
{
    // CreateProcessW may write to the command line, so it gets a local string's own buffer.
    std::wstring line = L"\"" + gsUnlatcherExePath() + L"\" " + arguments;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return static_cast<DWORD>(-1);
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    ::WaitForSingleObject(process.Get(), 60000);
    // Stays at -1 if the code cannot be read, so that failure does not look like success.
    DWORD code = static_cast<DWORD>(-1);
    ::GetExitCodeProcess(process.Get(), &code);
    return code;
}

std::vector<DWORD> gvUnlatcherProcesses()
{
    std::vector<DWORD> ids;
    UniqueFileHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap)
        return ids;
    // Process32FirstW fails unless the structure's size is set beforehand.
    PROCESSENTRY32W pe{sizeof pe};
    for (BOOL ok = ::Process32FirstW(snap.Get(), &pe); ok; ok = ::Process32NextW(snap.Get(), &pe))
        if (_wcsicmp(pe.szExeFile, L"Unlatcher.exe") == 0)
            ids.push_back(pe.th32ProcessID);
    return ids;
}

bool gbWaitNoUnlatcher(DWORD limitMs)
{
    // Looks before it sleeps and once more at the limit: 500 ms gives up to six looks.
    for (DWORD waited = 0;; waited += 100) {
        if (gvUnlatcherProcesses().empty())
            return true;
        if (waited >= limitMs)
            return false;
        ::Sleep(100);
    }
}

std::optional<std::wstring> goReadRegText(HKEY root, const std::wstring& sub, const wchar_t* name)
{
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    if (::RegGetValueW(root, sub.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buf);
}

bool gbRegKeyExists(HKEY root, const std::wstring& sub)
{
    UniqueHKey key;
    return ::RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}
