#pragma once
// Temporary list files: a list the wizard shows in another program is written
// as a separator-delimited text file under a fresh name in the user's
// temporary folder (ListFileViewer.h shows it and deletes it afterwards).
#include <windows.h>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A list as it is shown: column titles and the text of each cell.
struct ListFileContent {
    std::vector<std::wstring> titles;
    std::size_t rows = 0;
    std::function<std::wstring(std::size_t row, std::size_t column)> cell;
};

// Writes the list: UTF-16LE or UTF-8, each with a byte-order mark; a header
// row of the titles, then one row per item; fields joined by the separator,
// a separator inside a text replaced by the replacement, line breaks folded
// into blanks; each row ends with a lone CR. S_OK; 0x8004020B when the file
// cannot be opened, 0x80040228 when a write or the close fails; a file that
// was not finished is deleted.
HRESULT ghWriteListFile(const std::wstring& path, const ListFileContent& list, wchar_t separator,
                        wchar_t replacement, bool utf16);

// Creates an empty file under the first free name of "tmp.txt", "tmp2.txt"
// ... "tmp999.txt" in the folder (the user's temporary folder when empty).
// The name is taken by creating the file exclusively, so two callers never
// share one. False with the message for the user when no name is free or
// the temporary folder is unknown.
bool gbCreateTempListFile(std::wstring& path, std::wstring& error, const std::wstring& folder = L"");
