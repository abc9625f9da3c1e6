/*
 * Runs CProgressDlg with scripted workers and compares what its bars, texts and buttons show with
 * what DoModal returns. DoModal runs on the test's own thread; the worker lambda runs on another
 * and reports through ProgressReporter, whose reports reach the dialog as posted messages. A
 * worker therefore reads a control only after a wait has shown that its report was handled. Some
 * cancel tests add a third thread that plays the user and finds the dialog by its title. Plain
 * variables filled by these threads are read only after the dialog or the thread has ended.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "GuiTestUtil.h"
#include "Screenshot.h"
#include "progress/ProgressDlg.h"
#include "progress/ProgressDlgMessage.h"
#include "progress/ProgressReporter.h"
#include "progress/RunResource.h"

namespace {

constexpr UINT kFastTimerMs = 10;

int BarPos(HWND dlg, int id)
{
    // Sent from the worker's thread, so the call returns only once the UI thread has answered it.
    // The bars run from 0 to 1000.
    return static_cast<int>(::SendMessageW(::GetDlgItem(dlg, id), PBM_GETPOS, 0, 0));
}

std::wstring ItemText(HWND dlg, int id)
{
    return gsWindowText(::GetDlgItem(dlg, id));
}

// The cancel question: a message box owned by the progress dialog.
HWND WaitForQuestion(DWORD uiThread, HWND dlg)
{
    // The owner is checked as well, so a different window of the thread is not taken for the
    // question.
    return ghWaitThreadDialog(uiThread, [dlg](HWND w) { return w != dlg && ::GetWindow(w, GW_OWNER) == dlg; });
}

// Posts the command a click on the button would give, so the caller does not wait while the box
// closes.
void Answer(HWND box, int id)
{
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Reports position with a marker text; once the dialog shows the marker,
// everything posted before it has been handled.
void PositionAndSync(ProgressReporter* r, HWND dlg, UINT position, const std::wstring& marker)
{
    // The marker must differ from the text already shown, or the wait ends before this report is
    // handled.
    r->mvSetPosition(position, marker);
    ASSERT_TRUE(gbWaitUntil([&] { return ItemText(dlg, IDC_OVERALL_TEXT) == marker; }));
}

class ProgressDlgTest : public ::testing::Test {
protected:
    void SetUp() override { gvInitTestControls(); }
    // The fixture is built on the thread that later calls DoModal, so this is the thread that owns
    // the dialog and its question.
    DWORD m_uiThread = ::GetCurrentThreadId();
};

TEST(ProgressBarsFormula, TaskAndOverallValues)
{
    // The expected task values fit 1000 * (p + 0.75 * (1 - f)) / c, cut to a whole number and held
    // at 1000; the overall values put the same fraction on top of i and divide by t. With f near
    // 0, p = 3 and c = 4 the task value is 1000 * 3.75 / 4 = 937, and with i = 1 and t = 2 the
    // overall value is 1000 * 1.9375 / 2 = 968.
    struct Case { double f; UINT p, c, i, t; int task, overall; };
    const Case cases[] = {
        {1.0, 0, 4, 0, 1, 0, 0},
        {1.0, 1, 4, 0, 2, 250, 125},
        {0.0, 0, 4, 0, 1, 187, 187},       // the creep's limit: 0.75 of one position of four
        {1e-9, 3, 4, 1, 2, 937, 968},
        {1.0, 9, 4, 0, 1, 1000, 1000},     // positions past the step count stop at a full bar
        {1.0, 1, 1, 5, 2, 1000, 1000},     // an index past the total keeps the overall bar at 1000
        {1.0, 0, 0, 0, 0, 0, 0},           // no step count and no total yet: empty bars
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CProgressDlg::miTaskBarValue(k.f, k.p, k.c), k.task) << k.p << "/" << k.c;
        EXPECT_EQ(CProgressDlg::miOverallBarValue(k.f, k.p, k.c, k.i, k.t), k.overall) << k.i << "/" << k.t;
    }
}

TEST_F(ProgressDlgTest, CreepingTaskBarStopsBelowNextQuarter)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetTitle(L"Creep test");
    dlg.mvSetCreep(true);
    dlg.mvSetTimerInterval(kFastTimerMs);
    int highest = -1, overall = -1;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        r->mvSetTotal(2);
        r->mvStartStepDefault(0, L"Converting files", 4);
        HWND wnd = dlg.GetHwnd();
        // f falls by 1.02 per tick; about 300 ticks bring the bar to its limit.
        gbWaitUntil([&] {
            int v = BarPos(wnd, IDC_TASK_BAR);
            highest = std::max(highest, v);
            return v >= 187;
        }, 20000);
        ::Sleep(100);
        // Read once more after further ticks: highest would show a bar that creeps on past its
        // limit.
        highest = std::max(highest, BarPos(wnd, IDC_TASK_BAR));
        overall = BarPos(wnd, IDC_OVERALL_BAR);
        gsSaveScreenshot(wnd, L"progress-creep");
        r->mvFinish(true);
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.mbGetResult());
    EXPECT_EQ(highest, 187);
    // The creep counts in the overall bar too: 0.1875 of the first of two steps is 0.09375, shown
    // as 93.
    EXPECT_EQ(overall, 93);
}

TEST_F(ProgressDlgTest, RepeatedPositionKeepsCreepAndNewPositionSnapsBack)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetCreep(true);
    // Slower ticks than in the other tests, so that hardly any creep is added between a new
    // position and the reading of the bar. The upper limit of 510 below depends on this.
    dlg.mvSetTimerInterval(40);
    int crept = 0, afterRepeat = 0, afterNew = 0;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        HWND wnd = dlg.GetHwnd();
        r->mvSetTotal(1);
        r->mvStartStepDefault(0, L"step", 4);
        r->mvSetPosition(1);
        // Position 1 of 4 stands at 250, so a value above 260 can only come from creep.
        gbWaitUntil([&] { return (crept = BarPos(wnd, IDC_TASK_BAR)) > 260; });
        // The same position with a new text: the text has to be shown, but a bar set back to 250
        // would fail the check against crept.
        PositionAndSync(r, wnd, 1, L"File 1 of 4 again");
        afterRepeat = BarPos(wnd, IDC_TASK_BAR);
        PositionAndSync(r, wnd, 2, L"File 2 of 4");
        afterNew = BarPos(wnd, IDC_TASK_BAR);
        r->mvFinish(true);
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_GT(crept, 260);
    EXPECT_GE(afterRepeat, crept);
    EXPECT_GE(afterNew, 500);
    EXPECT_LT(afterNew, 510);  // back at the position, at most a tick or two of creep
}

TEST_F(ProgressDlgTest, WithoutCreepBarsFollowPositionsAndTexts)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetTimerInterval(kFastTimerMs);
    int task = -1, overall = -1, pastEnd = -1;
    std::wstring taskText, overallText;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        HWND wnd = dlg.GetHwnd();
        r->mvSetTotal(4);
        r->mvStartStep(1, L"Checking out files", L"Batch 2 of 4", 10);
        // The step's texts arrive as posted messages, so they are waited for before being read.
        gbWaitUntil([&] { return ItemText(wnd, IDC_OVERALL_TEXT) == L"Batch 2 of 4"; });
        overallText = ItemText(wnd, IDC_OVERALL_TEXT);
        PositionAndSync(r, wnd, 5, L"File 5 of 10");
        task = BarPos(wnd, IDC_TASK_BAR);
        overall = BarPos(wnd, IDC_OVERALL_BAR);
        taskText = ItemText(wnd, IDC_TASK_TEXT);
        gsSaveScreenshot(wnd, L"progress-texts");
        // Step 7 lies beyond the total of 4, and the overall bar has to stop at its end.
        r->mvStartStepDefault(7, L"Past the end", 1);
        r->mvSetPosition(1, L"done");
        gbWaitUntil([&] { return ItemText(wnd, IDC_OVERALL_TEXT) == L"done"; });
        pastEnd = BarPos(wnd, IDC_OVERALL_BAR);
        r->mvFinish(false);
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // mvFinish(false) still closes the dialog with IDOK; whether the work succeeded is told by
    // mbGetResult alone.
    EXPECT_FALSE(dlg.mbGetResult());
    EXPECT_EQ(task, 500);
    EXPECT_EQ(overall, 375);  // (1 + 0.5) of 4 steps
    EXPECT_EQ(overallText, L"Batch 2 of 4");
    EXPECT_EQ(taskText, L"Checking out files");
    EXPECT_EQ(pastEnd, 1000);
}

TEST(ProgressReporterPositions, OnlyPositionsThatMoveTheTaskBarArePosted)
{
    // A position counts as a move when its whole per mille changes: of 100000, position 99 is
    // still 0 and 100 is 1. Positions past the count are held at 1000, so 4 to 9 of 4 is no move.
    struct Case { UINT last, next, count; bool moves; };
    const Case cases[] = {
        {0, 1, 4, true},
        {3, 4, 4, true},            // the full bar
        {4, 9, 4, false},           // past the end the bar stays full
        {0, 99, 100000, false},     // below one per mille of a large step
        {99, 100, 100000, true},
        {100, 100, 100000, false},  // the same position again
        {500, 100, 100000, true},   // going back
        {0, 7, 0, false},           // no step count: the bar shows nothing
    };
    for (const Case& k : cases)
        EXPECT_EQ(ProgressReporter::mbMovesTaskBar(k.last, k.next, k.count), k.moves)
            << k.last << "->" << k.next << "/" << k.count;
}

TEST_F(ProgressDlgTest, PositionOfEveryFileOfALargeStepEndsOnAFullBar)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetTimerInterval(kFastTimerMs);
    // One per mille of the bar is 200 files here. A message for each file could overrun the 10000
    // posted messages a Windows queue holds by default, and lost ones would leave the bar short.
    constexpr UINT kFiles = 200000;
    int middle = -1, end = -1;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        HWND wnd = dlg.GetHwnd();
        r->mvSetTotal(1);
        r->mvStartStepDefault(0, L"Reading files", kFiles);
        for (UINT i = 1; i <= kFiles / 2; ++i)
            r->mvSetPosition(i);
        // This position was just reported and does not move the bar, so the report gets through
        // because of its text.
        PositionAndSync(r, wnd, kFiles / 2, L"half");
        middle = BarPos(wnd, IDC_TASK_BAR);
        for (UINT i = kFiles / 2 + 1; i <= kFiles; ++i)
            r->mvSetPosition(i);
        PositionAndSync(r, wnd, kFiles, L"all");
        end = BarPos(wnd, IDC_TASK_BAR);
        r->mvFinish(true);
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(middle, 500);
    EXPECT_EQ(end, 1000);
}

// Holds the UI thread in a window procedure of its own until released, and
// counts there the position messages that wait in the dialog's queue.
struct UiHold {
    // Both events are manual-reset: once set they stay set, so it does not matter which thread
    // gets to its wait first.
    HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND dialog = nullptr;
    // Stays -1 if HoldUiProc never ran, which the test can tell from a count of 0.
    int queuedPositions = -1;
    ~UiHold()
    {
        ::CloseHandle(held);
        ::CloseHandle(release);
    }
};
// HoldUiProc has no parameter for the test's data and finds it here. The test sets the pointer
// before it posts WM_APP and clears it only after the window is destroyed.
UiHold* g_uiHold = nullptr;

// Runs on the UI thread, called from the dialog's own message loop, because the test creates the
// window on that thread. While it waits, none of the dialog's posted messages are handled and the
// worker's reports pile up.
LRESULT CALLBACK HoldUiProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_APP)
        return ::DefWindowProcW(wnd, msg, wParam, lParam);
    ::SetEvent(g_uiHold->held);
    ::WaitForSingleObject(g_uiHold->release, 20000);
    std::vector<MSG> queued;
    MSG m;
    // Messages have to be taken out to be counted, as a peek that leaves them would find the same
    // one again. They are then posted back in the same order, since the dialog must still receive
    // them.
    while (::PeekMessageW(&m, g_uiHold->dialog, SetPosition, SetPosition, PM_REMOVE))
        queued.push_back(m);
    g_uiHold->queuedPositions = static_cast<int>(queued.size());
    for (const MSG& q : queued)
        ::PostMessageW(q.hwnd, q.message, q.wParam, q.lParam);
    return 0;
}

// A dialog that cannot keep up with its worker has one position message
// waiting, not one per reported position, and then shows the latest.
TEST_F(ProgressDlgTest, ABusyDialogHasOnePositionWaitingAndShowsTheLatest)
{
    UiHold hold;
    g_uiHold = &hold;
    WNDCLASSW cls = {};
    cls.lpfnWndProc = HoldUiProc;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TrvProgressHoldUi";
    ::RegisterClassW(&cls);
    HWND holder = ::CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    cls.hInstance, nullptr);
    ASSERT_NE(holder, nullptr);
    CProgressDlg dlg(nullptr);
    dlg.mvSetTimerInterval(kFastTimerMs);
    int end = -1;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        HWND wnd = dlg.GetHwnd();
        r->mvSetTotal(1);
        r->mvStartStepDefault(0, L"Reading files", 1000);
        // Makes sure that no earlier position message is still waiting when the UI thread is held,
        // as it would be counted too.
        PositionAndSync(r, wnd, 0, L"start");
        hold.dialog = wnd;
        ::PostMessageW(holder, WM_APP, 0, 0);
        // Until the UI thread is known to be held, it could handle some of the positions and spoil
        // the count. The release below is set even if this wait fails, so the UI thread is not
        // left waiting.
        if (::WaitForSingleObject(hold.held, 20000) == WAIT_OBJECT_0) {
            // With 1000 positions in the step each one moves the bar by one per mille, so none is
            // dropped for not moving it. A count of 1 therefore shows that a waiting message
            // stands in for the later ones.
            for (UINT i = 1; i <= 1000; ++i)
                r->mvSetPosition(i);
        }
        ::SetEvent(hold.release);
        PositionAndSync(r, wnd, 1000, L"all");
        end = BarPos(wnd, IDC_TASK_BAR);
        r->mvFinish(true);
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ::DestroyWindow(holder);
    g_uiHold = nullptr;
    EXPECT_EQ(hold.queuedPositions, 1);
    EXPECT_EQ(end, 1000);
}

TEST_F(ProgressDlgTest, WorkerEndingWithoutFinishGivesCancel)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetTimerInterval(kFastTimerMs);
    // Ends without mvFinish; the dialog has to notice that the worker is gone, or it would stay
    // open for good.
    dlg.mvSetWorker([](ProgressReporter* r) -> UINT {
        r->mvStartStepDefault(0, L"nothing", 1);
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(dlg.mbGetResult());
}

TEST_F(ProgressDlgTest, FinishPostedJustBeforeTheWorkerEndsStillCounts)
{
    // The finish message and the end of the thread race each other, and the dialog must not take
    // the end for a cancel. Twenty rounds with the shortest timer give a wrong order more chances
    // to show.
    for (int round = 0; round < 20; ++round) {
        CProgressDlg dlg(nullptr);
        dlg.mvSetTimerInterval(USER_TIMER_MINIMUM);
        dlg.mvSetWorker([](ProgressReporter* r) -> UINT {
            r->mvFinish(true);
            return 0;
        });
        ASSERT_EQ(dlg.DoModal(), IDOK) << round;
        ASSERT_TRUE(dlg.mbGetResult());
    }
}

TEST_F(ProgressDlgTest, CancelAnsweredNoLeavesTheWorkerRunning)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetTitle(L"Cancel No");
    dlg.mvSetTimerInterval(kFastTimerMs);
    // Used by more than one thread while they run, hence atomic; the plain variables below are
    // read by the test after DoModal and join.
    std::atomic<int> loops{0};
    std::atomic<bool> release{false};
    std::atomic<bool> sawCancel{false};
    int duringQuestion = 0;
    bool questionShown = false;
    std::wstring buttonAfterNo;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        while (!release) {
            if (r->mbIsCancelled())
                sawCancel = true;
            ++loops;
            ::Sleep(1);
        }
        r->mvFinish(true);
        return 0;
    });
    std::thread user([&] {
        HWND wnd = ghWaitThreadDialog(m_uiThread, [](HWND w) { return gsWindowText(w) == L"Cancel No"; });
        if (wnd) {
            ::PostMessageW(::GetDlgItem(wnd, IDCANCEL), BM_CLICK, 0, 0);
            HWND box = WaitForQuestion(m_uiThread, wnd);
            questionShown = box != nullptr;
            if (box) {
                gsSaveScreenshot(box, L"progress-cancel-question");
                int before = loops;
                gbWaitUntil([&] { return loops > before + 20; }, 5000);
                duringQuestion = loops - before;
                Answer(box, IDNO);
                // The caption is read only after the box has gone, so that it shows the state
                // after the answer.
                gbWaitUntil([&] { return !::IsWindow(box); });
            }
            buttonAfterNo = gsWindowText(::GetDlgItem(wnd, IDCANCEL));
        }
        // Set even when no dialog or question was found: the worker loops until then, and DoModal
        // would not return.
        release = true;
    });
    INT_PTR result = dlg.DoModal();
    user.join();
    EXPECT_TRUE(questionShown);
    EXPECT_GT(duringQuestion, 20);  // the worker was not suspended while the question was open
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(dlg.mbGetResult());
    EXPECT_FALSE(sawCancel);
    EXPECT_EQ(buttonAfterNo, L"Cancel");
}

TEST_F(ProgressDlgTest, CancelAnsweredYesShowsCancellingUntilTheWorkerStops)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetTitle(L"Cancel Yes");
    dlg.mvSetTimerInterval(kFastTimerMs);
    std::wstring caption;
    bool enabled = true;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        HWND wnd = dlg.GetHwnd();
        // Becomes true only once the question has been answered with Yes; the click on Cancel
        // alone does not end this loop.
        while (!r->mbIsCancelled())
            ::Sleep(1);
        EXPECT_TRUE(r->mbIsCancelled());  // sticky
        // Sent to the UI thread while it waits for this worker: answered only
        // because that wait keeps handling messages.
        caption = gsWindowText(::GetDlgItem(wnd, IDCANCEL));
        enabled = ::IsWindowEnabled(::GetDlgItem(wnd, IDCANCEL)) != FALSE;
        gsSaveScreenshot(wnd, L"progress-cancelling");
        ::Sleep(50);
        r->mvFinish(true);  // too late: the end was decided by the cancel
        return 0;
    });
    std::thread user([&] {
        HWND wnd = ghWaitThreadDialog(m_uiThread, [](HWND w) { return gsWindowText(w) == L"Cancel Yes"; });
        if (!wnd)
            return;
        ::PostMessageW(::GetDlgItem(wnd, IDCANCEL), BM_CLICK, 0, 0);
        if (HWND box = WaitForQuestion(m_uiThread, wnd))
            Answer(box, IDYES);
    });
    INT_PTR result = dlg.DoModal();
    user.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(caption, L"Cancelling...");
    EXPECT_FALSE(enabled);
    // The late mvFinish(true) is still stored as the result; only the code returned by DoModal was
    // settled by the cancel. Callers have to look at both.
    EXPECT_TRUE(dlg.mbGetResult());
}

TEST_F(ProgressDlgTest, FinishWhileTheQuestionIsOpenDecidesTheEnd)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetTitle(L"Finish under question");
    dlg.mvSetTimerInterval(kFastTimerMs);
    std::atomic<bool> finishNow{false};
    std::atomic<bool> workerDone{false};
    bool cancelSeen = false;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        while (!finishNow)
            ::Sleep(1);
        r->mvFinish(true);
        ::Sleep(50);
        // Read while the question is still unanswered, since the user thread waits for workerDone
        // before it answers.
        cancelSeen = r->mbIsCancelled();
        workerDone = true;
        return 0;
    });
    std::thread user([&] {
        HWND wnd = ghWaitThreadDialog(m_uiThread, [](HWND w) { return gsWindowText(w) == L"Finish under question"; });
        HWND box = nullptr;
        if (wnd) {
            ::PostMessageW(::GetDlgItem(wnd, IDCANCEL), BM_CLICK, 0, 0);
            box = WaitForQuestion(m_uiThread, wnd);
        }
        finishNow = true;
        // Holds the answer back until the worker has finished, so the Yes comes after the finish.
        // If the box has closed by then, the posted answer goes nowhere.
        gbWaitUntil([&] { return workerDone.load(); });
        ::Sleep(50);
        if (box)
            Answer(box, IDYES);
    });
    INT_PTR result = dlg.DoModal();
    user.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(dlg.mbGetResult());
    EXPECT_FALSE(cancelSeen);
}

TEST_F(ProgressDlgTest, DisabledCancelIgnoresClicksAndEscape)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetTitle(L"No cancel");
    dlg.mvSetTimerInterval(kFastTimerMs);
    dlg.mvDisableCancel();
    // Each starts with the value that fails the checks, so a worker that never ran cannot pass the
    // test.
    bool enabled = true, cancelled = true, questionShown = true;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        HWND wnd = dlg.GetHwnd();
        enabled = ::IsWindowEnabled(::GetDlgItem(wnd, IDCANCEL)) != FALSE;
        ::PostMessageW(::GetDlgItem(wnd, IDCANCEL), BM_CLICK, 0, 0);
        ::PostMessageW(wnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        ::SendMessageW(wnd, WM_NULL, 0, 0);
        ::Sleep(100);
        // The posted IDCANCEL command reaches the dialog without the button, as Escape does, so
        // disabling the button is not enough and the dialog itself has to refuse it. Another
        // dialog on the UI thread at this point would be the question.
        questionShown = ghFindThreadDialog(m_uiThread, [wnd](HWND w) { return w != wnd; }) != nullptr;
        cancelled = r->mbIsCancelled();
        r->mvFinish(true);
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(questionShown);
    EXPECT_FALSE(cancelled);
}

TEST_F(ProgressDlgTest, PostsAfterTheDialogIsGoneDoNothing)
{
    CProgressDlg dlg(nullptr);
    dlg.mvSetTimerInterval(kFastTimerMs);
    std::atomic<bool> ended{false};
    std::atomic<bool> workerDone{false};
    // ownerAfter starts as a non-null dummy, so the null expected at the end must have come from
    // the reporter.
    HWND ownerWhileOpen = nullptr, ownerAfter = reinterpret_cast<HWND>(1), dialogWindow = nullptr;
    dlg.mvSetWorker([&](ProgressReporter* r) -> UINT {
        dialogWindow = dlg.GetHwnd();
        ownerWhileOpen = r->mhGetDialogWindow();
        r->mvFinish(true);
        // The flag is set only after DoModal has returned, so the reports that follow find the
        // dialog closed.
        gbWaitUntil([&] { return ended.load(); });
        ownerAfter = r->mhGetDialogWindow();
        // The window no longer exists: nothing is posted and nothing leaks.
        r->mvStartStep(1, L"late", L"late", 2);
        r->mvSetPosition(1, L"late");
        r->mvFinish(false);
        workerDone = true;
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ended = true;
    EXPECT_TRUE(dlg.mbGetResult());
    // The worker uses this test's local variables by reference, so the test must not return before
    // the worker is done with them.
    ASSERT_TRUE(gbWaitUntil([&] { return workerDone.load(); }));
    EXPECT_NE(dialogWindow, nullptr);
    EXPECT_EQ(ownerWhileOpen, dialogWindow);  // what the worker shows is owned by the dialog
    EXPECT_EQ(ownerAfter, nullptr);
    // A reporter made without a window has no dialog to name either.
    EXPECT_EQ(ProgressReporter(nullptr, nullptr).mhGetDialogWindow(), nullptr);
}

}  // namespace
