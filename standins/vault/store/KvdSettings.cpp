/*
 * Stores vault views in the registry and sets up new vaults. Reading looks in HKCU before HKLM,
 * while writing and deleting touch HKCU alone, so a user's view hides a machine-wide one of the
 * same name until it is deleted. The public functions that build a key path from a vault name
 * check it with gbIsValidVaultName first; ReadView relies on that. gvCreateVault joins the parts:
 * folders, then database, then the view last, so that a failure on the way leaves no new view.
 */
#include "KvdSettings.h"
#include <windows.h>
#include "ComError.h"
#include "KvdDatabase.h"
#include "Station.h"

const wchar_t* const gszKvdVaultsKey = L"Software\\Vortan\\Applications\\Korvid\\Vaults";

namespace {

// Asks for type and size first, then for the data. A missing value, another type such as
// REG_EXPAND_SZ and an empty text all give an empty string.
std::wstring ReadString(HKEY key, const wchar_t* value)
{
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ || bytes == 0)
        return {};
    // Registry strings may lack their terminating null, so one spare zeroed character is added: 8
    // bytes give room for 5 characters.
    std::wstring s(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(s.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(s.data()), &bytes) != ERROR_SUCCESS)
        return {};
    // Drops the terminator and the spare characters by cutting at the first null.
    s.resize(wcsnlen(s.c_str(), s.size()));
    return s;
}

std::optional<KvdViewSettings> ReadView(HKEY root, const std::wstring& name)
{
    HKEY key = nullptr;
    std::wstring path = std::wstring(gszKvdVaultsKey) + L"\\" + name;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    KvdViewSettings v;
    v.msVaultName = name;
    v.msDatabaseConnection = ReadString(key, L"DatabaseConnection");
    v.msArchiveFolder = ReadString(key, L"ArchiveFolder");
    v.msLocalViewFolder = ReadString(key, L"LocalViewFolder");
    v.msLoggedInUser = ReadString(key, L"LoggedInUser");
    RegCloseKey(key);
    // A key without a connection string counts as no view, which lets goReadVaultView go on to
    // HKLM.
    if (v.msDatabaseConnection.empty())
        return std::nullopt;
    // "C:\Vault\" becomes "C:\Vault", but the three characters of "C:\" stay, since "C:" alone
    // would mean the current folder of that drive.
    while (v.msLocalViewFolder.size() > 3 && (v.msLocalViewFolder.back() == L'\\' || v.msLocalViewFolder.back() == L'/'))
        v.msLocalViewFolder.pop_back();
    return v;
}

std::wstring Env(const wchar_t* name)
{
    wchar_t buffer[256];
    DWORD n = GetEnvironmentVariableW(name, buffer, 256);
    // A value that does not fit makes the call return the size it needs, so texts of 256
    // characters or more count as unset.
    return n > 0 && n < 256 ? std::wstring(buffer, n) : std::wstring();
}

bool SetString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The size is in bytes and includes the terminating null: "abc" is written as 8 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

// A backslash separates registry keys, so a name such as "A\B" would reach a key below another
// view. The rfind at position 0 tests only the start of the name.
bool gbIsValidVaultName(const std::wstring& name)
{
    return !name.empty() && name.find(L'\\') == std::wstring::npos && name != L"." && name != L".." &&
           name.rfind(L"_-", 0) != 0;
}

std::optional<KvdViewSettings> goReadVaultView(const std::wstring& vaultName)
{
    if (!gbIsValidVaultName(vaultName))
        return std::nullopt;
    // The first view found is used whole; values missing in HKCU are not filled in from HKLM.
    if (auto v = ReadView(HKEY_CURRENT_USER, vaultName))
        return v;
    return ReadView(HKEY_LOCAL_MACHINE, vaultName);
}

std::vector<KvdViewSettings> gvReadVaultViews()
{
    std::vector<KvdViewSettings> views;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, gszKvdVaultsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            // Reset on each pass, because the call replaces it with the length of the name it
            // read.
            DWORD length = 256;
            if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            std::wstring n(name, length);
            if (!gbIsValidVaultName(n))
                continue;
            bool seen = false;
            // Registry key names ignore case, so "Main" in HKLM is skipped when HKCU gave "main".
            // Only views that were added count, so an HKCU key without a connection string does
            // not hide the HKLM one.
            for (const auto& v : views)
                seen = seen || _wcsicmp(v.msVaultName.c_str(), n.c_str()) == 0;
            if (seen)
                continue;
            if (auto v = ReadView(root, n))
                views.push_back(*v);
        }
        RegCloseKey(key);
    }
    return views;
}

