/*
 * Looks up translated texts by section, context and number, and writes them onto the controls of a
 * window. A process-wide cache behind one mutex maps file names to their parsed texts, while a
 * stack kept separately for each thread decides which file a lookup consults. gvPushDefaultFile
 * parses a file that is not cached yet, TSS_internal reads from it, and StrWnd::mbInitStrWnd
 * applies the result to child windows. Changing the language or folder empties the cache and only
 * a push fills it, so both must be set before the push whose texts are wanted.
 */
#include "Lexara.h"
#include <fstream>
#include <map>
#include <mutex>
#include <shlwapi.h>
#include <commctrl.h>
#include <tuple>
#include <vector>
#include "StrConv.h"

namespace {

using Key = std::tuple<std::wstring, std::wstring, int>;  // section, context, id

struct Library {
    std::mutex lock;
    std::wstring language = L"GB";
    std::wstring folder;
    std::map<std::wstring, std::map<Key, std::wstring>> files;  // file name -> texts
};

Library& gLib()
{
    static Library lib;
    return lib;
}

// Per-thread stack of default files. A thread_local with a destructor crashes at
// thread exit in this runtime, so the thread holds a plain pointer, freed when
// its stack empties.
thread_local std::vector<std::wstring>* tDefaults = nullptr;

// A file that cannot be opened gives an empty map, and a repeated key keeps its last text.
std::map<Key, std::wstring> LoadFile(const std::wstring& path)
{
    std::map<Key, std::wstring> texts;
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the carriage return of a CRLF line in place, where it would end up in
        // the text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::wstring w = gsWiden(line, CP_UTF8);
        size_t p1 = w.find(L'|'), p2 = w.find(L'|', p1 == std::wstring::npos ? 0 : p1 + 1);
        // The equals sign is sought after the second bar, so the text may hold more of both:
        // "TS||5=a=b" stores "a=b" under section TS, an empty context and id 5.
        size_t eq = w.find(L'=', p2 == std::wstring::npos ? 0 : p2 + 1);
        if (p1 == std::wstring::npos || p2 == std::wstring::npos || eq == std::wstring::npos)
            continue;
        int id = _wtoi(w.substr(p2 + 1, eq - p2 - 1).c_str());
        texts[{w.substr(0, p1), w.substr(p1 + 1, p2 - p1 - 1), id}] = w.substr(eq + 1);
    }
    return texts;
}

}  // namespace

void gvInitStrDll(const wchar_t*, const wchar_t*, const wchar_t* language, const wchar_t*, const wchar_t*)
{
    std::lock_guard<std::mutex> g(gLib().lock);
    gLib().language = language && *language ? language : L"GB";
    gLib().files.clear();
}

void gvSetStringFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> g(gLib().lock);
    gLib().folder = folder;
    gLib().files.clear();
}

void gvPushDefaultFile(const wchar_t* file)
{
    std::wstring name = file ? file : L"";
    if (!tDefaults)
        tDefaults = new std::vector<std::wstring>;
    tDefaults->push_back(name);
    Library& lib = gLib();
    std::lock_guard<std::mutex> g(lib.lock);
    // A missing file is cached as an empty map too, so later pushes do not try the disk again
    // until the cache is cleared.
    if (!lib.folder.empty() && !lib.files.count(name))
        lib.files[name] = LoadFile(lib.folder + L"\\" + lib.language + L"\\" + name + L".txt");
}

void gvPopDefaultFile()
{
    if (!tDefaults)
        return;
    tDefaults->pop_back();
    // Freeing the vector with its last entry makes a null pointer the one sign of "no default
    // file", so TSS_internal may call back() on any other.
    if (tDefaults->empty()) {
        delete tDefaults;
        tDefaults = nullptr;
    }
}

void gvClearContents()
{
    std::lock_guard<std::mutex> g(gLib().lock);
    gLib().files.clear();
}

std::wstring TSS_internal(int id, const wchar_t* section, const wchar_t* context, const wchar_t* englishDefault)
{
    std::wstring fallback = englishDefault ? englishDefault : L"";
    if (!tDefaults)
        return fallback;
    Library& lib = gLib();
    std::lock_guard<std::mutex> g(lib.lock);
    auto f = lib.files.find(tDefaults->back());
    if (f == lib.files.end())
        return fallback;
    auto t = f->second.find({section ? section : L"", context ? context : L"", id});
    return t == f->second.end() ? fallback : t->second;
}

bool StrWnd::mbInitStrWnd(HWND wnd, const wchar_t* section, bool recurse, const wchar_t*, const wchar_t*, const wchar_t*)
{
    if (!wnd || !::IsWindow(wnd))
        return false;
    const wchar_t* sec = section ? section : L"";
    for (HWND c = ::GetWindow(wnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        int id = ::GetDlgCtrlID(c);
        // Id 0 stands for the window title below, and static controls often share -1, so neither
        // can name a control's text.
        if (id <= 0)
            continue;
        // A longer text is cut at 1023 characters; without a translation the cut copy comes back
        // unchanged and the control is left alone.
        wchar_t cur[1024];
        ::GetWindowTextW(c, cur, 1024);
        std::wstring t = TSS_internal(id, sec, nullptr, cur);
        if (t != cur)
            ::SetWindowTextW(c, t.c_str());
    }
    if (recurse) {
        wchar_t cur[1024];
        ::GetWindowTextW(wnd, cur, 1024);
        std::wstring t = TSS_internal(0, sec, nullptr, cur);
        if (t != cur)
            ::SetWindowTextW(wnd, t.c_str());
    }
    return true;
}

bool StrWnd::mbEnableAutoComplete(HWND edit, DWORD flags)
{
    return edit && SUCCEEDED(::SHAutoComplete(edit, flags));
}

bool StrWnd::mbAddToolTip(HWND ctrl, const std::wstring& text)
{
    if (!ctrl)
        return false;
    HWND parent = ::GetParent(ctrl);
    HWND tip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr, nullptr);
    if (!tip)
        return false;
    TOOLINFOW ti = {};
    ti.cbSize = sizeof(ti);
    // The control is named by its window handle, and the tooltip subclasses it to see the mouse
    // messages itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(ctrl);
    ti.lpszText = const_cast<wchar_t*>(text.c_str());
    return ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
}
