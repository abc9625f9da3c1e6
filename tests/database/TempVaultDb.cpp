#include "TempVaultDb.h"
#include <shellapi.h>
#include <atomic>

std::wstring gsUnixPath(const std::wstring& windowsPath)
{
    using Fn = char*(CDECL*)(const wchar_t*);
    static Fn fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!fn)
        return {};
    char* p = fn(windowsPath.c_str());
    if (!p)
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, p, -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, p, -1, w.data(), n);
    HeapFree(GetProcessHeap(), 0, p);
    return w;
}

TempFolder::TempFolder()
{
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + L"trvdb_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
             std::to_wstring(GetTickCount()) + L"_" + std::to_wstring(counter++);
    CreateDirectoryW(m_path.c_str(), nullptr);
}

TempFolder::~TempFolder()
{
    std::wstring from = m_path + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

std::wstring gsSqliteConnection(const std::wstring& windowsFile)
{
    return L"Driver=SQLite3;Database=" + gsUnixPath(windowsFile) + L";";
}
