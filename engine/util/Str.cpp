/*
 * Formats, searches, replaces and trims wide text. Both formatting routines measure with
 * _vscwprintf first and then print into room for that length plus a terminator: gsFormatV into a
 * fresh string, mvFormatV into a scratch buffer that only grows. mvReplaceArg builds on miFind,
 * miReplace and gsFormat.
 */
#include "Str.h"
#include <cstdio>
#include <cwchar>

std::wstring gsFormatV(const wchar_t* format, va_list args)
{
    if (!format)
        return {};
    va_list count;
    // Measuring uses up a va_list, so it works on a copy and leaves args for the real print.
    va_copy(count, args);
    int n = _vscwprintf(format, count);
    va_end(count);
    if (n <= 0)
        return {};
    std::wstring r(static_cast<size_t>(n) + 1, L'\0');
    _vsnwprintf(r.data(), r.size(), format, args);
    r.resize(static_cast<size_t>(n));
    return r;
}

std::wstring gsFormat(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring r = gsFormatV(format, args);
    va_end(args);
    return r;
}

int Str::miFind(const wchar_t* pattern) const
{
    if (!pattern || !*pattern)
        return 0;
    size_t pos = m_text.find(pattern);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

void Str::mvFormatV(const wchar_t* format, va_list args)
{
    if (!format) {
        m_text.clear();
        return;
    }
    va_list count;
    va_copy(count, args);
    int n = _vscwprintf(format, count);
    va_end(count);
    if (n <= 0) {
        m_text.clear();
        return;
    }
    size_t need = static_cast<size_t>(n) + 1;
    if (m_scratchSize < need) {
        m_scratch = std::make_unique<wchar_t[]>(need);
        m_scratchSize = need;
    }
    // Printed into the scratch buffer rather than m_text, so an argument may point into this
    // object's own text.
    _vsnwprintf(m_scratch.get(), need, format, args);
    m_scratch[need - 1] = L'\0';
    m_text.assign(m_scratch.get(), static_cast<size_t>(n));
}

void Str::mvFormat(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    mvFormatV(format, args);
    va_end(args);
}

int Str::miReplace(const wchar_t* oldText, const wchar_t* newText)
{
    if (!oldText || !*oldText)
        return 0;
    const std::wstring from(oldText);
    const std::wstring to(newText ? newText : L"");
    size_t pos = m_text.find(from);
    if (pos == std::wstring::npos)
        return 0;
    std::wstring out;
    out.reserve(m_text.size());
    size_t start = 0;
    int count = 0;
    while (pos != std::wstring::npos) {
        out.append(m_text, start, pos - start);
        out += to;
        // The search resumes behind the match in the old text, so replacing "a" by "aa" in "aa"
        // gives "aaaa" and a count of 2.
        start = pos + from.size();
        ++count;
        pos = m_text.find(from, start);
    }
    out.append(m_text, start, std::wstring::npos);
    m_text.swap(out);
    return count;
}

void Str::mvReplaceArg(const wchar_t* placeholder, const wchar_t* value, const wchar_t* escape)
{
    if (!placeholder || !*placeholder)
        return;
    if (!escape || !*escape || miFind(escape) < 0) {
        miReplace(placeholder, value);
        return;
    }
    // A token found neither in the text nor in the value stands for the escape
    // while the placeholder is replaced.
    const std::wstring val(value ? value : L"");
    std::wstring token;
    for (int k = 0;; ++k) {
        token = gsFormat(L"\n%d\n", k);
        if (m_text.find(token) == std::wstring::npos && val.find(token) == std::wstring::npos)
            break;
    }
    // With placeholder "%1", escape "%%" and value "x", the text "%%1 %1" becomes "\n0\n1 %1",
    // then "\n0\n1 x", and finally "%%1 x".
    miReplace(escape, token.c_str());
    miReplace(placeholder, val.c_str());
    miReplace(token.c_str(), escape);
}

std::wstring gsTrim(const std::wstring& text)
{
    const wchar_t* blanks = L" \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos)
        return std::wstring();
    // A non-blank character exists here, so the second search cannot fail; " ab " gives 2 - 1 + 1
    // = 2 characters.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
