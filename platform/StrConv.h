#pragma once
// Conversions between wide text and the narrow code pages.
#include <windows.h>
#include <string>

std::wstring gsWiden(const std::string& s, UINT codePage = CP_ACP);
std::string gsNarrow(const std::wstring& s, UINT codePage = CP_ACP);
