/*
 * Finds a file's small and large icon and its type description by trying sources in a fixed order
 * until one yields icons. miLookUpShellIcon cuts the extension from the path and passes it to
 * miLookUpRegisteredIcon, which tries the type's icon handler, its DefaultIcon value and its
 * class's DefaultIcon. Back in miLookUpShellIcon, a type registered as "%1" gets the icon from the
 * file itself, and an empty temporary file is the last resort. Registrations and class factories
 * stay cached in the object, so later files of the same type skip that work.
 */
#include "ShellIcons.h"
#include <shellapi.h>
#include <shlobj.h>
#include <cstdio>
#include <cwctype>
#include "ComPtr.h"
#include "UniqueGdi.h"
#include "util/KazRegistry.h"

namespace {

// These bits are tested in the flags word that a handler's GetIconLocation returns. The lookup
// also writes this one and kPerInstance to the flags output itself.
constexpr int kDoNotCache = 0x10;
constexpr int kPerInstance = 0x2;
constexpr int kNotFileName = 0x8;

// The default value of a key below HKEY_CLASSES_ROOT; false when missing.
bool readClassesDefault(const std::wstring& subkey, std::wstring& value)
{
    // Cleared first, so a missing key leaves an empty string. mroGetRegistration ignores some of
    // the results and relies on that.
    value.clear();
    KazRegistry key;
    return key.mbOpenClassesRoot(subkey.c_str(), KEY_READ) && key.mbGetString(nullptr, value);
}

bool classesKeyExists(const std::wstring& subkey)
{
    KazRegistry key;
    return key.mbOpenClassesRoot(subkey.c_str(), KEY_READ);
}

// The outputs that a lookup still has to fill.
struct IconSlots {
    HICON* small;
    HICON* large;
    // Accepts null slots, which mean that the size was not asked for.
    bool anyIcon() const { return (small && *small) || (large && *large); }
};

// Destroys the icon and nulls the caller's handle, so a later stage can fill the slot again
// without a stale handle being left behind.
void clearIcon(HICON* icon)
{
    if (icon && *icon) {
        ::DestroyIcon(*icon);
        *icon = nullptr;
    }
}

// A folder counts as missing here, so miExtractHandlerIcon extracts nothing for one.
bool fileExists(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A part of a file name: no folder separators, drive colon or wildcard.
bool isPlainExtension(const std::wstring& extension)
{
    return !extension.empty() && extension.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos &&
           extension != L"." && extension != L"..";
}

std::wstring narrowToWide(const char* text)
{
    // The count includes the terminating null: "abc" gives n = 4 and a string of 3 characters. A
    // failed conversion (0) and an empty text (1) both end as an empty string.
    int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    return wide;
}

}  // namespace

bool gbIsCadExtension(const std::wstring& extension)
{
    // The bars around each entry make the search match whole names: "prt" is found as "|prt|",
    // while "rt" is not. A match makes miLookUpRegisteredIcon skip the type's icon handler.
    static const std::wstring list = L"|vtnprt|prt|vtnasm|asm|vtndrw|drw|mat|";
    return list.find(L"|" + extension + L"|") != std::wstring::npos;
}

// For example, "txt" becomes "TXT File".
std::wstring gsDefaultTypeName(const std::wstring& extension)
{
    if (extension.empty())
        return L"File";
    std::wstring upper = extension;
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    return upper + L" File";
}

void gvExtractIconFromLocation(const std::wstring& location, HICON* small, HICON* large)
{
    std::wstring file = location;
    int index = 0;
    // Splits at the first comma, so "C:\app.dll,3" gives the file "C:\app.dll" and index 3. A
    // negative number passes through unchanged, and ExtractIconExW reads it as a resource id: -5
    // means the icon with id 5.
    size_t comma = location.find(L',');
    if (comma != std::wstring::npos) {
        file = location.substr(0, comma);
        index = _wtoi(location.c_str() + comma + 1);
    }
    ::ExtractIconExW(file.c_str(), index, large, small, 1);
}

void gvExtractIconByResourceId(const std::wstring& file, int id, HICON* small, HICON* large)
{
    // ExtractIconExW takes a negative index as a resource id, so id 7 is passed as -7.
    if (id != 1) {
        ::ExtractIconExW(file.c_str(), -id, large, small, 1);
        return;
    }
    // -1 asks ExtractIconExW for the number of icons, so id 1 is loaded from
    // the file's resources directly.
    HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return;
    // Loaded without LR_SHARED, the icons are separate objects that outlive FreeLibrary and must
    // be destroyed by the caller.
    if (large)
        *large = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                                 ::GetSystemMetrics(SM_CYICON), 0));
    if (small)
        *small = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    ::FreeLibrary(module);
}

