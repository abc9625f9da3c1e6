#pragma once
// The icon Windows shows for a file, small and large, with the type's
// description, found as the shell finds it in the file-type registrations under
// HKEY_CLASSES_ROOT: the type's icon handler (an in-process COM object), the
// type's default icon, its class's default icon, and the shell's icon for an
// empty file of the extension. Read access only; shows no message. The caller
// owns and destroys every icon handed out. COM must be initialised on the thread.
#include <windows.h>
#include <objidl.h>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include "ComPtr.h"

// Results of a lookup.
enum ShellIconResult : int {
    kShellIconOfType = 0,  // the icon belongs to the file type
    kShellIconNone = 1,
    kShellIconOfFile = 2,  // each file of the type may have its own icon
};

// An icon handler's icon location that was extracted before need not be
// extracted again: the caller says which locations it already holds images of.
// key gets the handler's location ("file,index"), empty when the handler asks
// not to cache it; reused is set when the caller knew it and nothing was extracted.
struct IconReuse {
    std::function<bool(const std::wstring& key)> isKnown;
    std::wstring key;
    bool reused = false;
};

// The lookup keeps what it read of each extension's registration and the
// class factories of the icon handlers it created on the thread that made it,
// for its lifetime: a file type is read from the registry once per lookup
// object. Not synchronised; destroy it on the thread that made it.
class ShellIconLookup {
public:
    ShellIconLookup();
    ~ShellIconLookup();
    ShellIconLookup(const ShellIconLookup&) = delete;
    ShellIconLookup& operator=(const ShellIconLookup&) = delete;

    // The whole lookup for a path. Every output may be null (not asked for).
    int miLookUpShellIcon(const std::wstring& path, HICON* small, HICON* large, int* flags,
                          std::wstring* typeName, bool* nameFromRegistry, IconReuse* reuse = nullptr);
    // The registry part for an extension (without the dot); path may be empty,
    // which skips the icon handler.
    int miLookUpRegisteredIcon(const std::wstring& extension, HICON* small, HICON* large, const std::wstring& path,
                               int* flags, std::wstring* typeName, bool* nameFromRegistry,
                               IconReuse* reuse = nullptr);
    // Icons through the icon handler whose class id text is given. Only a
    // handler that COM creates is used.
    int miExtractHandlerIcon(const std::wstring& clsidText, const std::wstring& path, HICON* small, HICON* large,
                             int* flags, IconReuse* reuse = nullptr);

private:
    // What the registry says of one extension; a missing value is empty.
    struct Registration {
        bool hasClass = false;
        std::wstring className;
        bool hasTypeName = false;
        std::wstring typeName;
        bool hasIconHandler = false;
        std::wstring iconHandler;
        std::wstring defaultIcon;
        std::wstring classIcon;  // the default icon of the class's CLSID
    };
    const Registration& mroGetRegistration(const std::wstring& extension);
    // Creates the handler in process for the interface; null when COM does not.
    HRESULT mhCreateHandler(const CLSID& clsid, REFIID iid, void** out);

    std::unordered_map<std::wstring, Registration> m_registrations;
    DWORD m_thread;
    std::map<std::wstring, ComPtr<IClassFactory>> m_factories;  // by class id text; null: COM refused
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
// The icon with the resource id in a file (the handler's location form).
void gvExtractIconByResourceId(const std::wstring& file, int id, HICON* small, HICON* large);
// Queries IPersistFile and loads the path; false (nothing handed out) on failure.
bool gbLoadPersistFile(IUnknown* object, const std::wstring& path, IPersistFile** persistFile);
// True only for "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with braces.
bool gbParseClsid(const std::wstring& text, CLSID* clsid);
