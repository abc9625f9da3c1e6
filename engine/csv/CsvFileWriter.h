#pragma once
// Writes separator-delimited text files field by field: UTF-16LE with a
// byte-order mark, or UTF-8 (also with a byte-order mark, so spreadsheet
// programs read non-ASCII names right). Each row ends with a single CR.
// Raises CsvFileWriter::Exception on a failed open, write or close. A file still
// open when the writer is destroyed was not finished and is deleted.
#include <windows.h>
#include <cstdio>
#include <string>
#include "ListSeparator.h"

class CsvFileWriter {
public:
    class Exception {
    public:
        enum Kind : int { kOpen = 0, kWrite = 1, kClose = 2 };
        Exception(int error, int kind, std::wstring path) : miErrno(error), miKind(kind), msPath(std::move(path)) {}
        // 0x8004020B for a failed open, 0x80040228 for the other kinds.
        HRESULT mhGetHResult() const noexcept;

        int miErrno;      // the C runtime's errno at the failure
        int miKind;
        std::wstring msPath;
    };

    CsvFileWriter() = default;
    virtual ~CsvFileWriter();
    CsvFileWriter(const CsvFileWriter&) = delete;
    CsvFileWriter& operator=(const CsvFileWriter&) = delete;

    // Applies the list separator rule, then creates or replaces the file,
    // opened without sharing. Raises kind 0.
    void mvOpen(const std::wstring& path, bool utf16);
    // Writes one field of the current row. Raises kind 1.
    void mvWriteField(const std::wstring& text);
    // Writes one field of a list export: separator characters become the
    // replacement and each line break (CR LF, CR or LF) one blank; no quoting.
    // Raises kind 1.
    void mvWriteListField(const std::wstring& text);
    // Ends the current row with one CR. Raises kind 1.
    void mvWriteRowEnd();
    // Closes the file and keeps it; nothing when it is not open. Raises kind 2.
    void mvClose();
    bool mbIsOpen() const noexcept { return m_stream != nullptr; }

    // The separator in use from now on; a replacement equal to it is changed.
    void mvSetSeparator(wchar_t separator) noexcept;
    void mvSetSeparator(wchar_t separator, wchar_t replacement) noexcept;
    wchar_t mcGetSeparator() const noexcept { return m_separator; }
    wchar_t mcGetReplacement() const noexcept { return m_replacement; }
    const std::wstring& msGetFilePath() const noexcept { return m_path; }
    // Where mvOpen reads the list separator rule (tests use keys of their own).
    void mvSetListSeparatorSource(const ListSeparatorSource& source) { m_listSource = source; }

private:
    void mvWriteRaw(const std::wstring& text);
    // Writes the value, after the separator when the row has a field already.
    void mvPutField(std::wstring value);

    wchar_t m_separator = L';';
    wchar_t m_replacement = L':';
    FILE* m_stream = nullptr;
    std::wstring m_path;
    bool m_fieldWritten = false;
    bool m_utf16 = true;
    ListSeparatorSource m_listSource;
};

// True when the vault client's per-user value "UseUTF16ForCSVExport" is set
// and not 0: separator-delimited exports are then UTF-16LE, else UTF-8.
bool gbUseUtf16ForCsvExport();
