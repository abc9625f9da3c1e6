#pragma once
// Process-wide state of the CAD stand-in server and the checks every
// automation call goes through.
#include <windows.h>
#include <oaidl.h>
#include <string>
#include <vector>
#include <CadDocument.h>

// Release year this process serves (from "/Release <year>").
extern int giStandInYear;
// The thread that runs the message loop (and every automation call).
extern DWORD giMainThreadId;

// Live automation objects; the process may end when none is left.
void gvObjectCreated();
void gvObjectDestroyed();
// The objects alive now count no more (the interface pins, which live as long
// as the process).
void gvLeaveOutLiveObjects();
// The application object's user-control flag: with it set, the process stays
// after the last object is released.
void gvSetUserControl(bool on);
// Ends the message loop after delayMs, starting the exit process first.
void gvRequestExit(DWORD delayMs);

// Control file values of this moment (read again on every call).
std::wstring gsControlValue(const std::wstring& key, const std::wstring& fallback = L"");
std::vector<std::wstring> gvControlValues(const std::wstring& key);
// A number in decimal or 0x hex.
long long giParseNumber(const std::wstring& text, long long fallback = 0);

// Journals the call, then applies the fail/hang/crash/dialog directives of
// the control file and of the document (when given) that name this method.
// S_OK: go on; a failure HRESULT: return it.
HRESULT ghEnterCall(const wchar_t* method, const std::vector<std::wstring>& args,
                    const CadDocument* doc = nullptr, const std::wstring& docPath = L"");
// A journal line that is not a call (events, exit, dialogs).
void gvJournal(const std::wstring& what, const std::vector<std::wstring>& args = {});

// The type information of an interface of the stand-in's type library.
ITypeInfo* gpoTypeInfo(REFGUID guid);