// The handler has to be told its file this way before it is asked for an icon location. On success
// the caller receives one reference and must release it.
bool gbLoadPersistFile(IUnknown* object, const std::wstring& path, IPersistFile** persistFile)
{
    if (!persistFile)
        return false;
    *persistFile = nullptr;
    if (!object)
        return false;
    ComPtr<IPersistFile> file;
    if (FAILED(object->QueryInterface(IID_IPersistFile, file.PutVoid())) || !file)
        return false;
    if (FAILED(file->Load(path.c_str(), 0)))
        return false;
    *persistFile = file.Detach();
    return true;
}

bool gbParseClsid(const std::wstring& text, CLSID* clsid)
{
    unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    int consumed = 0;
    // The widths split the last two groups into eight bytes, which together with the three leading
    // numbers makes 11 fields. The length of 38 is 32 digits, 4 hyphens and 2 braces, so a
    // complete id followed by more text is refused.
    int fields = swscanf(text.c_str(), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}%n", &d1, &d2, &d3, &b[0],
                         &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &consumed);
    // %n counts only when the closing brace was matched too.
    if (fields != 11 || consumed == 0 || text.size() != 38 || !clsid)
        return false;
    clsid->Data1 = d1;
    clsid->Data2 = static_cast<unsigned short>(d2);
    clsid->Data3 = static_cast<unsigned short>(d3);
    for (int i = 0; i < 8; ++i)
        clsid->Data4[i] = static_cast<unsigned char>(b[i]);
    return true;
}

// Takes large before small, the reverse of the other helpers here; swapped arguments would compile
// without complaint.
void gvGetIconsFromTempFile(const std::wstring& extension, HICON* large, HICON* small)
{
    if (large)
        *large = nullptr;
    if (small)
        *small = nullptr;
    if (!isPlainExtension(extension))
        return;
    wchar_t folder[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0)
        return;
    std::wstring path;
    // Looks for the first unused name, "0.txt", then "1.txt" and so on for the extension "txt".
    for (int n = 0; n + 1 < 0x7FFFFFFF; ++n) {
        wchar_t name[MAX_PATH * 2];
        swprintf(name, MAX_PATH * 2, L"%s%d.%s", folder, n, extension.c_str());
        if (::GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES) {
            path = name;
            break;
        }
    }
    if (path.empty())
        return;
    // CREATE_NEW fails if the name was taken since the check above, so an existing file is not
    // overwritten, nor deleted further down. The handle denies sharing and is therefore closed
    // before the shell looks at the file.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    ::CloseHandle(file);
    // The shell is asked without SHGFI_USEFILEATTRIBUTES, so the file must exist until both calls
    // are done.
    SHFILEINFOW info = {};
    if (large && ::SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), SHGFI_ICON))
        *large = info.hIcon;
    info = {};
    if (small && ::SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), SHGFI_ICON | SHGFI_SMALLICON))
        *small = info.hIcon;
    ::DeleteFileW(path.c_str());
}

// Remembers the creating thread, because mhCreateHandler uses m_factories on that thread alone.
ShellIconLookup::ShellIconLookup() : m_thread(::GetCurrentThreadId()) {}

// Destroying m_factories releases COM objects, so COM must still be initialised on the thread at
// this point.
ShellIconLookup::~ShellIconLookup() = default;

