/*
 * Converts in two calls: the first measures, the second fills a string of that size.
 */
#include "StrConv.h"

std::wstring gsWiden(const std::string& s, UINT codePage)
{
    if (s.empty())
        return {};
    // The explicit length keeps embedded nulls and adds no terminator; on failure n is 0 and the
    // result empty.
    int n = ::MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring r(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), r.data(), n);
    return r;
}

std::string gsNarrow(const std::wstring& s, UINT codePage)
{
    if (s.empty())
        return {};
    // Characters the code page lacks are replaced without any report.
    int n = ::WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string r(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), r.data(), n, nullptr, nullptr);
    return r;
}
