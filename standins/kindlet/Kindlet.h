#pragma once
// The vault client's file-format library: a shared manager that hands out a
// file-format object for a CAD document; the object's check tells whether the
// file still lacks data that another save in the current release would add.
#include <windows.h>
#include <unknwn.h>

// The check's answer for a file whose bill-of-materials data is missing.
inline constexpr HRESULT KLT_E_BOMDATAMISSING = static_cast<HRESULT>(0x800402F5);
// The format kind of the CAD documents.
inline constexpr long KLT_FORMAT_CADDOCUMENT = 12445;

struct IKltFileFormat : public IUnknown {
    // S_OK when the file is complete, KLT_E_BOMDATAMISSING when its
    // bill-of-materials data is missing; a failure when it cannot be read.
    // result (optional) receives no object from this library.
    virtual HRESULT STDMETHODCALLTYPE CheckFile(const wchar_t* path, long flags, IUnknown** result) = 0;
};
// {5B0C2E43-7A41-4C8E-9E21-3D6F0B7A91C4}
__CRT_UUID_DECL(IKltFileFormat, 0x5b0c2e43, 0x7a41, 0x4c8e, 0x9e, 0x21, 0x3d, 0x6f, 0x0b, 0x7a, 0x91, 0xc4)

// Called back while a format is loaded; this library never calls it.
using KltProgressCallback = HRESULT(CALLBACK*)(void* context, long percent);

class FileFormatMgr {
public:
    // The library's one shared manager.
    static FileFormatMgr& moGetShared();

    // The file-format object of path for the format kind. E_INVALIDARG for a
    // null path or out pointer, E_NOTIMPL for other kinds,
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file.
    // outValue (optional) is set to 0; load is accepted and ignored.
    HRESULT mhGetFormat(const wchar_t* path, IKltFileFormat** format, long kind, KltProgressCallback callback,
                        long* outValue, bool load);

private:
    FileFormatMgr() = default;
};
