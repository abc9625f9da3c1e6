#pragma once
// Test fixture helpers: a private temporary folder and the ODBC connection
// string of a SQLite file in it (the native driver opens the file by its Unix path).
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
