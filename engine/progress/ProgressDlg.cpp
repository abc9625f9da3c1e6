/*
 * Shows a progress dialog while a worker thread does the job, and turns the worker's reports into
 * two bars and two texts. Reports arrive as posted messages that OnMessage applies on the UI
 * thread; m_postLock guards the target window, and two atomics carry the newest position. A timer
 * lets the bars creep between reports and notices that the worker has ended. A Finish message, a
 * tick after the worker's end or a confirmed cancel can close the dialog, and m_bEndDecided lets
 * just the first of them do so.
 */
#include "ProgressDlg.h"
#include <oleauto.h>
#include <algorithm>
#include "ProgressDlgMessage.h"
#include "ProgressReporter.h"
#include "RunResource.h"
#include "ui/Event.h"
#include "ui/MessagePump.h"
#include "ui/WaitCursor.h"
#include "ui/WorkerThread.h"

CProgressDlg::CProgressDlg(HWND parent)
    : CDialog(IDD_PROGRESS, parent),
      m_sCancelQuestion(TSS_internal(102, L"TS", nullptr,
                                     L"When you cancel the upgrade, tool processes the current file. \n"
                                     L"You can upgrade remaining files by running the tool again. \n\n"
                                     L"Are you sure you want to cancel the upgrade?"))
{
}

// The thread is joined first (it uses the reporter and the event), then the rest goes.
CProgressDlg::~CProgressDlg()
{
    m_thread.reset();
}

int CProgressDlg::miTaskBarValue(double f, UINT p, UINT c)
{
    if (c == 0)
        return 0;
    // As f falls from 1 towards 0, the bar creeps over at most three quarters of the next unit.
    // With p = 2 and c = 4, f = 1 gives 500 and f = 0.5 gives (0.375 + 2) / 4, so 593.
    double s = std::min(1.0, ((1.0 - f) * 0.75 + p) / c);
    return static_cast<int>(std::max(0.0, s) * 1000.0);
}

int CProgressDlg::miOverallBarValue(double f, UINT p, UINT c, UINT i, UINT t)
{
    if (t == 0)
        return 0;
    double s = c == 0 ? 0.0 : std::min(1.0, ((1.0 - f) * 0.75 + p) / c);
    // The current step adds its own fraction to the i steps before it: i = 1, t = 4 and s = 0.5
    // give 375.
    double o = std::min(1.0, (i + std::max(0.0, s)) / t);
    return static_cast<int>(o * 1000.0);
}

BOOL CProgressDlg::OnInitDialog()
{
    mbInitStrWnd(m_hWnd, L"Progress", false);
    if (!m_sTitle.empty())
        SetWindowText(m_sTitle);
    if (m_bCancelDisabled)
        GetDlgItem(IDCANCEL).EnableWindow(false);
    m_cancelEvent = std::make_unique<CEvent>(true, false);
    m_overallBar.Attach(GetDlgItem(IDC_OVERALL_BAR).GetHwnd());
    m_taskBar.Attach(GetDlgItem(IDC_TASK_BAR).GetHwnd());
    m_overallBar.SetRange(0, 1000);
    m_taskBar.SetRange(0, 1000);
    m_waitCursor = std::make_unique<CWaitCursor>();
    m_reporter = std::make_unique<ProgressReporter>(this, m_cancelEvent.get());
    {
        // The target must be set before the thread starts, or the worker's first posts would be
        // refused.
        std::lock_guard<std::mutex> g(m_postLock);
        m_postTarget = m_hWnd;
    }
    m_thread = std::make_unique<CWorkerThread>();
    ProgressReporter* reporter = m_reporter.get();
    // Without a worker function the thread returns at once, no Finish is posted, and a timer tick
    // closes the dialog with IDCANCEL.
    m_thread->Start([this, reporter]() -> DWORD { return m_worker ? m_worker(reporter) : 0; });
    SetTimer(kTimerId, m_timerMs);
    return TRUE;
}

