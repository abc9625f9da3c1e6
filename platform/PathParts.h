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
// True when the path's root is a network share: "\\server\share", alone or
// followed by "\" and more. A bare "\\server", a drive path and the device
// prefixes "\\?\" and "\\.\" are no share.
bool gbIsUncShareRoot(const std::wstring& path);
// The path with name appended as one more element (no doubled separator).
std::wstring gsAppendPathElement(const std::wstring& path, const std::wstring& name);
