// The monitor following many stations: trv_station "serve" processes, each a
// computer of its own, run one work instruction file each and serve their
// progress pipes; the monitor (Traviso's application object, in this
// process) follows their folder. Printed: how often each row is refreshed,
// how long the monitor's thread takes meanwhile to repaint its whole window
// once invalidated and to answer a message, and how long Close takes to ask
// and to close.
//   monitorbench [--stations N] [--seconds S] [--sample S]
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "ChildProcess.h"
#include "GuiTestUtil.h"
#include "MonitorView.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TravisoApp.h"
#include "WizardResource.h"

namespace {

// Scans the arguments for the name and reads the one after it with _wtoi, so text that is not a
// number gives 0. The loop stops before the last argument, so a name given last with no value
// leaves the fallback. With "--stations 8 --sample 5", asking for --sample gives 5.
int Option(int argc, wchar_t** argv, const wchar_t* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == name)
            return _wtoi(argv[i + 1]);
    return fallback;
}

double Ms(LARGE_INTEGER from, LARGE_INTEGER to)
{
    // The counter's frequency is fixed while the system runs, so it is read once, on the first
    // call, and kept.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    // Multiplies before dividing, in double, to keep fractions of a millisecond: at 10,000,000
    // ticks a second, 25,000 ticks are 2.5 ms.
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return t;
}

