#pragma once
// Saves the rows collected by the run's CSV log writer in the vault database,
// the body of the manager's database export.
#include <windows.h>
#include <functional>
#include <string>

class CsvFileWriterTRVT;
class Db;

// The file name of a path without its folder and extension: the log name of
// the database rows, and the stem of the CSV log's name.
std::wstring gsLogFileStem(const std::wstring& path);

// Shows an error text to the user (an error message box by default).
using CsvExportErrorFn = std::function<void(const std::wstring& text)>;

// Runs when "CsvDatabaseSave" is not 0 (so a value of 2 saves an empty row
// list). The log name is mainLogPath without folder and extension. A negative
// result or a database error on the way shows text 201 with
// "CUpgradeMgr::mvExportLogToDB" and the code, and gives false; the rows stay
// collected either way. True when saved or switched off.
bool gbExportCsvLogToDB(const CsvFileWriterTRVT& writer, Db* db, const std::wstring& mainLogPath,
                        const std::wstring& prefix, const std::wstring& suffix, HWND owner,
                        const CsvExportErrorFn& showError = CsvExportErrorFn());