bool gbWriteVaultView(const KvdViewSettings& view)
{
    if (!gbIsValidVaultName(view.msVaultName))
        return false;
    HKEY key = nullptr;
    std::wstring path = std::wstring(gszKvdVaultsKey) + L"\\" + view.msVaultName;
    // Opens the key if it exists and keeps the values not written below.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // Stops at the first failure, and values written before it stay.
    bool ok = SetString(key, L"DatabaseConnection", view.msDatabaseConnection) &&
              SetString(key, L"ArchiveFolder", view.msArchiveFolder) &&
              SetString(key, L"LocalViewFolder", view.msLocalViewFolder);
    if (ok) {
        // An empty login removes the value, so that no earlier login remains. The result is
        // ignored because the value may not exist.
        if (view.msLoggedInUser.empty())
            RegDeleteValueW(key, L"LoggedInUser");
        else
            ok = SetString(key, L"LoggedInUser", view.msLoggedInUser);
    }
    RegCloseKey(key);
    return ok;
}

void gvDeleteVaultView(const std::wstring& vaultName)
{
    if (!gbIsValidVaultName(vaultName))
        return;
    std::wstring path = std::wstring(gszKvdVaultsKey) + L"\\" + vaultName;
    // Removes the key with everything below it, which is why the name is checked first. The
    // database, the archive and an HKLM view stay.
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}

std::wstring gsKvdComputerName()
{
    std::wstring name = gsGetComputerName();
    // Falls back to a fixed name so that the result is never empty.
    return name.empty() ? std::wstring(L"LOCALHOST") : name;
}

std::wstring gsKvdUserOverride()
{
    return Env(L"KORVID_USER");
}

std::wstring gsKvdUnixPath(const std::wstring& windowsPath)
{
    using Fn = char*(CDECL*)(const wchar_t*);
    // Wine's kernel32 exports this function; on plain Windows the lookup gives null and the path
    // is returned unchanged.
    auto fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!fn)
        return windowsPath;
    char* p = fn(windowsPath.c_str());
    if (!p)
        return windowsPath;
    std::string s(p);
    // Wine allocates the result on the process heap and leaves freeing it to the caller.
    HeapFree(GetProcessHeap(), 0, p);
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::wstring gsKvdConnectionString(const std::wstring& databaseWindowsPath)
{
    return L"Driver=SQLite3;Database=" + gsKvdUnixPath(databaseWindowsPath) + L";";
}

// Creates missing parents first by recursion: "C:\a\b" has its last slash at 4, so "C:\a" is made
// before it; there the slash is at 2 and the recursion stops before the drive. An existing file at
// the path gives false.
bool gbKvdMakeFolders(const std::wstring& path)
{
    if (path.empty())
        return false;
    DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES)
        return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 2)
        gbKvdMakeFolders(path.substr(0, slash));
    // A parent that could not be made shows up here as a failure, so the recursive result is not
    // needed. Another process may have made the folder since the check above, which counts as
    // success.
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

KvdViewSettings gvCreateVault(const KvdCreateOptions& o)
{
    if (!gbIsValidVaultName(o.msVaultName))
        throw ComError(E_INVALIDARG, L"Invalid vault name.");
    std::wstring archive = o.msDataFolder + L"\\Archive";
    if (!gbKvdMakeFolders(archive) || !gbKvdMakeFolders(o.msLocalViewFolder))
        throw ComError(HRESULT_FROM_WIN32(GetLastError()), L"Cannot create the vault folders.");
    KvdViewSettings v;
    v.msVaultName = o.msVaultName;
    v.msDatabaseConnection = gsKvdConnectionString(o.msDataFolder + L"\\vault.db");
    v.msArchiveFolder = archive;
    v.msLocalViewFolder = o.msLocalViewFolder;
    v.msLoggedInUser = o.msLogin;
    try {
        // Connecting creates the database file if needed, and the connection closes at the end of
        // the try block, before the view is written. No transaction is open, so each statement
        // commits on its own and a failure midway leaves the file behind.
        KvdDatabase db(v.msDatabaseConnection);
        db.mvRunScript(gszKvdSchemaSql);
        db.mlExecute(L"INSERT OR REPLACE INTO VaultInfo(Name, Value) VALUES('VaultName', ?)", {o.msVaultName});
        db.mlExecute(L"INSERT OR REPLACE INTO VaultInfo(Name, Value) VALUES('ApiMajor', ?)",
                     {std::to_wstring(o.miApiMajor)});
        // Without a login no user row is made, and gbWriteVaultView then stores no logged-in user
        // either.
        if (!o.msLogin.empty())
            db.mlExecute(L"INSERT OR IGNORE INTO Users(Login, FullName) VALUES(?, ?)",
                         {o.msLogin, o.msFullName.empty() ? o.msLogin : o.msFullName});
    } catch (const KvdDbError& e) {
        // Callers are promised ComError, so the database error is translated with its ODBC text,
        // which includes the SQLSTATE.
        throw ComError(E_FAIL, e.Text());
    }
    if (!gbWriteVaultView(v))
        throw ComError(E_ACCESSDENIED, L"Cannot write the vault view.");
    return v;
}
