#pragma once
// Test fixture helpers: the ODBC connection string of a SQLite file in a
// private temporary folder (TempFolder.h; the native driver opens the file by
// its Unix path), and a vault database made from the vault schema.
#include <windows.h>
#include <string>
#include "TempFolder.h"

// The Unix path of a Windows path under Wine; empty when not running under Wine.
std::wstring gsUnixPath(const std::wstring& windowsPath);

// "Driver=SQLite3;Database=<unix path>;" for a file of the folder.
std::wstring gsSqliteConnection(const std::wstring& windowsFile);

// The vault schema's statements (standins/vault/schema.sql below the source
// folder that the test runner names in TRV_SOURCE_DIR); empty when not found.
std::wstring gsReadVaultSchema();
// Runs a script of ";"-separated statements (triggers kept whole) on the database.
void gvRunSqlScript(const std::wstring& connection, const std::wstring& script);