bool CProgressDlg::mbPostFromWorker(UINT msg, WPARAM wParam, LPARAM lParam, const std::wstring* text)
{
    // Held across the post, so OnDestroy cannot clear the target between the check and the post.
    std::lock_guard<std::mutex> g(m_postLock);
    if (!m_postTarget || !::IsWindow(m_postTarget))
        return false;
    if (text) {
        // The string travels in wParam, replacing the caller's value. Once posted it belongs to
        // the message, and whoever takes that message frees it; a failed post leaves it to be
        // freed here.
        BSTR b = ::SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
        if (!b)
            return false;
        if (!::PostMessageW(m_postTarget, msg, reinterpret_cast<WPARAM>(b), lParam)) {
            ::SysFreeString(b);
            return false;
        }
        return true;
    }
    return ::PostMessageW(m_postTarget, msg, wParam, lParam) != FALSE;
}

bool CProgressDlg::mbPostPosition(UINT step, UINT position)
{
    // Step 2 at position 7 is stored as 0x200000007. Storing comes before the queue test: a
    // message already waiting then picks up this value, so at most the newest position is drawn.
    // Step 0 cannot be used, since 0 marks that nothing is queued.
    m_latestPosition.store(static_cast<unsigned long long>(step) << 32 | position);
    if (m_queuedStep.exchange(step) == step)
        return true;
    if (mbPostFromWorker(SetPosition, step, 0, nullptr))
        return true;
    UINT queued = step;
    // Without this, later positions of the step would wait for a message that was never posted.
    m_queuedStep.compare_exchange_strong(queued, 0);
    return false;
}

bool CProgressDlg::mbTakePosition(UINT step, UINT& position)
{
    UINT queued = step;
    // The mark is cleared before the load. In the opposite order, a position stored in between
    // would find the mark still set, post nothing and stay undrawn.
    m_queuedStep.compare_exchange_strong(queued, 0);
    const unsigned long long latest = m_latestPosition.load();
    // The worker has moved on to another step, so this message is stale.
    if (static_cast<UINT>(latest >> 32) != step)
        return false;
    position = static_cast<UINT>(latest);
    return true;
}

HWND CProgressDlg::mhGetPostTarget()
{
    std::lock_guard<std::mutex> g(m_postLock);
    return m_postTarget && ::IsWindow(m_postTarget) ? m_postTarget : nullptr;
}

void CProgressDlg::mvRedrawBars()
{
    m_taskBar.SetPos(miTaskBarValue(m_dFactor, m_uTaskPos, m_uStepCount));
    m_overallBar.SetPos(miOverallBarValue(m_dFactor, m_uTaskPos, m_uStepCount, m_uOverallIndex, m_uOverallTotal));
}

void CProgressDlg::mvEndOnce(INT_PTR code)
{
    // OnTimer relies on this: its IDCANCEL call does nothing after an IDOK one.
    if (m_bEndDecided)
        return;
    m_bEndDecided = true;
    EndDialog(code);
}

void CProgressDlg::mvFinish(bool result)
{
    m_bResult = result;
    mvEndOnce(IDOK);
}

bool CProgressDlg::mbTakeQueuedResult()
{
    MSG finish;
    if (!::PeekMessageW(&finish, m_hWnd, Finish, Finish, PM_REMOVE))
        return false;
    m_bResult = finish.wParam != 0;
    return true;
}