// Collects samples in milliseconds. At sorts them in place, so their order of arrival is lost
// after its first call; Max does not depend on the order. Both give 0 when nothing was collected.
struct Figures {
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    double At(double share)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        // The index is share times count, rounded down and held at the last element: of 10 values,
        // 0.5 takes index 5 and 0.95 takes index 9.
        return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
    }
    double Max() { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// Picks the monitor's sheet among the thread's windows by two controls that must both be there.
bool IsSheet(HWND wnd) { return ::GetDlgItem(wnd, IDCANCEL) && ::GetDlgItem(wnd, IDC_ABOUT_BUTTON); }

// The list is a child of the page shown, not of the sheet, so it is looked up through this handle.
HWND CurrentPage(HWND sheet) { return reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// No window of the tree has anything left to paint.
bool Painted(HWND wnd)
{
    // With FALSE the call only asks for the update region; nothing is erased or marked as painted
    // by asking.
    if (::GetUpdateRect(wnd, nullptr, FALSE))
        return false;
    // Hidden children are skipped with everything below them: they get no paint messages, and
    // waiting for them could last until the timeout.
    for (HWND child = ::GetWindow(wnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (::IsWindowVisible(child) && !Painted(child))
            return false;
    return true;
}

std::wstring StationExe()
{
    wchar_t module[MAX_PATH];
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring exe = module;
    // Cuts the path at the last backslash, so the station program is taken from this program's own
    // folder: C:\b\monitorbench.exe gives C:\b\trv_station.exe.
    return exe.substr(0, exe.find_last_of(L'\\')) + L"\\trv_station.exe";
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int count = Option(argc, argv, L"--stations", 32);
    const int runSeconds = Option(argc, argv, L"--seconds", 40);
    const int sampleSeconds = Option(argc, argv, L"--sample", 15);
    // One limit, applied to the longest repaint, the longest message answer, the wait for the
    // Close question and the closing itself.
    const DWORD limitMs = 200;

    TempFolder shared(L"monitorbench");
    // The process id keeps the computer names of runs at the same time apart: id 23456 gives the
    // prefix MB3456 and a first computer MB3456-1.
    const std::wstring prefix = L"MB" + std::to_wstring(::GetCurrentProcessId() % 10000);
    std::vector<std::wstring> names;
    for (int i = 1; i <= count; ++i) {
        const std::wstring file = L"Upgrade 6B00 Batch " + std::to_wstring(i) + L".wrkins";
        // Every file starts with no progress. Its File Number is the same 4000 that each station
        // gets on its command line below.
        const std::string text = "\r\n[General]\r\nComment=Monitor benchmark\r\n\r\n[Progress]\r\nBatch Number=8\r\n"
                                 "File Number=4000\r\nLast file=0\r\nLast batch=0\r\nLast workstation=\r\nExit code=0\r\n";
        if (!gbWriteFileBytes(shared.File(file), text))
            return 1;
        names.push_back(file);
    }
    // stations[i] and computers[i] belong together: the clean-up at the end waits for the process
    // and then removes what is kept under that computer's name.
    std::vector<UniqueHandle> stations;
    std::vector<std::wstring> computers;
    for (int i = 0; i < count; ++i) {
        computers.push_back(prefix + L"-" + std::to_wstring(i + 1));
        // The environment made from the computer name is what lets processes on one machine act as
        // separate computers. Each one's output goes to its own text file in the shared folder.
        stations.push_back(goStartWithOutput(StationExe(),
                                             L"serve \"" + shared.File(names[static_cast<size_t>(i)]) + L"\" 4000 " +
                                                 std::to_wstring(runSeconds),
                                             shared.File(L"station-" + std::to_wstring(i + 1) + L".txt"),
                                             gsStationEnvironment(computers.back())));
        if (!stations.back()) {
            fwprintf(stderr, L"monitorbench: station %d did not start\n", i + 1);
            return 1;
        }
    }
    wprintf(L"monitorbench: %d stations (trv_station serve, one computer each), runs of %d s, sampled for %d s\n", count,
            runSeconds, sampleSeconds);

    int failures = 0;
    gvInitTestControls();
    // Taken before the second thread starts: the windows will belong to this thread, and the other
    // one finds them by its id.
    const DWORD ui = ::GetCurrentThreadId();
    // Plays the user. The monitor occupies the main thread, so all waiting and measuring happens
    // here, from outside. It works on main's locals by reference, which holds because main joins
    // it before they go.
    std::thread user([&] {
        HWND sheet = ghWaitThreadDialog(ui, &IsSheet, 60000);
        if (!sheet) {
            fwprintf(stderr, L"monitorbench: the monitor did not show\n");
            ++failures;
            return;
        }
        const HWND list = ::GetDlgItem(CurrentPage(sheet), IDC_MONITOR_LIST);
        MonitorView view(list);
        const LARGE_INTEGER shown = Now();
        const bool allRows = gbWaitUntil([&] { return view.Shows(count); }, 30000);
        // The rows are checked first and allRows is returned last, so a list with rows missing
        // never passes: the wait then runs its full time and counts as a failure.
        const bool allRunning = gbWaitUntil([&] {
            for (int row = 0; row < view.Rows(); ++row)
                if (view.Text(row, 8) != L"In Process")
                    return false;
            return allRows;
        }, 60000);
        wprintf(L"rows: %d of %d; all in process after %.0f ms\n", view.Rows(), count, Ms(shown, Now()));
        if (!allRunning)
            ++failures;

        // Each row's processed files change with every snapshot taken, as
        // the stations' counts move on all the time.
        std::vector<std::wstring> last(static_cast<size_t>(count));
        std::vector<int> changes(static_cast<size_t>(count), 0);
        std::vector<LARGE_INTEGER> lastChange(static_cast<size_t>(count), Now());
        Figures gaps, repaint, roundTrip;
        const LARGE_INTEGER start = Now();
        LARGE_INTEGER probe = start;
        // Each turn reads every row and then sleeps 40 ms, so a change is noticed up to about one
        // turn after it was shown.
        while (Ms(start, Now()) < sampleSeconds * 1000.0) {
            for (int row = 0; row < count; ++row) {
                const std::wstring text = view.Text(row, 5);
                if (text != last[static_cast<size_t>(row)]) {
                    const LARGE_INTEGER t = Now();
                    // The first text seen has no earlier refresh to measure from, so it counts as
                    // a change but gives no gap. A row that shows 12 and, 1,000 ms later, 15 has
                    // two changes and one gap of 1,000 ms.
                    if (!last[static_cast<size_t>(row)].empty())
                        gaps.Add(Ms(lastChange[static_cast<size_t>(row)], t));
                    lastChange[static_cast<size_t>(row)] = t;
                    last[static_cast<size_t>(row)] = text;
                    ++changes[static_cast<size_t>(row)];
                }
            }
            // Repaint and message are measured at most about ten times a second; the turns in
            // between only read the rows.
            if (Ms(probe, Now()) >= 100) {
                probe = Now();
                LARGE_INTEGER a = Now();
                // The whole sheet, its list and bars invalidated; done once the
                // monitor's own thread has painted them all.
                ::RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
                // The result is not needed: a repaint that never finishes goes in as about 5,000
                // ms, which is over the limit and fails the run.
                gbWaitUntil([&] { return Painted(sheet); }, 5000);
                repaint.Add(Ms(a, Now()));
                a = Now();
                // WM_NULL asks nothing of the window, so the time measured is how long the
                // monitor's thread takes to get round to its messages.
                DWORD_PTR answer = 0;
                ::SendMessageTimeoutW(sheet, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer);
                roundTrip.Add(Ms(a, Now()));
            }
            ::Sleep(40);
        }
        const double seconds = Ms(start, Now()) / 1000.0;
        int fewest = changes.empty() ? 0 : *std::min_element(changes.begin(), changes.end());
        int most = changes.empty() ? 0 : *std::max_element(changes.begin(), changes.end());
        wprintf(L"refreshes per row and second: fewest %.2f, most %.2f; time between a row's refreshes: median %.0f ms, "
                L"95%% %.0f ms, longest %.0f ms\n",
                fewest / seconds, most / seconds, gaps.At(0.5), gaps.At(0.95), gaps.Max());
        wprintf(L"repaint of the whole sheet by the monitor's thread: median %.1f ms, 95%% %.1f ms, longest %.1f ms (%zu repaints)\n", repaint.At(0.5),
                repaint.At(0.95), repaint.Max(), repaint.values.size());
        wprintf(L"message round trip: median %.1f ms, 95%% %.1f ms, longest %.1f ms\n", roundTrip.At(0.5),
                roundTrip.At(0.95), roundTrip.Max());
        // The slowest row decides, not the average: over 15 s, 12 changes make 0.8 a second and
        // pass, while 11 make 0.73 and fail.
        if (fewest / seconds < 0.75 || repaint.Max() > limitMs || roundTrip.Max() > limitMs)
            ++failures;

        // Close: the question, then the sheet gone with its polling thread ended.
        LARGE_INTEGER a = Now();
        ::PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        // The button press is posted, since a sent one would not return before the question it
        // raises was answered. The question is then recognised as another window of that thread
        // with a visible control of id 0xFFFF.
        HWND box = ghWaitThreadDialog(ui, [&](HWND w) { return w != sheet && ::IsWindowVisible(::GetDlgItem(w, 0xFFFF)); },
                                      10000);
        const double asked = Ms(a, Now());
        if (!box) {
            ++failures;
            return;
        }
        // The clock starts anew, so the time taken to find the question is not counted as closing
        // time.
        a = Now();
        ::PostMessageW(::GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
        // If the sheet is still there after 10 s, that time is itself over the limit and counts as
        // a failure.
        gbWaitUntil([&] { return !::IsWindow(sheet); }, 10000);
        const double closed = Ms(a, Now());
        wprintf(L"Close: question shown after %.0f ms, monitor closed %.0f ms after Yes\n", asked, closed);
        if (asked > limitMs || closed > limitMs)
            ++failures;
    });
    {
        // The application has to be made and run on this thread, whose id the user thread was
        // given. The block ends its life before the join.
        CTravisoApp app(L"/monitor <" + shared.Path());
        app.InitInstance();
        app.ExitInstance();
    }
    // After the join, failures can be read without a lock, as the other thread was its only
    // writer.
    user.join();
    for (size_t i = 0; i < stations.size(); ++i) {
        // Each station gets its run time and 30 s more, 70,000 ms for a run of 40 s; one still
        // running is ended. Only then are its registry entries and temporary folder removed, so
        // that it is not still writing there.
        if (::WaitForSingleObject(stations[i].Get(), (runSeconds + 30) * 1000) != WAIT_OBJECT_0)
            ::TerminateProcess(stations[i].Get(), 99);
        gvRemoveStationRegistry(computers[i]);
        gvRemoveTree(gsGetStationTempFolder(computers[i]));
    }
    wprintf(failures ? L"result: the monitor missed a limit (refresh about once a second, repaint and Close within %u ms)\n"
                     : L"result: within the limits (refresh about once a second, repaint and Close within %u ms)\n",
            static_cast<unsigned>(limitMs));
    return failures ? 1 : 0;
}
