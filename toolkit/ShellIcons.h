#pragma once
// The icon Windows shows for a file, small and large, with the type's
// description, found as the shell finds it in the file-type registrations under
// HKEY_CLASSES_ROOT: the type's icon handler (an in-process COM object), the
// type's default icon, its class's default icon, and the shell's icon for an
// empty file of the extension. Read access only; shows no message. The caller
// owns and destroys every icon handed out. COM must be initialised on the thread.
#include <windows.h>
#include <objidl.h>
#include <string>

// Results of a lookup.
enum ShellIconResult : int {
    kShellIconOfType = 0,  // the icon belongs to the file type
    kShellIconNone = 1,
    kShellIconOfFile = 2,  // each file of the type may have its own icon
};

class ShellIconLookup {
public:
    // The whole lookup for a path. Every output may be null (not asked for).
    int miLookUpShellIcon(const std::wstring& path, HICON* small, HICON* large, int* flags,
                          std::wstring* typeName, bool* nameFromRegistry);
    // The registry part for an extension (without the dot); path may be empty,
    // which skips the icon handler.
    int miLookUpRegisteredIcon(const std::wstring& extension, HICON* small, HICON* large, const std::wstring& path,
                               int* flags, std::wstring* typeName, bool* nameFromRegistry);
    // Icons through the icon handler whose class id text is given. Only a
    // handler that COM creates is used.
    int miExtractHandlerIcon(const std::wstring& clsidText, const std::wstring& path, HICON* small, HICON* large,
                             int* flags);
};

// The shell's icons for an empty file with the extension, made in the temporary
// folder and deleted again. An extension that is not a plain file-name part
// gets no icon.
void gvGetIconsFromTempFile(const std::wstring& extension, HICON* large, HICON* small);
// "|" + extension + "|" occurs in "|vtnprt|prt|vtnasm|asm|vtndrw|drw|mat|" (case-sensitive).
bool gbIsCadExtension(const std::wstring& extension);
// "File" for an empty extension, else "<EXTENSION> File".
std::wstring gsDefaultTypeName(const std::wstring& extension);
// "file,index" (or "file" with index 0) through ExtractIconExW; outputs may be null.
void gvExtractIconFromLocation(const std::wstring& location, HICON* small, HICON* large);
// Queries IPersistFile and loads the path; false (nothing handed out) on failure.
bool gbLoadPersistFile(IUnknown* object, const std::wstring& path, IPersistFile** persistFile);
// True only for "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with braces.
bool gbParseClsid(const std::wstring& text, CLSID* clsid);
