#pragma once
// Parts of a path whose separators are "\" or "/"; nothing here touches the
// file system.
#include <string>

// The name after the last separator; the whole path when it has none.
std::wstring gsFileNamePart(const std::wstring& path);
// The folder before the last separator, without it; "" when there is none.
std::wstring gsFolderPart(const std::wstring& path);
// The extension of the name part with its dot (".vtnprt"); "" when the name has
// none (a dot in a folder name is no extension).
std::wstring gsExtensionPart(const std::wstring& path);
// The path without the extension of its name part.
std::wstring gsWithoutExtension(const std::wstring& path);
