#pragma once
// Test fixture helpers: a private temporary folder, the ODBC connection string
// of a SQLite file in it (the native driver opens the file by its Unix path),
// and a vault database made from the vault schema.
#include <windows.h>
#include <string>

// The Unix path of a Windows path under Wine; empty when not running under Wine.
std::wstring gsUnixPath(const std::wstring& windowsPath);

// A new empty folder below the temporary folder, removed with its files by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const noexcept { return m_path; }

private:
    std::wstring m_path;
};

// "Driver=SQLite3;Database=<unix path>;" for a file of the folder.
std::wstring gsSqliteConnection(const std::wstring& windowsFile);

// The vault schema's statements (standins/vault/schema.sql below the source
// folder that the test runner names in TRV_SOURCE_DIR); empty when not found.
std::wstring gsReadVaultSchema();
// Runs a script of ";"-separated statements (triggers kept whole) on the database.
void gvRunSqlScript(const std::wstring& connection, const std::wstring& script);
