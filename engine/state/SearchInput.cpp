/*
 * Prepares and checks search input: it brings paths into one form, turns a file type into a name
 * pattern, and tests a path for the CSV extension and for read access. The functions share no
 * state and need no order of calls.
 */
#include "state/SearchInput.h"
#include <windows.h>
#include "UniqueHandle.h"
#include "PathParts.h"

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

// Runs of either slash become one backslash and a trailing one is dropped: "C:/Data//Parts/" gives
// "C:\Data\Parts". The two leading backslashes of a network path stay; a single leading one is
// removed.
std::wstring gsNormalizePath(const std::wstring& text)
{
    if (text.empty())
        return text;
    std::wstring out;
    size_t pos = 0;
    if (text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\') {
        out = L"\\\\";
        pos = 2;
    } else if (text[0] == L'\\') {
        pos = 1;
    }
    const size_t prefix = out.size();
    for (; pos < text.size(); ++pos) {
        if (!IsSlash(text[pos])) {
            out += text[pos];
            continue;
        }
        out += L'\\';
        while (pos + 1 < text.size() && IsSlash(text[pos + 1]))
            ++pos;
    }
    if (out.size() > prefix && out.back() == L'\\')
        out.pop_back();
    // The trimming above cuts "C:\" to "C:", which Windows reads as the current directory of that
    // drive, so the backslash is put back.
    if (out.size() == 2 && out[1] == L':')
        out += L'\\';
    return out;
}

std::wstring gsFileNamePattern(const std::wstring& typeText, const std::wstring& allTypesText)
{
    std::wstring pattern = typeText;
    for (wchar_t& c : pattern)
        if (c == L'*')
            c = L'%';
    // The comparison ignores case and follows the replacement, so allTypesText can match only if
    // it contains no "*" itself.
    return ::CompareStringOrdinal(pattern.c_str(), static_cast<int>(pattern.size()), allTypesText.c_str(),
                                  static_cast<int>(allTypesText.size()), TRUE) == CSTR_EQUAL
               ? std::wstring()
               : pattern;
}

bool gbHasCsvExtension(const std::wstring& path)
{
    const std::wstring extension = gsExtensionPart(path);
    return ::CompareStringOrdinal(extension.c_str(), static_cast<int>(extension.size()), L".csv", 4, TRUE) ==
           CSTR_EQUAL;
}

bool gbIsReadablePath(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
        UniqueFileHandle folder(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return folder.IsValid();
    }
    // Sharing only reads makes this fail while another process has the file open for writing.
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.IsValid();
}
