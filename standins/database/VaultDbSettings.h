#pragma once
// Where a vault view keeps the ODBC connection string of its database:
// HKEY_CURRENT_USER (then HKEY_LOCAL_MACHINE) key
// "Software\Vortan\Applications\Korvid\Vaults\<vault name>", REG_SZ value
// "DatabaseConnection", for instance "Driver=SQLite3;Database=/abs/path/vault.db;".
#include <optional>
#include <string>

extern const wchar_t* const gszVaultViewsKey;
extern const wchar_t* const gszDatabaseConnectionValue;

// The connection string of the named vault view; none when the name is empty,
// holds a backslash, or no view of that name has one.
std::optional<std::wstring> gsGetVaultConnectionString(const std::wstring& vaultName);