const ShellIconLookup::Registration& ShellIconLookup::mroGetRegistration(const std::wstring& extension)
{
    // Registry key names ignore case, so "TXT" and "txt" can share one lower-case cache entry.
    std::wstring key = extension;
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towlower(c));
    auto found = m_registrations.find(key);
    if (found != m_registrations.end())
        return found->second;
    // An extension without a class is cached too, with hasClass false, which spares another
    // registry search for it. Changes made to the registry after the first read go unnoticed by
    // this object.
    Registration r;
    r.hasClass = readClassesDefault(L"." + extension, r.className);
    if (r.hasClass) {
        r.hasTypeName = readClassesDefault(r.className, r.typeName);
        r.hasIconHandler = classesKeyExists(r.className + L"\\shellex\\IconHandler");
        if (r.hasIconHandler)
            readClassesDefault(r.className + L"\\shellex\\IconHandler", r.iconHandler);
        readClassesDefault(r.className + L"\\DefaultIcon", r.defaultIcon);
        std::wstring clsid;
        if (readClassesDefault(r.className + L"\\CLSID", clsid) && !clsid.empty())
            readClassesDefault(L"CLSID\\" + clsid + L"\\DefaultIcon", r.classIcon);
    }
    // References into an unordered_map stay valid when later entries are added, so callers may
    // hold the result while the object lives.
    return m_registrations.emplace(key, std::move(r)).first->second;
}

HRESULT ShellIconLookup::mhCreateHandler(const CLSID& clsid, REFIID iid, void** out)
{
    const DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
    // A class factory belongs to the apartment it was obtained in, so other threads neither read
    // nor fill the cache and create the handler directly.
    if (::GetCurrentThreadId() != m_thread)
        return ::CoCreateInstance(clsid, nullptr, context, iid, out);
    // On the thread that made the lookup the class factory is kept: COM
    // creates it once, and each file's handler comes from it.
    wchar_t text[40] = {};
    ::StringFromGUID2(clsid, text, 40);
    auto found = m_factories.find(text);
    if (found == m_factories.end()) {
        ComPtr<IClassFactory> factory;
        // A refusal is stored as a null factory. The request for IExtractIconA that follows a
        // failed one for IExtractIconW then ends below without asking COM again.
        if (FAILED(::CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.PutVoid())))
            factory.Reset();
        found = m_factories.emplace(text, factory).first;
    }
    if (!found->second)
        return REGDB_E_CLASSNOTREG;
    return found->second->CreateInstance(nullptr, iid, out);
}

// Returns a ShellIconResult. A caller that passes reuse must set reused to false beforehand, since
// nothing in the lookup resets it and a stale true would end the lookup early.
int ShellIconLookup::miLookUpShellIcon(const std::wstring& path, HICON* small, HICON* large, int* flags,
                                       std::wstring* typeName, bool* nameFromRegistry, IconReuse* reuse)
{
    if (small)
        *small = nullptr;
    if (large)
        *large = nullptr;
    if (flags)
        *flags = 0;
    if (nameFromRegistry)
        *nameFromRegistry = false;
    size_t dot = path.rfind(L'.');
    size_t slash = path.rfind(L'\\');
    // A dot before the last backslash belongs to a folder: "C:\a.b\readme" has its dot at 4 and
    // the backslash at 6, so the file has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && slash > dot)) {
        if (typeName)
            typeName->clear();
        return kShellIconNone;
    }
    std::wstring extension = path.substr(dot + 1);
    int result = miLookUpRegisteredIcon(extension, small, large, path, flags, typeName, nameFromRegistry, reuse);
    // Empty slots are intended here, because the caller already holds the images. The fallbacks
    // below would extract them needlessly.
    if (reuse && reuse->reused)
        return result;
    IconSlots slots{small, large};
    // This is the "%1" case, where the registration names the file itself as the icon source. If
    // the file holds no icon, the result drops to kShellIconNone so that the next fallback can
    // run.
    if (result == kShellIconOfFile && !slots.anyIcon()) {
        if (flags)
            *flags = kPerInstance;
        ::ExtractIconExW(path.c_str(), 0, large, small, 1);
        result = slots.anyIcon() ? kShellIconOfFile : kShellIconNone;
    }
    // The temporary file is tried only when both sizes were asked for and both are still missing.
    // Its icons are accepted as a pair; a single one is destroyed.
    if (result == kShellIconNone && small && large && !*small && !*large) {
        gvGetIconsFromTempFile(extension, large, small);
        if (*small && *large) {
            result = kShellIconOfFile;
        } else {
            clearIcon(small);
            clearIcon(large);
        }
    }
    return result;
}

