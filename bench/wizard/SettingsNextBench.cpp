// Next on the third settings page with a generated vault, in the running
// wizard: the analysis runs in its "Analyzing Files" dialog, the batching
// after it, and the Finish page follows. While the dialog shows, a user thread
// clicks its Cancel every 50 ms and has it repaint, measuring how long the
// dialog's thread takes to answer each (the analysis keeps Cancel disabled,
// so a click is answered by ignoring it). Prints the analysis and batching
// times, the answer times (median, 99th percentile, maximum), how often the
// task bar moved, and the lots formed.
//   settings_next_bench [documents]   (default 100000)
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>
#include "ComError.h"
#include "GuiTestUtil.h"
#include "SettingsRoad.h"
#include "WizardResource.h"
#include "analysis/AnalysisPhases.h"
#include "analysis/AnalysisUi.h"
#include "manager/UpgradeMgr.h"
#include "progress/RunResource.h"
#include "state/WizardState.h"
#include "wif/WifSeams.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Stays all zero when there were no samples; count tells that apart from answers that took no
// time.
struct Spread {
    double median = 0, p99 = 0, max = 0;
    std::size_t count = 0;
};

// Takes the samples by value, so sorting leaves the caller's list in its order of arrival.
Spread SpreadOf(std::vector<double> values)
{
    Spread s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: the third of four.
    s.median = values[values.size() / 2];
    // 200 values give index 198, the second largest. Up to 100 values the index is the last one,
    // so p99 then equals the maximum.
    s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    s.max = values.back();
    return s;
}

// Only the end of a phase is recorded. A phase's length is the difference from the end before it,
// or from the click on Next for the first.
struct Phase {
    std::wstring name;
    Clock::time_point end;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int documents = argc > 1 ? static_cast<int>(wcstoul(argv[1], nullptr, 10)) : 100000;
    ::CoInitialize(nullptr);
    // Whatever the analysis would ask is answered at once.
    gvSetAnalysisMessageBoxHook([](HWND, const std::wstring&, UINT) { return IDOK; });
    // The question that lists files is answered with Yes, so the analysis goes on without a
    // person.
    gvSetShowFilesHook([](bool, const std::wstring&, const std::wstring&, const std::wstring&, HWND) -> INT_PTR {
        return IDYES;
    });
    gvSetEventReportHook([](const std::wstring&) {});
    // What the wizard remembers goes under a key of the benchmark's own, which is deleted with its
    // parent at the end, so the user's settings stay as they were.
    gvSetWifRememberKey(L"Software\\TravisoBench\\SettingsNext");

    const auto genStart = Clock::now();
    // Held by pointer so that the vault can be released by hand at the end, while COM is still
    // initialised.
    std::unique_ptr<GeneratedVault> vault;
    try {
        vault = std::make_unique<GeneratedVault>(goQuietVaultOptions(documents), L"bench");
    } catch (const ComError& e) {
        fwprintf(stderr, L"settings_next_bench: the vault could not be generated: %ls\n", e.Message().c_str());
        return 1;
    }
    wprintf(L"generated %zu documents in %.1f s\n", vault->Generated().mvDocuments.size(),
            Ms(genStart, Clock::now()) / 1000);

    // Guards the list against hook calls from more than one thread. The report reads it without
    // the lock, after the hook has been taken off.
    std::mutex phaseLock;
    std::vector<Phase> phases;
    gvSetAnalysisPhaseHook([&](const wchar_t* phase) {
        std::lock_guard<std::mutex> g(phaseLock);
        phases.push_back({phase, Clock::now()});
    });

