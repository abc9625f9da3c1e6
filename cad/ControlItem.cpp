/*
 * Subscribes a sink to a COM source's default event interface and turns incoming calls into calls
 * of member handlers. mbAdvise drops any earlier connection, looks up the interface id and its
 * connection point, and stores point, cookie and sink only once Advise has succeeded. An event
 * then travels from the sink's Invoke to mhDispatchEvent, which searches the maps from the most
 * derived class to its bases. mvUnadvise takes the connection down and also runs on destruction
 * and before each new connection.
 */
#include "ControlItem.h"
#include <atomic>
#include <string>
#include <Bstr.h>
#include <ComBoundary.h>

// IDispatch sink that forwards events to its item while attached.
class CControlItem::XEventHandler final : public IDispatch {
public:
    XEventHandler(CControlItem* owner, const IID& eventIid) : m_owner(owner), m_eventIid(eventIid) {}
    // Called on the item's thread when the item lets the sink go.
    void mvDetach() noexcept { m_owner = nullptr; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The source may ask for the event interface by its own id; it gets the IDispatch pointer,
        // since events arrive through Invoke.
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != m_eventIid) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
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
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    try {
        // A source still holding the sink after mvDetach gets this error instead of reaching a
        // destroyed item.
        if (!m_owner) return DISP_E_MEMBERNOTFOUND;
        BOOL answer = FALSE;
        HRESULT hr = m_owner->mhDispatchEvent(id, params, &answer);
        if (SUCCEEDED(hr) && result) {
            ::VariantClear(result);
            result->vt = VT_BOOL;
            // VARIANT_TRUE is -1 while a BOOL is usually 1, so the answer is converted rather than
            // copied.
            result->boolVal = answer ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return hr;
    } catch (...) {
        return ghResultFromCaughtException();
    }

private:
    // Starts at one for the creator, whose reference ends up in m_sink.
    std::atomic<ULONG> m_refs{1};
    CControlItem* m_owner;
    IID m_eventIid;
};

namespace {
const CControlItem::EventSinkEntry kNoEvents[] = {{0, nullptr}};
const CControlItem::EventSinkMap kControlItemMap = {nullptr, kNoEvents};
} // namespace

CControlItem::CControlItem() = default;

CControlItem::~CControlItem()
{
    // In a destructor the call resolves to this class's version; an override in a derived class is
    // not run.
    mvUnadvise();
    m_source = nullptr;
}

const CControlItem::EventSinkMap* CControlItem::GetEventSinkMap() const { return &kControlItemMap; }

bool CControlItem::mbAdvise(IUnknown* source)
{
    mvUnadvise();
    // Kept even when connecting fails later, so mpoGetSourceObject can return a source while
    // mbIsConnected is false.
    m_source = source;
    if (!source) return false;
    ComPtr<IProvideClassInfo2> info;
    if (FAILED(source->QueryInterface(IID_IProvideClassInfo2, info.PutVoid())) || !info) return false;
    IID iid = IID_NULL;
    if (FAILED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &iid))) return false;
    info.Reset();
    m_eventIid = iid;
    ComPtr<IUnknown> unknown;
    if (FAILED(source->QueryInterface(IID_IUnknown, unknown.PutVoid())) || !unknown) return false;
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(unknown->QueryInterface(IID_IConnectionPointContainer, container.PutVoid())) || !container)
        return false;
    ComPtr<IConnectionPoint> point;
    if (FAILED(container->FindConnectionPoint(m_eventIid, point.Put())) || !point) return false;
    auto* sink = new XEventHandler(this, m_eventIid);
    DWORD cookie = 0;
    HRESULT hr = point->Advise(sink, &cookie);
    if (FAILED(hr)) {
        // Detached before the release, so that a source which kept the sink despite refusing it
        // cannot call into this item.
        sink->mvDetach();
        ::CoDisconnectObject(sink, 0);
        sink->Release();
        return false;
    }
    m_point = point;
    m_cookie = cookie;
    m_sink = sink;
    return true;
}

void CControlItem::mvUnadvise()
{
    if (m_point) {
        // The source may be gone; its failure to unadvise changes nothing here.
        m_point->Unadvise(m_cookie);
        m_point.Reset();
        m_cookie = 0;
    }
    if (m_sink) {
        // Cutting the back pointer comes first, so an event arriving during the disconnect finds
        // no item.
        m_sink->mvDetach();
        // Drops the references the source's process still holds through COM.
        ::CoDisconnectObject(m_sink, 0);
        m_sink->Release();
        m_sink = nullptr;
    }
}

HRESULT CControlItem::mhDispatchEvent(DISPID id, DISPPARAMS* params, BOOL* answer) noexcept
try {
    // The first match ends the search, so a derived class's entry hides a base entry with the same
    // DISPID.
    for (const EventSinkMap* map = GetEventSinkMap(); map; map = map->mpBase) {
        for (const EventSinkEntry* e = map->mpEntries; e->mpHandler; ++e) {
            if (e->miDispId != id) continue;
            if (!params || params->cArgs != 1 || params->cNamedArgs != 0) return DISP_E_BADPARAMCOUNT;
            Variant text;
            // Converts into a separate variant, leaving the caller's argument as it was; a number
            // such as 5 reaches the handler as "5".
            if (FAILED(::VariantChangeType(text.Get(), &params->rgvarg[0], 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
            // A null BSTR means an empty string, and taking the length from SysStringLen keeps
            // embedded null characters.
            BOOL r = (this->*(e->mpHandler))(text.Ref().bstrVal ? std::wstring(text.Ref().bstrVal, ::SysStringLen(text.Ref().bstrVal)) : std::wstring());
            if (answer) *answer = r;
            return S_OK;
        }
    }
    return DISP_E_MEMBERNOTFOUND;
} catch (...) {
    return ghResultFromCaughtException();
}
