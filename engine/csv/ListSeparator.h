#pragma once
// The list separator rule shared by the separator-delimited exports: which
// character separates fields, and which one stands in for it inside a value.
#include <windows.h>
#include <string>

// Where the rule reads its settings (tests point it at keys of their own).
struct ListSeparatorSource {
    HKEY userRoot = HKEY_CURRENT_USER;
    std::wstring internationalKey = L"Control Panel\\International";  // value "sList"
    HKEY classesRoot = HKEY_CLASSES_ROOT;                            // ".CSV" and its class
};

// The regional "sList" when set (replacement ";" for ":", else ":"); else TAB
// and blank when ".CSV" belongs to the Swedish spreadsheet file class; else ";" and ":".
void gvGetListSeparator(wchar_t& separator, wchar_t& replacement);
void gvGetListSeparator(wchar_t& separator, wchar_t& replacement, const ListSeparatorSource& source);

// replacement, or another character when it equals separator: a replacement
// equal to the separator would let a value split its row.
wchar_t gcDistinctReplacement(wchar_t separator, wchar_t replacement) noexcept;
