/*
 * Holds the server's process-wide state and plays the scripted faults of automation calls.
 * ghEnterCall reads the control file, journals the call and hands the directives to
 * ghApplyDirectives, which can return a failure, sleep, end the process or show a message box.
 * Separately, the count of live objects decides when the process may leave: when it falls to zero
 * with user control off, one exit message goes to the main thread.
 */
#include "StandIn.h"
#include <atomic>
#include <fstream>
#include <CadControl.h>
#include <ComPtr.h>
#include <StrConv.h>

int giStandInYear = 2026;
DWORD giMainThreadId = 0;

namespace {

std::atomic<long> g_objects{0};
std::atomic<bool> g_userControl{false};
std::atomic<bool> g_exitRequested{false};
ComPtr<ITypeLib> g_typeLib;

// Counts fired one-shot faults across processes: one line per firing in
// "<control file>.fired".
int giFiredCount(const std::wstring& key)
{
    std::wstring control = gsCadControlPath();
    if (control.empty()) return 0;
    std::ifstream in((control + L".fired").c_str(), std::ios::binary);
    std::string line, want = gsNarrow(key, CP_UTF8);
    int n = 0;
    while (std::getline(in, line)) {
        // The file is read in binary mode, so a carriage return left by an editor has to be cut
        // off before the comparison.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == want) ++n;
    }
    return n;
}

// Appends, so that firings recorded by earlier processes go on counting.
void gvMarkFired(const std::wstring& key)
{
    std::wstring control = gsCadControlPath();
    if (control.empty()) return;
    std::ofstream out((control + L".fired").c_str(), std::ios::binary | std::ios::app);
    out << gsNarrow(key, CP_UTF8) << "\n";
}

// Splits at no more than maxParts - 1 colons, and the last part keeps the rest: with 3,
// "Open:5:a:b" gives "Open", "5" and "a:b". Empty text gives one empty part, so callers may read
// p[0] unchecked.
std::vector<std::wstring> gvSplitColon(const std::wstring& s, size_t maxParts)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (parts.size() + 1 < maxParts) {
        size_t c = s.find(L':', start);
        if (c == std::wstring::npos) break;
        parts.push_back(s.substr(start, c - start));
        start = c + 1;
    }
    parts.push_back(s.substr(start));
    return parts;
}

bool gbSameMethod(const std::wstring& a, const wchar_t* b)
{
    return ::CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Returning FALSE ends the enumeration at the first visible dialog; #32770 is the window class of
// standard dialogs, message boxes included.
BOOL CALLBACK gbFindThreadDialog(HWND wnd, LPARAM found)
{
    wchar_t cls[16] = {};
    ::GetClassNameW(wnd, cls, 16);
    if (wcscmp(cls, L"#32770") != 0 || !::IsWindowVisible(wnd)) return TRUE;
    *reinterpret_cast<HWND*>(found) = wnd;
    return FALSE;
}

VOID CALLBACK gvCloseDialogTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    // The timer runs on this thread inside the message box's loop. The box is
    // looked up among the thread's windows: it need not be the active window
    // (another program's window may have taken the activation meanwhile).
    HWND box = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &gbFindThreadDialog, reinterpret_cast<LPARAM>(&box));
    if (!box) return;  // not shown yet: the next tick tries again
    ::KillTimer(nullptr, id);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// Applies the directives in their listed order. A timed hang or an answered dialog lets the loop
