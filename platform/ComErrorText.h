#pragma once
// Texts that explain a failed COM call to a user.
#include <windows.h>
#include <string>

// The system's message for hr without its final line break; for codes without
// one "IDispatch error #%d" (FACILITY_ITF codes 0x80040200 and up, numbered
// from their low word less 0x200) or "Unknown error 0x%0lX".
std::wstring gsComErrorMessage(HRESULT hr);
// The description the failing object left for this thread (IErrorInfo), taken
// and cleared; the message for hr when it left none.
std::wstring gsComErrorDescription(HRESULT hr);
