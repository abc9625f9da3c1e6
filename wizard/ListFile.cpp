/*
 * Creates the temporary file that takes a list and writes the list into it. The two steps are
 * separate calls: the first reserves a free name by leaving an empty file there, the second opens
 * a given path and fills it through the CSV writer. Writer exceptions end here and become result
 * codes.
 */
#include "ListFile.h"
#include <cwchar>
#include "UniqueHandle.h"
#include "csv/CsvFileWriter.h"

HRESULT ghWriteListFile(const std::wstring& path, const ListFileContent& list, wchar_t separator,
                        wchar_t replacement, bool utf16)
{
    try {
        CsvFileWriter writer;
        writer.mvOpen(path, utf16);
        writer.mvSetSeparator(separator, replacement);
        for (const std::wstring& title : list.titles)
            writer.mvWriteListField(title);
        writer.mvWriteRowEnd();
        for (std::size_t row = 0; row < list.rows; ++row) {
            // The number of titles fixes the width of each row; without a cell function the fields
            // are written empty.
            for (std::size_t column = 0; column < list.titles.size(); ++column)
                writer.mvWriteListField(list.cell ? list.cell(row, column) : std::wstring());
            writer.mvWriteRowEnd();
        }
        // A failed close leaves an incomplete file, so it is deleted before the exception goes on
        // to the outer handler, which returns its code.
        try {
            writer.mvClose();
        } catch (const CsvFileWriter::Exception&) {
            ::DeleteFileW(path.c_str());
            throw;
        }
        return S_OK;
    } catch (const CsvFileWriter::Exception& e) {
        return e.mhGetHResult();
    }
}

bool gbCreateTempListFile(std::wstring& path, std::wstring& error, const std::wstring& folder)
{
    std::wstring base = folder;
    if (base.empty()) {
        wchar_t buffer[MAX_PATH + 1] = {};
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
        // When the buffer is too small the call returns the size it needs, so a value above
        // MAX_PATH means nothing usable was stored.
        if (n == 0 || n > MAX_PATH) {
            error = L"Error getting path to TEMP folder";
            return false;
        }
        base.assign(buffer, n);
    }
    if (base.back() != L'\\')
        base += L'\\';
    base += L"tmp";
    std::wstring name;
    for (int n = 1; n <= 999; ++n) {
        name = n == 1 ? base + L".txt" : base + std::to_wstring(n) + L".txt";
        // CREATE_NEW fails when the name exists, which makes test and reservation one step. The
        // handle closes at the end of the pass and the empty file stays.
        UniqueFileHandle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (file) {
            path = name;
            return true;
        }
        // A name held by a file, a folder or a file being deleted is passed by.
        const DWORD code = ::GetLastError();
        // Other errors, such as a missing folder, would meet the next names too, so the search
        // ends and the message shows the name tried last.
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED &&
            code != ERROR_SHARING_VIOLATION)
            break;
    }
    error = L"Error generating temporary file:\n" + name;
    return false;
}
