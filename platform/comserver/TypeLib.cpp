/*
 * Loads a type library and registers or unregisters it, machine-wide through OLE Automation or for
 * the current user by handling the keys itself. For the per-user case ReadLib first copies what
 * the keys need into a LibInfo, and WriteUserKeys and RemoveUserKeys work from such a copy, so
 * both arrive at the same key names. The noexcept entry points for registration call the throwing
 * helpers inside try blocks and turn an exception into an HRESULT. Finding a module's path and the
 * vtable description of an interface are separate services that write nothing to the registry.
 */
#include "TypeLib.h"
#include <vector>
#include "Bstr.h"
#include "ComBoundary.h"
#include "UniqueHandle.h"
#include "PathParts.h"

namespace {

// The universal marshaler of OLE Automation interfaces.
const wchar_t kAutomationProxy[] = L"{00020424-0000-0000-C000-000000000046}";

std::wstring GuidText(REFGUID g)
{
    wchar_t buf[40] = {};
    ::StringFromGUID2(g, buf, 40);
    return buf;
}

// Both parts are hexadecimal, as the TypeLib key expects: version 1.10 gives "1.a". The longest
// result, "ffff.ffff", fits the buffer.
std::wstring VersionText(WORD major, WORD minor)
{
    wchar_t buf[16];
    swprintf(buf, 16, L"%x.%x", major, minor);
    return buf;
}

LONG SetText(HKEY parent, const std::wstring& sub, const wchar_t* name, const std::wstring& value)
{
    UniqueHKey key;
    if (LONG err = ::RegCreateKeyExW(parent, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(), nullptr))
        return err;
    return ::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// A key that is not there counts as deleted, so removal can be repeated.
LONG DeleteTree(HKEY parent, const std::wstring& sub)
{
    LONG err = ::RegDeleteTreeW(parent, sub.c_str());
    if (err == ERROR_SUCCESS)
        err = ::RegDeleteKeyW(parent, sub.c_str());
    return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
}

struct LibInfo {
    GUID libid{};
    WORD major = 0, minor = 0;
    LCID lcid = 0;
    WORD flags = 0;
    std::wstring sHelp;
    // Interfaces that marshal through the universal marshaler, with their names.
    std::vector<std::pair<GUID, std::wstring>> vInterfaces;
};

LibInfo ReadLib(ITypeLib* lib)
{
    LibInfo info;
    TLIBATTR* attr = nullptr;
    gvThrowIfFailed(lib->GetLibAttr(&attr), L"ITypeLib::GetLibAttr()");
    info.libid = attr->guid;
    info.major = attr->wMajorVerNum;
    info.minor = attr->wMinorVerNum;
    info.lcid = attr->lcid;
    info.flags = attr->wLibFlags;
    // attr belongs to the library and is invalid after this call, so its fields are copied out
    // first.
    lib->ReleaseTLibAttr(attr);
    Bstr name, doc;
    // Index -1 means the library itself rather than one of its types. The description is
    // preferred, and the name stands in when it is empty.
    if (SUCCEEDED(lib->GetDocumentation(-1, name.Put(), doc.Put(), nullptr, nullptr)))
        info.sHelp = doc.Length() ? doc.Str() : name.Str();
    UINT n = lib->GetTypeInfoCount();
    for (UINT i = 0; i < n; ++i) {
        ComPtr<ITypeInfo> ti;
        // A type that cannot be read is left out instead of failing the whole library.
        if (FAILED(lib->GetTypeInfo(i, ti.Put())))
            continue;
        TYPEATTR* ta = nullptr;
        if (FAILED(ti->GetTypeAttr(&ta)))
            continue;
        // Plain interfaces count only with the oleautomation flag; enums, records, coclasses and
        // the like get no Interface key.
        bool automation = ta->typekind == TKIND_DISPATCH ||
                          (ta->typekind == TKIND_INTERFACE && (ta->wTypeFlags & TYPEFLAG_FOLEAUTOMATION));
        GUID iid = ta->guid;
        ti->ReleaseTypeAttr(ta);
        if (!automation)
            continue;
        Bstr tname;
        lib->GetDocumentation(static_cast<INT>(i), tname.Put(), nullptr, nullptr, nullptr);
        info.vInterfaces.emplace_back(iid, tname.Str());
    }
    return info;
}

HRESULT WriteUserKeys(const std::wstring& path, const LibInfo& info)
{
    UniqueHKey classes;
    if (LONG err = ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                     nullptr, classes.Put(), nullptr))
        return HRESULT_FROM_WIN32(err);
    std::wstring lib = GuidText(info.libid);
    std::wstring ver = L"TypeLib\\" + lib + L"\\" + VersionText(info.major, info.minor);
    wchar_t lcid[16], flags[16];
    // The locale is hexadecimal without padding: 0x0409 gives "409" and the neutral 0 gives "0".
    swprintf(lcid, 16, L"%x", static_cast<unsigned>(info.lcid));
    swprintf(flags, 16, L"%u", static_cast<unsigned>(info.flags));
    std::wstring dir = gsFolderPart(path);
    // err carries through the whole chain, loop included: after the first failure no further key
    // is written and that error is returned.
    LONG err = SetText(classes.Get(), ver, nullptr, info.sHelp);
    if (!err) err = SetText(classes.Get(), ver + L"\\" + lcid + L"\\win64", nullptr, path);
    if (!err) err = SetText(classes.Get(), ver + L"\\FLAGS", nullptr, flags);
    if (!err) err = SetText(classes.Get(), ver + L"\\HELPDIR", nullptr, dir);
    for (const auto& [iid, name] : info.vInterfaces) {
        std::wstring key = L"Interface\\" + GuidText(iid);
        if (!err) err = SetText(classes.Get(), key, nullptr, name);
        if (!err) err = SetText(classes.Get(), key + L"\\ProxyStubClsid", nullptr, kAutomationProxy);
        if (!err) err = SetText(classes.Get(), key + L"\\ProxyStubClsid32", nullptr, kAutomationProxy);
        if (!err) err = SetText(classes.Get(), key + L"\\TypeLib", nullptr, lib);
        if (!err) err = SetText(classes.Get(), key + L"\\TypeLib", L"Version", VersionText(info.major, info.minor));
    }
    return HRESULT_FROM_WIN32(err);
}

HRESULT RemoveUserKeys(const LibInfo& info)
{
    UniqueHKey classes;
    LONG open = ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_READ | KEY_WRITE, classes.Put());
    if (open == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (open)
        return HRESULT_FROM_WIN32(open);
    std::wstring lib = L"TypeLib\\" + GuidText(info.libid);
    LONG err = DeleteTree(classes.Get(), lib + L"\\" + VersionText(info.major, info.minor));
    // The library's key goes when no other version is left under it.
    UniqueHKey libKey;
    if (::RegOpenKeyExW(classes.Get(), lib.c_str(), 0, KEY_READ, libKey.Put()) == ERROR_SUCCESS) {
        DWORD subkeys = 0;
        ::RegQueryInfoKeyW(libKey.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
        // A deleted key lingers while a handle to it is open, so this one is closed before the
        // delete.
        libKey.Reset();
        if (subkeys == 0 && !err)
            err = DeleteTree(classes.Get(), lib);
    }
    for (const auto& entry : info.vInterfaces) {
        // Deletion goes on after an error, and the first error is the one returned.
        LONG e = DeleteTree(classes.Get(), L"Interface\\" + GuidText(entry.first));
        if (!err)
            err = e;
    }
    return HRESULT_FROM_WIN32(err);
}

}  // namespace

std::wstring gsGetModulePath(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small the call fills it and returns its full size, so only n <
        // size proves that the path is whole. The buffer grows 260, 520, 1040 and so on until it
        // fits; a failed call gives an empty path.
        DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

ComPtr<ITypeLib> gpoLoadTypeLib(const std::wstring& path)
{
    ComPtr<ITypeLib> lib;
    // REGKIND_NONE keeps the load from registering the library as a side effect.
    gvThrowIfFailed(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, lib.Put()), L"LoadTypeLibEx()");
    return lib;
}

// On success the caller owns one reference in *info; on failure *info is null.
HRESULT ghGetVtableTypeInfo(ITypeLib* lib, REFIID iid, ITypeInfo** info) noexcept
{
    *info = nullptr;
    ComPtr<ITypeInfo> ti;
    HRESULT hr = lib->GetTypeInfoOfGuid(iid, ti.Put());
    if (FAILED(hr))
        return hr;
    TYPEATTR* ta = nullptr;
    hr = ti->GetTypeAttr(&ta);
    if (FAILED(hr))
        return hr;
    bool dual = ta->typekind == TKIND_DISPATCH && (ta->wTypeFlags & TYPEFLAG_FDUAL);
    ti->ReleaseTypeAttr(ta);
    if (dual) {
        HREFTYPE ref = 0;
        ComPtr<ITypeInfo> vtable;
        // A dual interface is described twice, and GetTypeInfoOfGuid gives the dispatch half;
        // index -1 asks that half for its vtable counterpart. Other kinds are returned as found.
        hr = ti->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref);
        if (SUCCEEDED(hr))
            hr = ti->GetRefTypeInfo(ref, vtable.Put());
        if (FAILED(hr))
            return hr;
        ti = vtable;
    }
    *info = ti.Detach();
    return S_OK;
}

