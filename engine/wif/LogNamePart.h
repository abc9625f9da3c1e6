#pragma once
// The rule for the optional log file name prefix and suffix, shared by the
// settings page and the work instruction reader.
#include <string>

// True for an empty text; false when the text holds one of / \ : * ? " < > |,
// CR, LF or VT, or is made only of dots.
bool gbIsValidLogNamePart(const std::wstring& part);
