#pragma once
// The dialog dismisser of the CAD automation: one thread for the manager's
// life that, while running, walks the top-level windows once per interval and
// answers the CAD application's own dialogs: Enter for a dialog titled
// "Vortan", "VORTAN" or "Vortapp"; a cancel command (IDCANCEL) for the system's
// common dialog and "Dangling Detail Items". Only windows of processes the
// owner's filter accepts (the CAD process) are touched.
#include <windows.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <UniqueHandle.h>

class CDialogDismisser {
public:
    // True for the process ids whose windows may be answered; called on the
    // dismisser's thread.
    using ProcessFilter = std::function<bool(DWORD pid)>;
    CDialogDismisser(DWORD intervalMs, ProcessFilter filter);
    ~CDialogDismisser();  // stops and joins the thread
    CDialogDismisser(const CDialogDismisser&) = delete;
    CDialogDismisser& operator=(const CDialogDismisser&) = delete;

    // The title of the system's common dialog to cancel.
    void mvStart(const std::wstring& commonDialogTitle);
    void mvStop();
    bool mbIsRunning() const noexcept { return m_running; }
    void mvSetInterval(DWORD ms) noexcept { m_intervalMs = ms; }
    // One walk over the top-level windows; the number of windows answered.
    int miWalkOnce();

private:
    void mvRun();

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::atomic<DWORD> m_intervalMs;
    ProcessFilter m_filter;
    std::mutex m_titleLock;
    std::wstring m_commonDialogTitle;
    UniqueHandle m_wake;
    std::thread m_thread;
};