bool CProgressDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (msg) {
    case SetTotal:
        m_uOverallTotal = static_cast<UINT>(wParam);
        return true;
    case StartStep:
        m_uStepCount = static_cast<UINT>(wParam);
        m_uOverallIndex = static_cast<UINT>(lParam);
        m_uTaskPos = 0;
        mvRedrawBars();
        m_dFactor = 1.0;
        if (m_waitCursor)
            m_waitCursor->Restore();
        return true;
    case SetPosition: {
        UINT pos = 0;
        if (!mbTakePosition(static_cast<UINT>(wParam), pos))
            return true;
        // A real advance ends the creep, and the bar goes on from the reported position.
        if (!m_bInTimer && pos != m_uTaskPos)
            m_dFactor = 1.0;
        m_uTaskPos = pos;
        mvRedrawBars();
        if (m_waitCursor)
            m_waitCursor->Restore();
        return true;
    }
    case Finish:
        mvFinish(wParam != 0);
        return true;
    case SetTaskText:
    case SetOverallText: {
        BSTR b = reinterpret_cast<BSTR>(wParam);
        GetDlgItem(msg == SetTaskText ? IDC_TASK_TEXT : IDC_OVERALL_TEXT).SetWindowText(b ? b : L"");
        ::SysFreeString(b);
        return true;
    }
    default:
        return CDialog::OnMessage(msg, wParam, lParam, result);
    }
}

void CProgressDlg::OnTimer(UINT_PTR id)
{
    if (id != kTimerId)
        return;
    if (m_bCreep) {
        // About 35 ticks halve the factor. It stays above 0, so the creep never completes a unit.
        m_dFactor /= 1.02;
        m_bInTimer = true;
        mvRedrawBars();
        m_bInTimer = false;
    } else {
        m_dFactor = 1.0;
    }
    if (m_thread && m_thread->IsRunning())
        return;
    // The worker may have posted Finish just before it ended, with the message still waiting; its
    // result must win over the IDCANCEL below.
    if (mbTakeQueuedResult())
        mvEndOnce(IDOK);
    mvEndOnce(IDCANCEL);
}

// The question is asked while the worker goes on to its next check point; it is
// never suspended, so it cannot be stopped holding a lock the UI thread needs.
// After Yes the wait for the worker keeps handling messages, so a worker that
// sends to a window of this thread, or shows a box owned by it, still ends.
void CProgressDlg::OnCancel()
{
    CWindow cancel = GetDlgItem(IDCANCEL);
    // The message box runs its own message loop, so a second cancel can arrive while the question
    // is open.
    if (m_bEndDecided || m_bAsking || !cancel.IsWindowEnabled())
        return;
    std::wstring caption = GetWindowText();
    m_bAsking = true;
    int answer = ::MessageBoxW(m_hWnd, m_sCancelQuestion.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION);
    m_bAsking = false;
    // The worker may have finished while the question was open; that end stands.
    if (answer != IDYES || m_bEndDecided || !cancel.IsWindowEnabled())
        return;
    // Set before the pumping wait, so a Finish handled there records its result but does not end
    // the dialog.
    m_bEndDecided = true;
    cancel.EnableWindow(false);
    cancel.SetWindowText(TSS_internal(221, L"TS", nullptr, L"Cancelling..."));
    m_cancelEvent->SetEvent();
    if (m_thread && m_thread->IsStarted())
        gdwWaitPumping(m_thread->GetHandle());
    // The wait ends with the thread, before a Finish it posted last is
    // handled: its result still counts; the end stays the cancel's.
    mbTakeQueuedResult();
    EndDialog(IDCANCEL);
}

bool CProgressDlg::OnSetCursor(HWND, UINT, UINT)
{
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return true;
}

void CProgressDlg::OnDestroy()
{
    KillTimer(kTimerId);
    {
        // The target is cleared before the queue is emptied, so no text can be posted after the
        // loop below.
        std::lock_guard<std::mutex> g(m_postLock);
        m_postTarget = nullptr;
    }
    // Texts posted but never shown are freed here.
    MSG msg;
    // The filter takes the whole range between the two ids and frees each wParam as a string, so
    // no other message id may lie between them.
    while (::PeekMessageW(&msg, m_hWnd, SetTaskText, SetOverallText, PM_REMOVE))
        ::SysFreeString(reinterpret_cast<BSTR>(msg.wParam));
    m_waitCursor.reset();
}
