#pragma once
// The worker's handle on its CProgressDlg: posts the dialog's messages and
// reports cancellation. Called on the worker thread only. Every post is made
// only while the dialog's window exists; otherwise the call does nothing, and
// a text is then not even allocated.
#include <windows.h>
#include <string>

class CEvent;
class CProgressDlg;

class ProgressReporter {
public:
    ProgressReporter(CProgressDlg* dialog, CEvent* cancelEvent) noexcept : m_cancelEvent(cancelEvent), m_dialog(dialog) {}

    // True once the cancel event has been seen set (never waits); stays true.
    bool mbIsCancelled();
    void mvSetTotal(UINT total);
    void mvStartStep(UINT overallIndex, const std::wstring& taskText, const std::wstring& overallText, UINT stepCount);
    // mvStartStep with the overall text "Overall progress:".
    void mvStartStepDefault(UINT overallIndex, const std::wstring& taskText, UINT stepCount);
    // A non-empty text also becomes the overall text. A position without text
    // that would not move the task bar is not posted, and the dialog shows the
    // latest position when it comes to it: a post per file of a large
    // selection would flood the dialog's queue, which then lags far behind.
    void mvSetPosition(UINT position, const std::wstring& text = std::wstring());
    void mvFinish(bool result);
    // The dialog's window while it exists, as owner of what the worker shows;
    // null without a dialog or once it is gone.
    HWND mhGetDialogWindow() const;

    // Whether the task bar (per mille of the step count) shows next otherwise
    // than last.
    static bool mbMovesTaskBar(UINT last, UINT next, UINT stepCount) noexcept;

private:
    void mvPostText(UINT message, const std::wstring& text);

    CEvent* m_cancelEvent;
    CProgressDlg* m_dialog;
    bool m_cancelled = false;
    UINT m_stepCount = 0;
    UINT m_step = 1;               // the current step's number, from 1 (0 is no step)
    UINT m_lastPosition = 0;       // the last position posted in this step
    bool m_positionPosted = false;  // one was posted since the step started
};

// What every worker body does first and last: COM on its thread and the tool's
// string file as the default for translated texts, undone in reverse order.
class ProgressWorkerScope {
public:
    ProgressWorkerScope();
    ~ProgressWorkerScope();
    ProgressWorkerScope(const ProgressWorkerScope&) = delete;
    ProgressWorkerScope& operator=(const ProgressWorkerScope&) = delete;

private:
    HRESULT m_hrCom;
};
