/*
 * Hands out reference-counted format objects that check CAD documents. mhGetFormat tests only its
 * arguments and that the path exists; the content is read in CheckFile, anew on each call, and the
 * outcome becomes an HRESULT. The format object stores no path, so CheckFile works on the one it
 * is given.
 */
#include "Kindlet.h"
#include <atomic>
#include <string>
#include <CadDocument.h>

namespace {

class CFileFormat final : public IKltFileFormat {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != __uuidof(IKltFileFormat)) return E_NOINTERFACE;
        *ppv = static_cast<IKltFileFormat*>(this);
        // The pointer handed out counts as a reference of its own, which the caller must release.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because m_refs is gone after the delete.
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP CheckFile(const wchar_t* path, long, IUnknown** result) override
    {
        if (result) *result = nullptr;
        if (!path) return E_INVALIDARG;
        CadDocument doc;
        if (!gbReadCadDocument(path, doc)) {
            // The read reports only success or failure, so the attributes tell a missing path from
            // an existing file that is no readable document.
            DWORD attributes = ::GetFileAttributesW(path);
            return attributes == INVALID_FILE_ATTRIBUTES ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                                         : HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
        }
        return doc.mbBomDataMissing ? KLT_E_BOMDATAMISSING : S_OK;
    }

private:
    // Starts at 1 for the creator, so mhGetFormat hands the new object over without AddRef.
    std::atomic<ULONG> m_refs{1};
};

}  // namespace

FileFormatMgr& FileFormatMgr::moGetShared()
{
    // Built on the first call; later calls return the same object.
    static FileFormatMgr shared;
    return shared;
}

HRESULT FileFormatMgr::mhGetFormat(const wchar_t* path, IKltFileFormat** format, long kind, KltProgressCallback,
                                   long* outValue, bool)
{
    // Cleared before the checks, so the caller finds 0 here even when the call fails.
    if (outValue) *outValue = 0;
    if (!format) return E_INVALIDARG;
    *format = nullptr;
    if (!path || !*path) return E_INVALIDARG;
    if (kind != KLT_FORMAT_CADDOCUMENT) return E_NOTIMPL;
    if (::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *format = new CFileFormat();
    return S_OK;
}
