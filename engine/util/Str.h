#pragma once
// Small wide string with find, printf-style format and placeholder replacement,
// used by the logs, the SQL texts and the notifications.
#include <cstdarg>
#include <memory>
#include <string>

class Str {
public:
    Str() = default;
    Str(const wchar_t* text) : m_text(text ? text : L"") {}
    Str(const std::wstring& text) : m_text(text) {}
    Str(const Str& o) : m_text(o.m_text) {}
    Str(Str&& o) noexcept : m_text(std::move(o.m_text)) {}
    virtual ~Str() = default;

    Str& operator=(const Str& o) { m_text = o.m_text; return *this; }
    Str& operator=(Str&& o) noexcept { m_text = std::move(o.m_text); return *this; }
    Str& operator=(const wchar_t* text) { m_text = text ? text : L""; return *this; }
    Str& operator=(const std::wstring& text) { m_text = text; return *this; }

    Str& operator+=(const Str& o) { m_text += o.m_text; return *this; }
    Str& operator+=(const wchar_t* text) { if (text) m_text += text; return *this; }
    Str& operator+=(const std::wstring& text) { m_text += text; return *this; }
    Str& operator+=(wchar_t c) { m_text += c; return *this; }

    const wchar_t* c_str() const noexcept { return m_text.c_str(); }
    const std::wstring& msText() const noexcept { return m_text; }
    int miGetLength() const noexcept { return static_cast<int>(m_text.size()); }
    bool mbIsEmpty() const noexcept { return m_text.empty(); }
    bool operator==(const Str& o) const noexcept { return m_text == o.m_text; }

    // Position (in characters, from 0) of the first occurrence; -1 when absent,
    // 0 for an empty pattern.
    int miFind(const wchar_t* pattern) const;
    // The text becomes the format filled with the values (wide printf conventions).
    void mvFormat(const wchar_t* format, ...);
    void mvFormatV(const wchar_t* format, va_list args);
    // Replaces every occurrence, left to right, without rescanning inserted text;
    // returns the number replaced (0 for an empty old text).
    int miReplace(const wchar_t* oldText, const wchar_t* newText);
    // Replaces the placeholder by the value while every occurrence of the escape
    // stays as it is ("%%1" is never taken for "%1", and "%%" is not reduced).
    void mvReplaceArg(const wchar_t* placeholder, const wchar_t* value, const wchar_t* escape);

private:
    std::wstring m_text;
    std::unique_ptr<wchar_t[]> m_scratch;  // format buffer, kept between calls
    size_t m_scratchSize = 0;
};

// Holds the two texts of the run's build-number line.
class StrComp : public Str {
public:
    using Str::Str;
    using Str::operator=;
};

// The format filled with the values, as a std::wstring (wide printf conventions).
std::wstring gsFormatV(const wchar_t* format, va_list args);
std::wstring gsFormat(const wchar_t* format, ...);

// The text without leading and trailing blanks, tabs and line breaks.
std::wstring gsTrim(const std::wstring& text);
