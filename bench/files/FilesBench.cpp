// The Files page on a large vault, as a user meets it: the wizard runs on the
// main thread while a second thread walks it to the Files page of a generated
// vault (every document found by one search of the root with its subfolders)
// and times, from outside, what the user waits for:
//   - Next on the Search page until the Files page shows its rows (the vault
//     search, the record making with the icon cache's icons, the row count);
//   - the first full paint of the list;
//   - the sort of the records alone, then a click on each column header (the
//     sort with the selection restored), with no row and with a thousand
//     rows selected, and the repaint after it;
//   - the selection by pattern (some rows, all rows, none), from OK in "Select
//     Files" until the page is done with it, and "Select All" from no row and
//     from many scattered rows.
// Figures are printed, not checked. Run inside the build's Wine session with
// a display, e.g. from the build folder:
//   bash -c '. ../scripts/wine-env; TRV_BUILD=$PWD; trv_wine_session 120 xvfb-bench.log;
//            ../scripts/wine-run bench/files/files_bench.exe [results]'   (default 100000)
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include "ComError.h"
#include "GuiTestUtil.h"
#include "KvdDatabase.h"
#include "KvdSettings.h"
#include "TempFolder.h"
#include "TravisoApp.h"
#include "VaultGenerator.h"
#include "WizardResource.h"
#include "state/FileList.h"
#include "state/WizardState.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNext = 0x3024;

double Ms(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

size_t WorkingSetMb()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return counters.WorkingSetSize >> 20;
}

HWND Page(HWND sheet) { return reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

int PageId(HWND sheet)
{
    const LRESULT index = ::SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(Page(sheet)), 0);
    return index < 0 ? 0 : static_cast<int>(::SendMessageW(sheet, PSM_INDEXTOID, static_cast<WPARAM>(index), 0));
}

bool WaitPage(HWND sheet, int id) { return gbWaitUntil([&] { return PageId(sheet) == id; }, 600000); }

void Click(HWND button) { ::PostMessageW(button, BM_CLICK, 0, 0); }

