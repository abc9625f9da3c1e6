#pragma once
// Modal dialog that owns the worker thread of one long operation and shows its
// progress on two bars (overall and current task). The worker reports through
// its ProgressReporter by posted messages only and never touches a window.
// Between position reports the task bar may creep forward by itself.
// Ends with IDOK when the worker posted Finish, IDCANCEL when the user cancelled
// or the worker ended without Finish; the first of these decides.
#include <windows.h>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include "Lexara.h"
#include "ui/Controls.h"
#include "ui/Dialog.h"

class CEvent;
class CWaitCursor;
class CWorkerThread;
class ProgressReporter;

// The worker body; runs on the dialog's worker thread. Its return value is the
// thread's exit code; the operation's result goes through ProgressReporter::mvFinish.
using ProgressWorkerFn = std::function<UINT(ProgressReporter*)>;

class CProgressDlg : public CDialog, public StrWnd {
public:
    static constexpr UINT_PTR kTimerId = 11001;
    static constexpr UINT kDefaultTimerMs = 500;

    explicit CProgressDlg(HWND parent);
    ~CProgressDlg() override;

    void mvSetTitle(const std::wstring& title) { m_sTitle = title; }
    void mvSetWorker(ProgressWorkerFn worker) { m_worker = std::move(worker); }
    void mvSetCreep(bool creep) noexcept { m_bCreep = creep; }
    // Keeps the Cancel button disabled for the whole run.
    void mvDisableCancel() noexcept { m_bCancelDisabled = true; }
    // The worker's result, from its Finish message; false without one.
    bool mbGetResult() const noexcept { return m_bResult; }
    // Period of the creep and worker-alive timer (tests shorten it).
    void mvSetTimerInterval(UINT milliseconds) noexcept { m_timerMs = milliseconds; }

    // Task bar and overall bar values (0..1000) for factor f, position p, step
    // count c, overall index i and total t.
    static int miTaskBarValue(double f, UINT p, UINT c);
    static int miOverallBarValue(double f, UINT p, UINT c, UINT i, UINT t);

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {}
    void OnTimer(UINT_PTR id) override;
    bool OnSetCursor(HWND over, UINT hitTest, UINT message) override;
    void OnDestroy() override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    friend class ProgressReporter;
    // Worker side: posts msg while the window exists. With text, a BSTR copy of
    // it goes in wParam and is freed again when the post fails.
    bool mbPostFromWorker(UINT msg, WPARAM wParam, LPARAM lParam, const std::wstring* text);
    // Worker side: the window while it takes posts, else null.
    HWND mhGetPostTarget();
    // Worker side: makes position the latest of step (numbered from 1 by the
    // reporter) and posts SetPosition unless one for that step still waits in
    // the queue; the dialog shows the latest position when it gets there, so a
    // dialog slower than its worker skips positions instead of lagging behind.
    bool mbPostPosition(UINT step, UINT position);
    // UI side: the latest position of step, false when a later step's took
    // its place (a message of that step follows).
    bool mbTakePosition(UINT step, UINT& position);

    void mvRedrawBars();
    void mvFinish(bool result);
    // Takes the result of a Finish the worker posted that still waits in the
    // queue (posted just before the worker ended); false when there is none.
    bool mbTakeQueuedResult();
    // Ends the dialog with code unless an earlier event decided the end.
    void mvEndOnce(INT_PTR code);

    bool m_bCreep = false;
    bool m_bInTimer = false;
    bool m_bResult = false;
    bool m_bCancelDisabled = false;
    double m_dFactor = 1.0;
    UINT m_uTaskPos = 0;
    UINT m_uOverallTotal = 0;
    UINT m_uOverallIndex = 0;
    UINT m_uStepCount = 0;
    ProgressWorkerFn m_worker;
    std::wstring m_sTitle;
    std::wstring m_sCancelQuestion;
    std::unique_ptr<ProgressReporter> m_reporter;
    std::unique_ptr<CEvent> m_cancelEvent;
    std::unique_ptr<CWorkerThread> m_thread;
    CProgressBar m_overallBar;
    CProgressBar m_taskBar;
    std::unique_ptr<CWaitCursor> m_waitCursor;

    UINT m_timerMs = kDefaultTimerMs;
    bool m_bEndDecided = false;
    bool m_bAsking = false;   // the cancel question is open
    std::mutex m_postLock;     // guards m_postTarget against the worker's posts
    HWND m_postTarget = nullptr;
    std::atomic<unsigned long long> m_latestPosition{0};  // step << 32 | position
    std::atomic<UINT> m_queuedStep{0};  // the step whose SetPosition waits in the queue, 0 none
};
