/*
 * Parses the keys of a work instruction file into nested maps in the constructor, so that lookups
 * need no further scan of the bytes. Names are lowered both when stored and when looked up, which
 * makes the match ignore case. The getters share one find function; values keep their quotes in
 * the map, and only the string getter removes them.
 */
#include "WifProfile.h"
#include "StrConv.h"
#include <cstring>
#include <cwchar>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::wstring Lower(std::wstring text)
{
    if (!text.empty())
        ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring Trimmed(const char* b, const char* e)
{
    while (b < e && IsBlank(*b))
        ++b;
    while (e > b && IsBlank(e[-1]))
        --e;
    return b == e ? std::wstring() : gsWiden(std::string(b, e), CP_ACP);
}

// Sections whose lines are not keys.
bool IsBlockSection(const std::wstring& lower)
{
    return lower == L"users" || lower == L"end users" || lower == L"files" || lower == L"end_files";
}

}  // namespace

WifProfile::WifProfile(const std::string& bytes)
{
    // Null while lines are to be skipped: before the first section, in a Users or Files block, and
    // in a repeated section.
    std::map<std::wstring, Entry>* current = nullptr;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    int number = 0;
    while (p < end) {
        ++number;
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* b = p;
        const char* e = eol ? eol : end;
        p = eol ? eol + 1 : end;
        while (b < e && IsBlank(*b))
            ++b;
        if (b == e)
            continue;
        if (*b == '[') {
            // Searches back for the last bracket, so text after it is ignored: "[General] x" names
            // "general". Without a closing bracket the rest of the line is the name.
            const char* close = e;
            while (close > b && close[-1] != ']')
                --close;
            std::wstring name = Lower(Trimmed(b + 1, close > b + 1 ? close - 1 : e));
            // Only the first section of a name is searched.
            current = IsBlockSection(name) || m_sections.count(name) ? nullptr : &m_sections[name];
            continue;
        }
        if (!current)
            continue;
        // A line without "=" holds no value: its key reads as missing.
        const char* eq = static_cast<const char*>(std::memchr(b, '=', e - b));
        if (!eq)
            continue;
        std::wstring key = Lower(Trimmed(b, eq));
        if (key.empty())
            continue;
        std::wstring value = Trimmed(eq + 1, e);
        // emplace does nothing when the key exists, which keeps the first value and its line.
        current->emplace(std::move(key), Entry{std::move(value), number});
    }
}

const WifProfile::Entry* WifProfile::mpoFind(const wchar_t* section, const wchar_t* key) const
{
    auto s = m_sections.find(Lower(section));
    if (s == m_sections.end())
        return nullptr;
    auto k = s->second.find(Lower(key));
    return k == s->second.end() ? nullptr : &k->second;
}

std::wstring WifProfile::msGetString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue) const
{
    const Entry* entry = mpoFind(section, key);
    if (!entry)
        return defaultValue ? defaultValue : L"";
    const std::wstring& value = entry->value;
    // The size test keeps a value that is a single quote character from matching itself as a pair.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Text without a leading number gives 0, not the default, and "12abc" gives 12. The quotes are
// still in the stored value, so a quoted number also reads as 0.
int WifProfile::miGetInt(const wchar_t* section, const wchar_t* key, int defaultValue) const
{
    const Entry* entry = mpoFind(section, key);
    if (!entry || entry->value.empty())
        return defaultValue;
    return static_cast<int>(std::wcstol(entry->value.c_str(), nullptr, 10));
}

// Lets a caller tell a missing key from one with an empty value, which msGetString with an empty
// default cannot.
int WifProfile::miGetLine(const wchar_t* section, const wchar_t* key) const
{
    const Entry* entry = mpoFind(section, key);
    return entry ? entry->line : 0;
}