// The user: Welcome, Version, the bench vault, Search, Files; then the figures.
void User(DWORD ui, const std::wstring& vaultName, int assemblies)
{
    HWND sheet = ghWaitThreadDialog(ui, [](HWND w) { return ::GetDlgItem(w, IDC_ABOUT_BUTTON) != nullptr; }, 60000);
    if (!sheet) {
        std::printf("the wizard did not show\n");
        return;
    }
    HWND next = ::GetDlgItem(sheet, kNext);
    WaitPage(sheet, IDD_WIZARD_WELCOME);
    Click(next);
    WaitPage(sheet, IDD_WIZARD_VERSION);
    Click(next);
    WaitPage(sheet, IDD_WIZARD_VAULT);
    HWND vaults = ::GetDlgItem(Page(sheet), IDC_VAULT_LIST);
    for (int i = 0, n = ListView_GetItemCount(vaults); i < n; ++i) {
        wchar_t text[256] = {};
        ListView_GetItemText(vaults, i, 0, text, 256);
        if (vaultName == text)
            ListView_SetItemState(vaults, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    Click(next);
    WaitPage(sheet, IDD_WIZARD_SEARCH);

    const Clock::time_point searching = Clock::now();
    Click(next);
    WaitPage(sheet, IDD_WIZARD_FILES);
    HWND list = ::GetDlgItem(Page(sheet), IDC_FILES_RESULTS);
    const int rows = ListView_GetItemCount(list);
    std::printf("search and records, %d rows: %.0f ms (working set %zu MB)\n", rows, Ms(searching), WorkingSetMb());
    Clock::time_point start = Clock::now();
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    std::printf("first paint: %.1f ms\n", Ms(start));

    // The sort alone, on a copy of the records (the page is idle meanwhile).
    std::vector<CUpgradeMgr::_CONVFILEINFO*> copy = gpoGetWizard()->m_manager->m_searchResults;
    for (int column = 0; column < 3; ++column) {
        start = Clock::now();
        gbSortSearchResults(copy, column, column != 0);
        std::printf("records sorted by column %d alone: %.1f ms\n", column, Ms(start));
    }
    HWND header = ListView_GetHeader(list);
    const char* names[] = {"Filename", "Upgrade", "Path"};
    auto clickAndPaint = [&](int column, const char* what) {
        RECT item = {};
        Header_GetItemRect(header, column, &item);
        Clock::time_point at = Clock::now();
        // Sent, so the click is handled before SendMessage returns.
        ::SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2));
        const double sort = Ms(at);
        at = Clock::now();
        ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        std::printf("sort by %s (%s): %.1f ms, repaint %.1f ms, %d rows selected\n", names[column], what, sort, Ms(at),
                    ListView_GetSelectedCount(list));
    };
    for (int column = 0; column < 3; ++column)
        clickAndPaint(column, "nothing selected");

    // A thousand selected rows spread over the list and a focused one, kept by each sort.
    for (int row = 0; row < rows; row += std::max(1, rows / 1000))
        ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(list, rows / 2, LVIS_FOCUSED, LVIS_FOCUSED);
    const int selected = ListView_GetSelectedCount(list);
    for (int round = 0; round < 2; ++round)
        for (int column = 0; column < 3; ++column)
            clickAndPaint(column, round ? "1000 selected, again" : "1000 selected");
    if (ListView_GetSelectedCount(list) != selected)
        std::printf("the selection was not kept: %d of %d\n", ListView_GetSelectedCount(list), selected);

    // A context menu command by its mnemonic, on the top row.
    auto pickFromMenu = [&](wchar_t mnemonic) {
        RECT cell = {};
        ListView_GetItemRect(list, ListView_GetTopIndex(list), &cell, LVIR_BOUNDS);
        const LPARAM at = MAKELPARAM(cell.left + 20, cell.top + 4);
        ::PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
        ::PostMessageW(list, WM_RBUTTONUP, 0, at);
        HWND menu = nullptr;
        gbWaitUntil([&] { return (menu = ::FindWindowW(L"#32768", nullptr)) && ::IsWindowVisible(menu); });
        ::PostMessageW(menu, WM_CHAR, mnemonic, 0);
    };
    // Waits until the list holds that many selected rows and the page is done
    // with the command (a message sent to the list is answered once the page
    // is back in its message loop); the time since start.
    auto untilSelected = [&](int expected, Clock::time_point since) {
        while (static_cast<int>(ListView_GetSelectedCount(list)) != expected && Ms(since) < 60000)
            ;
        ::SendMessageW(list, WM_NULL, 0, 0);
        return Ms(since);
    };
    auto repaint = [&] {
        const Clock::time_point at = Clock::now();
        ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return Ms(at);
    };
    auto selectAll = [&](const char* from) {
        const Clock::time_point at = Clock::now();
        pickFromMenu(L'a');
        const double took = untilSelected(rows, at);
        std::printf("select all from %s: %d of %d rows selected in %.1f ms (with the menu), repaint %.1f ms\n", from,
                    ListView_GetSelectedCount(list), rows, took, repaint());
    };
    // From the thousand rows the sorts kept: the assemblies, every row, no
    // row; then every row again, and from the assemblies.
    const wchar_t* patterns[] = {L"*.vtnasm", L"*.*", L"*.none", nullptr, L"*.vtnasm", nullptr};
    for (const wchar_t* pattern : patterns) {
        if (!pattern) {
            selectAll(ListView_GetSelectedCount(list) ? "the assemblies" : "no row");
            continue;
        }
        pickFromMenu(L'f');
        HWND filter = ghWaitThreadDialog(ui, [](HWND w) { return gsWindowText(w) == L"Select Files"; });
        if (!filter) {
            std::printf("no \"Select Files\" dialog\n");
            break;
        }
        ::SetWindowTextW(::GetDlgItem(filter, IDC_FILTER_PATTERN), pattern);
        const std::wstring typed = pattern;
        const int expected = typed == L"*.*" ? rows : typed == L"*.none" ? 0 : assemblies;
        start = Clock::now();
        ::SendMessageW(::GetDlgItem(filter, IDOK), BM_CLICK, 0, 0);
        const double took = untilSelected(expected, start);
        std::printf("select by pattern %ls: %d of %d rows selected in %.1f ms, repaint %.1f ms\n", pattern,
                    ListView_GetSelectedCount(list), rows, took, repaint());
    }

    ::PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    HWND box = ghWaitThreadDialog(ui, [&](HWND w) { return w != sheet; });
    if (box)
        ::PostMessageW(::GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int documents = argc > 1 ? std::max(1, _wtoi(argv[1])) : 100000;
    ::CoInitialize(nullptr);
    gvInitTestControls();
    TempFolder folder(L"trv-filesbench");
    const std::wstring name = L"Files Bench " + std::to_wstring(::GetCurrentProcessId());
    KvdViewSettings view;
    int assemblies = 0;
    try {
        KvdCreateOptions create;
        create.msVaultName = name;
        create.msDataFolder = folder.Path() + L"\\data";
        create.msLocalViewFolder = folder.Path() + L"\\view";
        create.msLogin = L"bench";
        create.msFullName = L"Bench User";
        view = gvCreateVault(create);
        VaultGenOptions options;
        options.miDocuments = documents;
        options.miFolders = 40;
        options.mdSharedShare = 0;
        options.mdLockedByOtherShare = 0;
        options.meArchiveFiles = VaultGenOptions::ArchiveFiles::None;
        options.mbWriteArchiveFiles = false;
        const Clock::time_point start = Clock::now();
        const VaultGenResult generated = gvGenerateVault(view, options);
        std::printf("vault of %zu documents generated in %.1f s\n", generated.mvDocuments.size(), Ms(start) / 1000);
        KvdDatabase db(view.msDatabaseConnection);
        assemblies = static_cast<int>(
            giKvdInt(db.mvScalar(L"SELECT COUNT(*) FROM Documents WHERE lower(Name) LIKE '%.vtnasm'")));
    } catch (const ComError& e) {
        std::printf("the vault could not be made: %ls\n", e.Message().c_str());
        return 1;
    }

    const DWORD ui = ::GetCurrentThreadId();
    std::thread user([&] { User(ui, name, assemblies); });
    {
        CTravisoApp app(L"");
        app.InitInstance();
        app.ExitInstance();
    }
    user.join();
    gvDeleteVaultView(name);
    std::fflush(stdout);
    return 0;
}