    // Filled by the user function below and read only after Run has returned.
    std::vector<double> cancelMs, repaintMs;
    std::size_t barMoves = 0, lots = 0, levels = 0, entries = 0, internalBatches = 0;
    double analysisMs = 0, batchingMs = 0;
    Clock::time_point nextAt;
    bool reached = false;
    // The function acts as the user of the wizard. Each early return prints where it got stuck and
    // leaves reached false, which makes the program return 1 after Run.
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        if (!gbLogInThroughTheWizard(d, vault->View().msVaultName)) {
            fwprintf(stderr, L"settings_next_bench: no login through the wizard (page %d)\n", d.PageId());
            return;
        }
        gvSelectEverything(vault->Generated());
        // The walk is tried only when the jump succeeded, as it starts from the page the jump
        // leads to.
        if (!gbJumpToPage(d, IDD_WIZARD_VERSION_SETTINGS) || !gbWalkToThirdSettingsPage(d, L"Benchmark")) {
            fwprintf(stderr, L"settings_next_bench: the third settings page was not reached (page %d)\n", d.PageId());
            return;
        }
        // Taken before the click, so the analysis time includes the wait until the dialog shows.
        // The phase ends are printed from this moment too.
        nextAt = Clock::now();
        d.Click(0x3024);
        HWND dialog = d.WaitDialog(L"Analyzing Files", 60000);
        if (!dialog) {
            fwprintf(stderr, L"settings_next_bench: no progress dialog (page %d)\n", d.PageId());
            return;
        }
        HWND cancel = ::GetDlgItem(dialog, IDCANCEL);
        HWND taskBar = ::GetDlgItem(dialog, IDC_TASK_BAR);
        // No real position is -1, so the first one read counts as a move, even if it is 0.
        LRESULT lastPos = -1;
        // Ends when the dialog is destroyed or merely hidden. With the pause of 50 ms, the end is
        // noticed that much late at most, apart from the calls of the turn itself.
        while (::IsWindow(dialog) && ::IsWindowVisible(dialog)) {
            DWORD_PTR answer = 0;
            auto t0 = Clock::now();
            // The command goes straight to the dialog, as a disabled button would not send one
            // when clicked. A result of 0 means no answer in time or a dialog that has gone; the
            // loop then ends without a sample.
            if (!::SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                       reinterpret_cast<LPARAM>(cancel), SMTO_NORMAL, 10000, &answer))
                break;
            auto t1 = Clock::now();
            ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            // RDW_UPDATENOW makes the call paint before it returns, so the time from t1 to t2
            // covers the repaint itself.
            auto t2 = Clock::now();
            // The dialog may have closed during the two calls. Their times would then say nothing
            // about its answers, so they are dropped.
            if (!::IsWindow(dialog))
                break;
            cancelMs.push_back(Ms(t0, t1));
            repaintMs.push_back(Ms(t1, t2));
            DWORD_PTR pos = 0;
            if (::SendMessageTimeoutW(taskBar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 1000, &pos) &&
                static_cast<LRESULT>(pos) != lastPos) {
                ++barMoves;
                lastPos = static_cast<LRESULT>(pos);
            }
            ::Sleep(50);
        }
        const auto analysed = Clock::now();
        // Everything from the click to the dialog's end; the batching time starts at the same
        // moment, so the two add up to the whole wait.
        analysisMs = Ms(nextAt, analysed);
        if (!d.WaitPage(IDD_WIZARD_FINISH))
            return;
        batchingMs = Ms(analysed, Clock::now());
        reached = true;
        // Read here, while the wizard is still running and holds its manager. Only counts are
        // carried out of this function.
        const CUpgradeMgr& manager = *gpoGetWizard()->m_manager;
        lots = manager.m_lots.size();
        // A lot holds levels and a level holds entries. A lot with levels of 3 and 2 entries adds
        // 2 to levels and 5 to entries.
        for (const CUpgradeMgr::Lot& lot : manager.m_lots) {
            levels += lot.size();
            for (const CUpgradeMgr::Batch& level : lot)
                entries += level.size();
        }
        internalBatches = manager.m_internalBatches.size();
    });
    // The hook refers to the local list and lock, so it is removed before they go.
    gvSetAnalysisPhaseHook(nullptr);

    if (!reached) {
        fwprintf(stderr, L"settings_next_bench: the Finish page was not reached\n");
        return 1;
    }
    wprintf(L"documents %d: analysis in its dialog %.1f s, batching until the Finish page %.1f s\n", documents,
            analysisMs / 1000, batchingMs / 1000);
    for (const Phase& phase : phases)
        wprintf(L"  analysis phase %-18ls ended at %8.0f ms\n", phase.name.c_str(), Ms(nextAt, phase.end));
    const Spread cancel = SpreadOf(cancelMs), repaint = SpreadOf(repaintMs);
    wprintf(L"Cancel clicks answered: %zu, median %.1f ms, p99 %.1f ms, max %.1f ms\n", cancel.count, cancel.median,
            cancel.p99, cancel.max);
    wprintf(L"repaints: %zu, median %.1f ms, p99 %.1f ms, max %.1f ms; task bar moved %zu times\n", repaint.count,
            repaint.median, repaint.p99, repaint.max, barMoves);
    wprintf(L"lots %zu, levels %zu, entries %zu, internal batches of the first lot %zu\n", lots, levels, entries,
            internalBatches);
    // Without a single sample the answer is no, so a dialog that vanished at once is not called
    // responsive. The medians do not count here, only the slowest answers.
    wprintf(L"responsive (every Cancel and repaint answered within 200 ms): %ls\n",
            cancel.count > 0 && cancel.max < 200 && repaint.max < 200 ? L"yes" : L"no");
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TravisoBench");
    // The vault goes before CoUninitialize, so anything of COM it still holds is released in time.
    vault.reset();
    ::CoUninitialize();
    // The exit code says that the Finish page was reached; slow answers are reported in the line
    // above and do not change it.
    return 0;
}
