#pragma once
// The run's log writer: rows of a fixed number of columns, written to the CSV
// log text file and collected as database rows, each destination switched on
// by its per-user registry value ("CsvTxtFileSave", "CsvDatabaseSave" = 1).
// With both off every call does nothing. Raises CsvFileWriter::Exception.
#include <windows.h>
#include <memory>
#include <string>
#include <vector>
#include "CsvFileWriter.h"
#include "TRVTLogRow.h"

// Where the two switches live (tests point it at a key of their own).
struct CsvLogSwitchKey {
    HKEY root = HKEY_CURRENT_USER;
    std::wstring subkey = L"Software\\Traviso";
};

// The REG_DWORD value name below key; 0 when the key or value is missing.
DWORD gdwReadCsvLogSwitch(const CsvLogSwitchKey& key, const wchar_t* name);

class CsvFileWriterTRVT : public CsvFileWriter {
public:
    // Status given to the database row by writes that carry none.
    static constexpr int kNoStatus = 6;

    CsvFileWriterTRVT() = default;
    ~CsvFileWriterTRVT() override = default;

    // Reads the switches; with a destination on, keeps the column count and,
    // with the text file on, opens path (the separator then becomes separator).
    // A text file that cannot be opened switches the text destination off
    // before the exception goes on, so the rows are still collected.
    void mvInit(const std::wstring& path, int columnCount, wchar_t separator, bool utf16);
    void mvWriteInt(long value);
    void mvWriteText(const std::wstring& text, int status);
    // Empty texts up to the last column.
    void mvFillRow();
    void mvEndRow();
    // Ends the row that a failed write cut short: the text file takes no more
    // fields (its cut row is ended when it still can be), the row's database
    // part is dropped and the next write starts a new row at column 1.
    void mvEndFailedRow() noexcept;
    // Kind 1: name, then value and extra each only when not empty, filled up.
    void mvWriteSettingRow(const std::wstring& name, const std::wstring& value, const std::wstring& extra);

    // The text file's path; empty when the text file is off.
    std::wstring msGetPath() const { return m_textOn ? m_textPath : std::wstring(); }
    const std::vector<TRVTLogRow>& mvGetCollectedRows() const noexcept { return m_rows; }
    bool mbIsTextFileOn() const noexcept { return m_textOn; }
    bool mbIsDatabaseOn() const noexcept { return m_databaseOn; }
    int miGetCurrentColumn() const noexcept { return m_currentColumn; }
    const CsvLogSwitchKey& moGetSwitchKey() const noexcept { return m_switchKey; }
    void mvSetSwitchKey(const CsvLogSwitchKey& key) { m_switchKey = key; }

private:
    void mvSetRowInt(long value, int status);
    void mvSetRowText(const std::wstring& text, int status);
    TRVTLogRow& moCurrentRow();
    bool mbWritesText() const noexcept { return m_textOn && !m_textFailed; }

    int m_columnCount = 0;
    int m_currentColumn = 1;
    std::wstring m_textPath;
    bool m_textOn = false;
    bool m_textFailed = false;  // a write to the text file failed: it takes no more
    bool m_databaseOn = false;
    std::vector<TRVTLogRow> m_rows;
    std::unique_ptr<TRVTLogRow> m_row;
    CsvLogSwitchKey m_switchKey;
};
