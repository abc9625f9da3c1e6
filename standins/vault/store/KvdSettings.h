#pragma once
// The vault views of this computer and how a vault is set up.
//
// A vault view is the registry key
//   HKCU (else HKLM) Software\Vortan\Applications\Korvid\Vaults\<vault name>
// with the REG_SZ values
//   "DatabaseConnection"  ODBC connection string of the vault database,
//                         e.g. "Driver=SQLite3;Database=/abs/unix/path/vault.db;"
//   "ArchiveFolder"       folder of the archive files (one per version)
//   "LocalViewFolder"     this user's local view: the vault's root folder path
//   "LoggedInUser"        login of the user logged in through the client;
//                         without it logging in fails with KVD_E_NOTLOGGEDIN
// The environment variable KORVID_USER, when set, stands for the logged-in
// user; the computer name is the platform's (Station.h), so that several
// processes on one machine can act as several stations.
// gvCreateVault makes a new vault (database from the schema, archive and
// local view folders) and its view, as tests, the generator and demos do.
#include <optional>
#include <string>
#include <vector>

extern const wchar_t* const gszKvdVaultsKey;

struct KvdViewSettings {
    std::wstring msVaultName;
    std::wstring msDatabaseConnection;
    std::wstring msArchiveFolder;
    std::wstring msLocalViewFolder;
    std::wstring msLoggedInUser;
};

// The view of a vault name; none for a missing view or a name that would
// reach another key.
std::optional<KvdViewSettings> goReadVaultView(const std::wstring& vaultName);
// Every view with a database connection, HKCU first, in key order.
std::vector<KvdViewSettings> gvReadVaultViews();
// Writes the view under HKCU; false on failure.
bool gbWriteVaultView(const KvdViewSettings& view);
void gvDeleteVaultView(const std::wstring& vaultName);
bool gbIsValidVaultName(const std::wstring& vaultName);

// The identity of this process towards the vault.
std::wstring gsKvdComputerName();
std::wstring gsKvdUserOverride();

// The Unix path of a Windows path (the native ODBC driver opens files by it).
std::wstring gsKvdUnixPath(const std::wstring& windowsPath);
// "Driver=SQLite3;Database=<unix path>;"
std::wstring gsKvdConnectionString(const std::wstring& databaseWindowsPath);

// The SQL schema of a vault database (UTF-8).
extern const char* const gszKvdSchemaSql;

struct KvdCreateOptions {
    std::wstring msVaultName;
    std::wstring msDataFolder;       // holds vault.db and Archive\ (created)
    std::wstring msLocalViewFolder;  // created
    std::wstring msLogin;            // a user made and set as logged in (empty: none)
    std::wstring msFullName;
    int miApiMajor = 9;
};

// Creates the vault and writes its view. Throws ComError.
KvdViewSettings gvCreateVault(const KvdCreateOptions& options);
// Creates every folder of a path.
bool gbKvdMakeFolders(const std::wstring& path);