int ShellIconLookup::miLookUpRegisteredIcon(const std::wstring& extension, HICON* small, HICON* large,
                                            const std::wstring& path, int* flags, std::wstring* typeName,
                                            bool* nameFromRegistry, IconReuse* reuse)
{
    if (flags)
        *flags = 0;
    if (small)
        *small = nullptr;
    if (large)
        *large = nullptr;
    if (nameFromRegistry)
        *nameFromRegistry = false;

    // What is still asked for, and an icon found alone set aside.
    HICON* wantSmall = small;
    HICON* wantLarge = large;
    HICON setAside = nullptr;
    auto finish = [&]() {
        bool found = (wantSmall && *wantSmall) || (wantLarge && *wantLarge);
        if (found)
            return static_cast<int>(kShellIconOfType);
        // The size set aside was not completed by the class icon, so it is given up and its slot
        // nulled, or the caller would be left with a destroyed handle. If the other size was
        // found, the return above keeps both.
        if (setAside) {
            ::DestroyIcon(setAside);
            if (small && *small == setAside)
                *small = nullptr;
            if (large && *large == setAside)
                *large = nullptr;
        }
        return static_cast<int>(kShellIconNone);
    };

    const Registration& reg = mroGetRegistration(extension);
    if (!reg.hasClass) {
        if (typeName)
            *typeName = gsDefaultTypeName(extension);
        return finish();
    }
    if (typeName) {
        if (reg.hasTypeName) {
            *typeName = reg.typeName;
            if (nameFromRegistry)
                *nameFromRegistry = true;
        } else {
            *typeName = gsDefaultTypeName(extension);
        }
    }

    // Handlers work on a concrete file, hence the need for a path.
    if (!path.empty() && reg.hasIconHandler && !gbIsCadExtension(extension)) {
        int handlerResult = miExtractHandlerIcon(reg.iconHandler, path, small, large, flags, reuse);
        // A handler's answer counts only with an icon in hand or a location the caller knows.
        // Otherwise, as for a path that does not exist, the slots and the key are cleared and the
        // registered icons are tried.
        if (handlerResult != kShellIconNone && (IconSlots{small, large}.anyIcon() || (reuse && reuse->reused)))
            return handlerResult;
        clearIcon(small);
        clearIcon(large);
        if (reuse)
            reuse->key.clear();
    }

    const std::wstring& location = reg.defaultIcon;
    if (!location.empty()) {
        // "%1" stands for the file itself. No icon is extracted here; miLookUpShellIcon does that,
        // as this function may have been given no path.
        if (location == L"%1") {
            if (flags)
                *flags = kPerInstance;
            return kShellIconOfFile;
        }
        gvExtractIconFromLocation(location, wantSmall, wantLarge);
        // A size that was not asked for counts as found, so a request for the small icon alone can
        // end here.
        bool gotSmall = !wantSmall || *wantSmall;
        bool gotLarge = !wantLarge || *wantLarge;
        if (gotSmall && gotLarge)
            return kShellIconOfType;
        // With both sizes wanted and, say, just the small one found, the small icon stays in its
        // slot but is set aside. The class icon below is then asked for the large one alone, which
        // avoids overwriting and leaking the small handle.
        if (wantSmall && wantLarge && (*wantSmall || *wantLarge)) {
            if (*wantSmall) {
                setAside = *wantSmall;
                wantSmall = nullptr;
            } else {
                setAside = *wantLarge;
                wantLarge = nullptr;
            }
        }
    }

    if (!reg.classIcon.empty())
        gvExtractIconFromLocation(reg.classIcon, wantSmall, wantLarge);
    return finish();
}

