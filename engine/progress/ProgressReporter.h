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
    // A non-empty text also becomes the overall text.
    void mvSetPosition(UINT position, const std::wstring& text = std::wstring());
    void mvFinish(bool result);
    // The dialog's window while it exists, as owner of what the worker shows;
    // null without a dialog or once it is gone.
    HWND mhGetDialogWindow() const;

private:
    void mvPostText(UINT message, const std::wstring& text);

    CEvent* m_cancelEvent;
    CProgressDlg* m_dialog;
    bool m_cancelled = false;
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
