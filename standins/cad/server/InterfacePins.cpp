/*
 * Marshals one object for each served interface into a shared memory stream as table-strong
 * packets. The class factory goes first, then a fresh application object with its connection
 * point, then the document kinds. The live-object count is reset last, so that it leaves out
 * everything created here.
 */
#include "InterfacePins.h"
#include <ocidl.h>
#include <cstdio>
#include <ComPtr.h>
#include "AppObject.h"
#include "DocObjects.h"
#include "StandIn.h"

namespace {

// The marshalled packets (never released: the stubs stay until the process ends).
ComPtr<IStream> g_pins;

void gvPin(IUnknown* object, REFIID iid)
{
    // The first pin creates the stream; later pins append to it.
    HRESULT hr = g_pins ? S_OK : ::CreateStreamOnHGlobal(nullptr, TRUE, g_pins.Put());
    if (SUCCEEDED(hr)) hr = ::CoMarshalInterface(g_pins.Get(), iid, object, MSHCTX_LOCAL, nullptr, MSHLFLAGS_TABLESTRONG);
    // A failure is only journalled, and the remaining interfaces are still pinned.
    if (FAILED(hr)) {
        wchar_t text[64], code[16];
        ::StringFromGUID2(iid, text, 64);
        swprintf(code, 16, L"0x%08X", static_cast<unsigned>(hr));
        gvJournal(L"pin-failed", {text, code});
    }
}

} // namespace

void gvPinServedInterfaces(IClassFactory* factory, REFCLSID appClass)
{
    gvPin(factory, IID_IClassFactory);
    ComPtr<IVortApp> app;
    app.Attach(gpoNewAppObject(appClass));
    for (REFIID iid : {IID_IUnknown, IID_IDispatch, __uuidof(IVortApp), IID_IProvideClassInfo,
                       IID_IProvideClassInfo2, IID_IConnectionPointContainer})
        gvPin(app.Get(), iid);
    ComPtr<IConnectionPoint> point;
    point.Attach(gpoAppConnectionPoint(app.Get()));
    gvPin(point.Get(), IID_IConnectionPoint);
    for (const auto& [object, iid] : gvDocObjectKinds()) gvPin(object.Get(), iid);
    gvLeaveOutLiveObjects();
}