// go on, so several can act on one call, while a fail directive that fires ends it. The scope
// keeps a document's firing counts apart from those of the control file, whose scope is empty.
HRESULT ghApplyDirectives(const wchar_t* method, const std::vector<std::pair<std::wstring, std::wstring>>& directives,
                          const std::wstring& scope)
{
    for (const auto& [key, value] : directives) {
        if (key == L"fail") {
            auto p = gvSplitColon(value, 3);
            if (p.size() < 2 || !gbSameMethod(p[0], method)) continue;
            // The code is parsed as a 64-bit number and cut to 32 bits, so 0x80004005 becomes a
            // negative HRESULT that FAILED() recognises. Unreadable text counts as E_FAIL.
            HRESULT hr = static_cast<HRESULT>(giParseNumber(p[1], E_FAIL));
            if (p.size() > 2 && p[2] == L"always") {
                gvJournal(L"fault", {method, p[1]});
                return hr;
            }
            // Without a third part the fault fires once. "Open:0x80004005:2" fails while the count
            // is 0 or 1, so two calls fail and the third goes through.
            long long times = p.size() > 2 ? giParseNumber(p[2], 1) : 1;
            // The key holds the whole directive text, so an edited directive starts a new count.
            std::wstring firedKey = scope + L"|" + key + L"=" + value;
            if (giFiredCount(firedKey) < times) {
                gvMarkFired(firedKey);
                gvJournal(L"fault", {method, p[1]});
                return hr;
            }
        } else if (key == L"hang") {
            auto p = gvSplitColon(value, 2);
            if (!gbSameMethod(p[0], method)) continue;
            // Journalled before the sleep, because without a time the sleep is endless and no
            // later line would run.
            gvJournal(L"hang", {method});
            ::Sleep(p.size() > 1 ? static_cast<DWORD>(giParseNumber(p[1], 0)) : INFINITE);
        } else if (key == L"crash") {
            if (!gbSameMethod(value, method)) continue;
            gvJournal(L"crash", {method});
            ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
        } else if (key == L"dialog") {
            auto p = gvSplitColon(value, 3);
            if (p.size() < 2 || !gbSameMethod(p[0], method)) continue;
            UINT_PTR timer = 0;
            // A thread timer works here because the message box runs its own message loop on this
            // thread. Without a third part the box stays until someone answers it.
            if (p.size() > 2) timer = ::SetTimer(nullptr, 0, static_cast<UINT>(giParseNumber(p[2], 0)), gvCloseDialogTimer);
            DWORD start = ::GetTickCount();
            gvJournal(L"dialog-shown", {method, p[1]});
            int answer = ::MessageBoxW(nullptr, L"The VORTAN stand-in asks a question.", p[1].c_str(),
                                       MB_OKCANCEL | MB_SETFOREGROUND | MB_TASKMODAL);
            // Needed when the box was answered before the timer's callback found it; otherwise the
            // callback has already ended the timer.
            if (timer) ::KillTimer(nullptr, timer);
            gvJournal(L"dialog-closed", {method, p[1], std::to_wstring(answer), std::to_wstring(::GetTickCount() - start)});
        }
    }
    return S_OK;
}

} // namespace

void gvObjectCreated() { ++g_objects; }

void gvObjectDestroyed()
{
    if (--g_objects == 0 && !g_userControl) gvRequestExit(0);
}

// Sets the count to zero instead of subtracting, so it must run before a client's object exists.
// Such an object's release would otherwise take the count to -1, and the test for 0 would miss it.
void gvLeaveOutLiveObjects() { g_objects = 0; }

void gvSetUserControl(bool on) { g_userControl = on; }

void gvRequestExit(DWORD delayMs)
{
    // Only the first request gets through; later ones neither post a second message nor change the
    // delay.
    if (g_exitRequested.exchange(true)) return;
    gvJournal(L"exit-requested", {std::to_wstring(delayMs)});
    // The main thread starts VORTQUIT.exe and leaves its loop on this message.
    ::PostThreadMessageW(giMainThreadId, WM_APP + 1, delayMs, 0);
}

// The first entry with the key wins, even when its value is empty; the fallback serves a missing
// key only.
std::wstring gsControlValue(const std::wstring& key, const std::wstring& fallback)
{
    for (const auto& [k, v] : gvReadCadControl(gsCadControlPath()))
        if (k == key) return v;
    return fallback;
}

std::vector<std::wstring> gvControlValues(const std::wstring& key)
{
    std::vector<std::wstring> values;
    for (const auto& [k, v] : gvReadCadControl(gsCadControlPath()))
        if (k == key) values.push_back(v);
    return values;
}

// The whole text must be a number: "12ms" stops at the m and gives the fallback. Hex digits are
// read unsigned.
long long giParseNumber(const std::wstring& text, long long fallback)
{
    if (text.empty()) return fallback;
    wchar_t* end = nullptr;
    long long v = (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
                      ? static_cast<long long>(wcstoull(text.c_str() + 2, &end, 16))
                      : wcstoll(text.c_str(), &end, 10);
    return end && *end == 0 ? v : fallback;
}

void gvJournal(const std::wstring& what, const std::vector<std::wstring>& args)
{
    gvAppendCadJournal(gsControlValue(L"journal"), what, args);
}

HRESULT ghEnterCall(const wchar_t* method, const std::vector<std::wstring>& args, const CadDocument* doc,
                    const std::wstring& docPath)
{
    auto control = gvReadCadControl(gsCadControlPath());
    std::wstring journal;
    for (const auto& [k, v] : control)
        if (k == L"journal") journal = v;
    gvAppendCadJournal(journal, method, args);
    // The control file's directives come first; a failure from them is returned before the
    // document's own are looked at.
    HRESULT hr = ghApplyDirectives(method, control, L"");
    if (FAILED(hr) || !doc) return hr;
    return ghApplyDirectives(method, doc->mvDirectives, docPath);
}

// Loads the type library from this executable on first use and keeps it for later calls. Null when
// the library cannot be loaded.
ITypeInfo* gpoTypeInfo(REFGUID guid)
{
    if (!g_typeLib) {
        wchar_t exe[MAX_PATH];
        ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
        if (FAILED(::LoadTypeLibEx(exe, REGKIND_NONE, g_typeLib.Put()))) return nullptr;
    }
    ITypeInfo* info = nullptr;
    g_typeLib->GetTypeInfoOfGuid(guid, &info);
    return info;  // caller owns one reference
}
