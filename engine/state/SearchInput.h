#pragma once
// What the Search page makes of the user's input before it becomes the
// wizard's search criteria: paths, the file name pattern, the CSV path checks.
// No windows; nothing throws.
#include <string>

// Path normalisation: a leading "\\" (a UNC path) is kept, a single leading
// backslash dropped; every run of "/" and "\" becomes one "\"; one trailing
// "\" goes; a bare drive ("C:") gets its "\" back. Empty stays empty.
std::wstring gsNormalizePath(const std::wstring& text);

// The vault search's file name pattern of a file type text: every "*" becomes
// "%"; the all-types text (compared without case) gives the empty pattern.
std::wstring gsFileNamePattern(const std::wstring& typeText, const std::wstring& allTypesText);

// True when the path's extension is ".csv", without regard to case.
bool gbHasCsvExtension(const std::wstring& path);

// True when the path can be read: a folder needs read access, a file must grant
// read access and open for reading while others are denied writing.
bool gbIsReadablePath(const std::wstring& path);
