#pragma once
// CControlItem: connects to a COM object's default outgoing (source) interface
// and routes the events it receives through the derived class's event sink
// map. The sink is a separate reference-counted object: the source process may
// hold it for longer than this item lives (or die holding it), so unadvising
// and destruction detach it from this item and disconnect it from COM.
#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>
#include <string>
#include <ComPtr.h>

class CControlItem {
public:
    // One event of the sink map: a DISPID with one text argument and a BOOL answer.
    struct EventSinkEntry {
        DISPID miDispId;
        BOOL (CControlItem::*mpHandler)(const std::wstring& argument);
    };
    struct EventSinkMap {
        const EventSinkMap* mpBase;
        const EventSinkEntry* mpEntries;  // ends with an entry of DISPID 0
    };

    CControlItem();
    virtual ~CControlItem();
    CControlItem(const CControlItem&) = delete;
    CControlItem& operator=(const CControlItem&) = delete;

    // This class's map is empty.
    virtual const EventSinkMap* GetEventSinkMap() const;
    // Connects the sink to source's default source interface. False when the
    // source has no class information or connection points, or when the
    // connection point cannot be found or refuses the sink (then nothing stays
    // connected).
    virtual bool mbAdvise(IUnknown* source);
    // Disconnects when connected; a second call does nothing.
    virtual void mvUnadvise();

    bool mbIsConnected() const noexcept { return static_cast<bool>(m_point); }
    const IID& moGetEventInterfaceId() const noexcept { return m_eventIid; }
    IUnknown* mpoGetSourceObject() const noexcept { return m_source; }
    // The dispatch of one event through the maps: S_OK with the handler's
    // answer, DISP_E_MEMBERNOTFOUND when no entry has the DISPID,
    // DISP_E_BADPARAMCOUNT / DISP_E_TYPEMISMATCH for unusable arguments, the
    // exception's HRESULT when the handler throws.
    HRESULT mhDispatchEvent(DISPID id, DISPPARAMS* params, BOOL* answer) noexcept;

private:
    class XEventHandler;

    IUnknown* m_source = nullptr;  // not reference-counted by this class
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    IID m_eventIid = IID_NULL;
    XEventHandler* m_sink = nullptr;  // one reference held
};
