#pragma once
// The keys of a work instruction file's sections read in one pass over its
// bytes, with the lookup rules of the platform's profile-string functions
// (section and key names without regard to case, names and values trimmed,
// one pair of enclosing quotes removed from a value, the first occurrence
// wins). The load uses it so that a file with many lines is parsed once
// rather than once per key; the lines of the Users and Files blocks are not
// kept.
#include <map>
#include <string>

class WifProfile {
public:
    explicit WifProfile(const std::string& bytes);

    // The value, or the default when the section or key is missing.
    std::wstring msGetString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue) const;
    // The value's leading decimal number; the default when the key is
    // missing or its value is empty.
    int miGetInt(const wchar_t* section, const wchar_t* key, int defaultValue) const;
    // The line (counted from 1) that holds the key; 0 when it is missing.
    int miGetLine(const wchar_t* section, const wchar_t* key) const;

private:
    struct Entry {
        std::wstring value;  // trimmed, quotes kept
        int line = 0;
    };
    const Entry* mpoFind(const wchar_t* section, const wchar_t* key) const;

    std::map<std::wstring, std::map<std::wstring, Entry>> m_sections;  // lower-case names
};
