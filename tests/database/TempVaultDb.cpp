/*
 * Prepares SQLite databases for tests under Wine: it builds the ODBC connection string from a
 * Windows path, loads the schema text and runs a script one statement at a time. gsUnixPath and
 * gsReadVaultSchema report failure by an empty string, so callers have to check for it. Each
 * script run opens a connection of its own.
 */
#include "TempVaultDb.h"
#include <fstream>
#include <sstream>
#include "OdbcConnection.h"

std::wstring gsUnixPath(const std::wstring& windowsPath)
{
    using Fn = char*(CDECL*)(const wchar_t*);
    // Looked up at run time because only Wine's kernel32 exports this function; on Windows the
    // pointer is null.
    static Fn fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!fn)
        return {};
    char* p = fn(windowsPath.c_str());
    if (!p)
        return {};
    // With length -1 the count includes the closing zero, hence n - 1 characters below.
    int n = MultiByteToWideChar(CP_UTF8, 0, p, -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, p, -1, w.data(), n);
    HeapFree(GetProcessHeap(), 0, p);
    return w;
}

std::wstring gsSqliteConnection(const std::wstring& windowsFile)
{
    return L"Driver=SQLite3;Database=" + gsUnixPath(windowsFile) + L";";
}

std::wstring gsReadVaultSchema()
{
    wchar_t src[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"TRV_SOURCE_DIR", src, MAX_PATH);
    // A buffer that is too small makes the call return the size needed, which the second test
    // catches.
    if (n == 0 || n >= MAX_PATH)
        return {};
    // TRV_SOURCE_DIR is a Unix path; Wine maps the Unix root to drive Z:.
    std::wstring path = std::wstring(L"Z:") + src + L"/standins/vault/schema.sql";
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in)
        return {};
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    int len = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(len, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), len);
    return w;
}

namespace {

bool EndsTrigger(const std::wstring& statement)
{
    // A trigger's body holds ";" itself; it ends with END.
    std::wstring upper;
    for (wchar_t c : statement)
        upper += static_cast<wchar_t>(towupper(c));
    if (upper.find(L"CREATE TRIGGER") == std::wstring::npos)
        return true;
    size_t end = upper.find_last_not_of(L" \t\r\n");
    // Compares the last three characters that are not white space. A trigger cut at a semicolon
    // inside its body fails this, so the caller keeps collecting.
    return end != std::wstring::npos && end >= 2 && upper.compare(end - 2, 3, L"END") == 0;
}

}  // namespace

void gvRunSqlScript(const std::wstring& connection, const std::wstring& script)
{
    OdbcConnection db(connection, true);
    std::wstring current;
    bool quoted = false, comment = false;
    for (size_t i = 0; i < script.size(); ++i) {
        wchar_t c = script[i];
        if (comment) {
            if (c == L'\n')
                comment = false;
            continue;
        }
        // Checked before quotes, so an apostrophe or semicolon in a comment has no effect.
        if (!quoted && c == L'-' && i + 1 < script.size() && script[i + 1] == L'-') {
            comment = true;
            continue;
        }
        // A doubled quote flips the flag twice, leaving the scan inside the literal.
        if (c == L'\'')
            quoted = !quoted;
        if (c == L';' && !quoted && EndsTrigger(current)) {
            if (current.find_first_not_of(L" \t\r\n") != std::wstring::npos)
                db.mlExecute(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // Runs a last statement that has no closing semicolon.
    if (current.find_first_not_of(L" \t\r\n") != std::wstring::npos)
        db.mlExecute(current);
}
