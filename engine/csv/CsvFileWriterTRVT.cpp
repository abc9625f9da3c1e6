/*
 * Sends each log value to two destinations, the text file through the base class and a TRVTLogRow
 * for the database. mvInit must come first, as it decides which of the two are on. The write calls
 * then share one column counter, which picks the row member to fill, and mvEndRow stores the row
 * and returns the counter to 1. When a write throws, mvEndFailedRow brings the counter and the row
 * back to a clean start.
 */
#include "CsvFileWriterTRVT.h"

DWORD gdwReadCsvLogSwitch(const CsvLogSwitchKey& key, const wchar_t* name)
{
    DWORD value = 0, size = sizeof(value);
    if (::RegGetValueW(key.root, key.subkey.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return 0;
    return value;
}

void CsvFileWriterTRVT::mvInit(const std::wstring& path, int columnCount, wchar_t separator, bool utf16)
{
    // Exactly 1 switches a destination on; any other number leaves it off.
    m_textOn = gdwReadCsvLogSwitch(m_switchKey, L"CsvTxtFileSave") == 1;
    m_databaseOn = gdwReadCsvLogSwitch(m_switchKey, L"CsvDatabaseSave") == 1;
    if (!m_textOn && !m_databaseOn)
        return;
    m_columnCount = columnCount;
    m_currentColumn = 1;
    if (m_textOn) {
        try {
            mvOpen(path, utf16);
        } catch (...) {
            m_textOn = false;
            throw;
        }
        // Must follow mvOpen, which sets the separator from the list rule.
        mvSetSeparator(separator);
        m_textPath = path;
    }
}

TRVTLogRow& CsvFileWriterTRVT::moCurrentRow()
{
    if (!m_row)
        m_row = std::make_unique<TRVTLogRow>();
    return *m_row;
}

void CsvFileWriterTRVT::mvSetRowInt(long value, int status)
{
    if (!m_databaseOn)
        return;
    int v = static_cast<int>(value);
    // Columns 4, 7, 9 and 11 take text, so a number there leaves the row and its status untouched.
    // Column 12 has no member and sets the status alone. The last write that matches a column
    // decides the row's status.
    switch (m_currentColumn) {
    case 1: moCurrentRow().iCol1 = v; break;
    case 2: moCurrentRow().iCol2 = v; break;
    case 3: moCurrentRow().iCol3 = v; break;
    case 5: moCurrentRow().iCol5 = v; break;
    case 6: moCurrentRow().bCol6 = v != 0; break;
    case 8: moCurrentRow().bCol8 = v != 0; break;
    case 10: moCurrentRow().bCol10 = v != 0; break;
    case 12: break;
    default: return;
    }
    moCurrentRow().iStatus = status;
}

void CsvFileWriterTRVT::mvSetRowText(const std::wstring& text, int status)
{
    if (!m_databaseOn)
        return;
    switch (m_currentColumn) {
    case 2: moCurrentRow().sCol2 = text; break;
    case 3: moCurrentRow().sCol3 = text; break;
    case 4: moCurrentRow().sCol4 = text; break;
    case 7: moCurrentRow().sCol7 = text; break;
    case 9: moCurrentRow().sCol9 = text; break;
    case 11: moCurrentRow().sCol11 = text; break;
    case 12: break;
    default: return;
    }
    moCurrentRow().iStatus = status;
}

void CsvFileWriterTRVT::mvWriteInt(long value)
{
    if (!m_textOn && !m_databaseOn)
        return;
    mvSetRowInt(value, kNoStatus);
    if (mbWritesText()) {
        wchar_t text[16];
        swprintf(text, 16, L"%ld", value);
        mvWriteField(text);
    }
    // Not reached when the text write throws, so the column then still points at the failed field.
    ++m_currentColumn;
}

void CsvFileWriterTRVT::mvWriteText(const std::wstring& text, int status)
{
    if (!m_textOn && !m_databaseOn)
        return;
    mvSetRowText(text, status);
    if (mbWritesText())
        mvWriteField(text);
    ++m_currentColumn;
}

void CsvFileWriterTRVT::mvFillRow()
{
    // The switches are tested here too, because with both off mvWriteText returns without
    // advancing the column and the loop would not end.
    while ((m_textOn || m_databaseOn) && m_currentColumn <= m_columnCount)
        mvWriteText(std::wstring(), kNoStatus);
}

void CsvFileWriterTRVT::mvEndFailedRow() noexcept
{
    if (mbWritesText()) {
        // Set before the row end is tried, so the text file stays closed to later fields even if
        // that write fails too.
        m_textFailed = true;
        try {
            mvWriteRowEnd();
        } catch (const Exception&) {
            // The file is cut there; the rows go on in the database.
        }
    }
    m_currentColumn = 1;
    m_row.reset();
}

void CsvFileWriterTRVT::mvEndRow()
{
    // The text row is ended first: if that throws, the database row has not been stored and
    // mvEndFailedRow can still drop it.
    if (mbWritesText())
        mvWriteRowEnd();
    if (!m_textOn && !m_databaseOn)
        return;
    m_currentColumn = 1;
    if (m_databaseOn && m_row) {
        m_rows.push_back(*m_row);
        m_row = std::make_unique<TRVTLogRow>();
    }
}

void CsvFileWriterTRVT::mvWriteSettingRow(const std::wstring& name, const std::wstring& value, const std::wstring& extra)
{
    if (!m_textOn && !m_databaseOn)
        return;
    mvWriteInt(1);
    mvWriteText(name, kNoStatus);
    // An empty value takes up no column, so extra then lands in column 3 instead of 4.
    if (!value.empty())
        mvWriteText(value, kNoStatus);
    if (!extra.empty())
        mvWriteText(extra, kNoStatus);
    mvFillRow();
    mvEndRow();
}