// Unlike the two lookups, this does not null the icon slots on entry. They must hold null or an
// icon that may be destroyed, because a failure passes them to clearIcon.
int ShellIconLookup::miExtractHandlerIcon(const std::wstring& clsidText, const std::wstring& path, HICON* small,
                                          HICON* large, int* flags, IconReuse* reuse)
{
    CLSID clsid;
    if (!gbParseClsid(clsidText, &clsid))
        return kShellIconNone;
    ComPtr<IExtractIconW> wide;
    ComPtr<IExtractIconA> narrow;
    if (FAILED(mhCreateHandler(clsid, IID_IExtractIconW, wide.PutVoid())) || !wide) {
        wide.Reset();
        if (FAILED(mhCreateHandler(clsid, IID_IExtractIconA, narrow.PutVoid())) || !narrow)
            return kShellIconNone;  // a handler COM does not create is not loaded by path
    }
    // Once a handler exists, each failure leaves through here: the slots are emptied and the flags
    // tell the caller not to cache the outcome.
    auto comFailure = [&]() {
        if (flags)
            *flags = kDoNotCache;
        clearIcon(small);
        clearIcon(large);
        return static_cast<int>(kShellIconNone);
    };

    ComPtr<IPersistFile> persist;
    // Exactly one of the two interfaces is set here. Both lead to the same IPersistFile step.
    IUnknown* object = wide ? static_cast<IUnknown*>(wide.Get()) : static_cast<IUnknown*>(narrow.Get());
    if (!gbLoadPersistFile(object, path, persist.Put()))
        return comFailure();

    std::wstring location;
    int index = 0;
    UINT gilFlags = 0;
    if (wide) {
        wchar_t buffer[MAX_PATH] = {};
        if (FAILED(wide->GetIconLocation(GIL_FORSHELL, buffer, MAX_PATH, &index, &gilFlags)))
            return comFailure();
        location = buffer;
    } else {
        char buffer[MAX_PATH] = {};
        if (FAILED(narrow->GetIconLocation(GIL_FORSHELL, buffer, MAX_PATH, &index, &gilFlags)))
            return comFailure();
        location = narrowToWide(buffer);
    }
    if (flags)
        *flags = static_cast<int>(gilFlags);
    // Flags of 0x2 or 0x10 mean that the icon may differ between files, while 0x8 alone still
    // gives kShellIconOfType.
    int result = (gilFlags & (kPerInstance | kDoNotCache)) ? kShellIconOfFile : kShellIconOfType;

    // For a missing file only the location and flags are obtained; the result comes back without
    // icons.
    if (fileExists(path)) {
        if (reuse && !(gilFlags & kDoNotCache)) {
            // Location "C:\A.dll" with index 3 gives the key "c:\a.dll,3", or "c:\a.dll,3*" when
            // the location is not a file name. The star keeps the two kinds apart, and lower case
            // lets differently spelled paths match.
            std::wstring key = location + L"," + std::to_wstring(index) + ((gilFlags & kNotFileName) ? L"*" : L"");
            for (wchar_t& c : key)
                c = static_cast<wchar_t>(std::towlower(c));
            reuse->key = key;
            if (reuse->isKnown && reuse->isKnown(key)) {
                reuse->reused = true;
                return result;
            }
        }
        // A location that is not a file name has meaning for the handler alone, so the handler
        // must extract the icon itself.
        if (gilFlags & kNotFileName) {
            HRESULT hr = E_FAIL;
            if (wide) {
                hr = wide->Extract(location.c_str(), static_cast<UINT>(index), large, small, 0x00100020);
            } else {
                // The ANSI interface needs the location converted back. The size includes the
                // terminating null, and a failed count still leaves a one-character buffer holding
                // a null.
                int n = ::WideCharToMultiByte(CP_ACP, 0, location.c_str(), -1, nullptr, 0, nullptr, nullptr);
                std::string narrowLocation(n > 0 ? n : 1, '\0');
                ::WideCharToMultiByte(CP_ACP, 0, location.c_str(), -1, narrowLocation.data(), n, nullptr, nullptr);
                hr = narrow->Extract(narrowLocation.c_str(), static_cast<UINT>(index), large, small, 0x00100020);
            }
            if (FAILED(hr))
                return comFailure();
        } else {
            // The sign is dropped, so indexes 5 and -5 both ask for resource id 5.
            gvExtractIconByResourceId(location, index < 0 ? -index : index, small, large);
            if (!IconSlots{small, large}.anyIcon())
                return comFailure();
        }
    }
    return result;
}
