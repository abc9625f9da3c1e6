#pragma once
// Translated texts that are used as printf-style formats. A translation whose
// conversions differ from the English text's would make the formatting call
// read arguments that are not there, or read them as the wrong type; such a
// translation is replaced by the English text.
#include <string>

// The translated text when its conversions match the English text's in number,
// order and argument kind ("%d" and "%08X" alike, "%d" and "%s" not); else the
// English text. "%%" is no conversion; "%n", positional and unknown
// conversions never match.
std::wstring gsCheckedFormat(const std::wstring& translated, const wchar_t* english);

// The text of id in section (TSS_internal with the English default), checked
// as above: the format to fill with the English text's arguments.
std::wstring gsTranslatedFormat(int id, const wchar_t* english, const wchar_t* section = L"TS");
