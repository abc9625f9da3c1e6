/*
 * Splits paths by searching back for the last separator or dot and cutting there, without
 * normalising anything. The start of the name part is the shared basis: the folder ends before it,
 * and an extension's dot must not precede it.
 */
#include "PathParts.h"

namespace {

// Index of the first character of the name part.
std::size_t NameStart(const std::wstring& path)
{
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// Index of the extension's dot, or npos.
std::size_t ExtensionDot(const std::wstring& path)
{
    std::size_t dot = path.find_last_of(L'.');
    // A dot that opens the name counts: for "a\.cfg" both indexes are 2, so the extension is
    // ".cfg".
    return dot == std::wstring::npos || dot < NameStart(path) ? std::wstring::npos : dot;
}

}  // namespace

std::wstring gsFileNamePart(const std::wstring& path) { return path.substr(NameStart(path)); }

std::wstring gsFolderPart(const std::wstring& path)
{
    std::size_t start = NameStart(path);
    // At 0 the subtraction would wrap round and return the whole path.
    return start == 0 ? std::wstring() : path.substr(0, start - 1);
}

std::wstring gsExtensionPart(const std::wstring& path)
{
    std::size_t dot = ExtensionDot(path);
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot);
}

std::wstring gsWithoutExtension(const std::wstring& path)
{
    std::size_t dot = ExtensionDot(path);
    return dot == std::wstring::npos ? path : path.substr(0, dot);
}

bool gbIsUncShareRoot(const std::wstring& path)
{
    // The shortest share, "\\a\b", has 5 characters.
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\')
        return false;
    const std::size_t serverEnd = path.find(L'\\', 2);
    if (serverEnd == std::wstring::npos || serverEnd == 2)
        return false;
    const std::wstring server = path.substr(2, serverEnd - 2);
    if (server == L"?" || server == L".")
        return false;
    const std::size_t shareEnd = path.find(L'\\', serverEnd + 1);
    // "\\srv\" fails: its size 6 does not exceed serverEnd 5 plus 1.
    return (shareEnd == std::wstring::npos ? path.size() : shareEnd) > serverEnd + 1;
}

std::wstring gsAppendPathElement(const std::wstring& path, const std::wstring& name)
{
    // An empty path gets no separator, which would make the name rooted.
    if (path.empty() || path.back() == L'\\' || path.back() == L'/')
        return path + name;
    return path + L'\\' + name;
}