HRESULT ghRegisterTypeLib(const std::wstring& path, bool perUser) noexcept
{
    try {
        ComPtr<ITypeLib> lib = gpoLoadTypeLib(path);
        if (!perUser) {
            std::wstring dir = gsFolderPart(path);
            return ::RegisterTypeLib(lib.Get(), const_cast<OLECHAR*>(path.c_str()), const_cast<OLECHAR*>(dir.c_str()));
        }
        return WriteUserKeys(path, ReadLib(lib.Get()));
    } catch (...) {
        return ghResultFromCaughtException();
    }
}

HRESULT ghUnregisterTypeLib(const std::wstring& path, bool perUser) noexcept
{
    try {
        // The id and version come from the file, so it must still be present and loadable when
        // unregistering.
        ComPtr<ITypeLib> lib = gpoLoadTypeLib(path);
        LibInfo info = ReadLib(lib.Get());
        if (!perUser) {
            std::wstring key = L"TypeLib\\" + GuidText(info.libid) + L"\\" + VersionText(info.major, info.minor);
            UniqueHKey registered;
            if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, registered.Put()) != ERROR_SUCCESS)
                return S_OK;  // not registered: nothing to remove
            return ::UnRegisterTypeLib(info.libid, info.major, info.minor, info.lcid, SYS_WIN64);
        }
        return RemoveUserKeys(info);
    } catch (...) {
        return ghResultFromCaughtException();
    }
}
