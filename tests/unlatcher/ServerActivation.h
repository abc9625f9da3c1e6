#pragma once
// Activation of the check-in server as Traviso does it (all class contexts).
#include <objbase.h>
#include "Unlatcher.h"

// Wine hands an activation the class object of a server that is ending: the
// server revokes its class as it ends, and a client that was given the class
// just before then fails at once (0x80040154 in all class contexts). Windows
// starts a new server then; under Wine the client has to ask once more.
inline HRESULT ghCreateCheckInServer(IUnknown** unknown)
{
    HRESULT hr = ::CoCreateInstance(CLSID_BatchUnlockHelper, nullptr, CLSCTX_ALL, IID_IUnknown,
                                    reinterpret_cast<void**>(unknown));
    if (FAILED(hr))
        hr = ::CoCreateInstance(CLSID_BatchUnlockHelper, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(unknown));
    return hr;
}
