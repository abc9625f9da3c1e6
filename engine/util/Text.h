#pragma once
// The tool's own texts: the translation of id from the "TS" section of the
// loaded string file, else the English default given.
#include <string>

std::wstring gsText(int id, const wchar_t* english);
// The same in a translation context of its own: one id may name two texts in
// two contexts.
std::wstring gsText(int id, const wchar_t* context, const wchar_t* english);
