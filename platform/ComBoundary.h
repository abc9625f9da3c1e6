#pragma once
// The one way an exception becomes an HRESULT at a COM method, class factory,
// server entry point or thread procedure:
//
//     STDMETHODIMP CThing::Method() try { ... } catch (...) { return ghResultFromCaughtException(); }
//
// Call it only inside a catch block.
#include <windows.h>

// The HRESULT of the exception being handled: a ComError's own code,
// E_OUTOFMEMORY for an allocation failure, E_UNEXPECTED for anything else
// (and when no exception is being handled).
HRESULT ghResultFromCaughtException() noexcept;
