#pragma once
// Texts of the CAD automation: translated message texts and printf-style
// formatting of them.
#include <string>

// The translated text of id (section "TS"), or the English default.
std::wstring gsCadText(int id, const wchar_t* english);
// printf-style formatting into a wide string.
std::wstring gsCadFormat(const wchar_t* format, ...);
