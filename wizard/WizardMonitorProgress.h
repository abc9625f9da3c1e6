#pragma once
// The monitor road's progress page: one row per work instruction file of the
// monitor folder, kept current by one polling thread that asks each working
// station's progress pipe for its snapshot (all of them at once) and writes
// the changed rows into the list through the controls' messages. After
// OnInitDialog only the polling thread touches the rows; the page does not go
// before the thread has ended.
#include <windows.h>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "ListCtrlEx.h"
#include "WizardPage.h"
#include "progress/MonitorRows.h"
#include "ui/Controls.h"
#include "ui/WorkerThread.h"

class ProgressPipePoller;

class CWizardMonitorProgress : public CWizardPage {
public:
    // Longest wait for one station's reply.
    static constexpr DWORD kRequestTimeoutMs = 5000;
    // The polling thread's pause between passes (replies are taken meanwhile).
    static constexpr DWORD kPassPauseMs = 300;

    CWizardMonitorProgress();
    ~CWizardMonitorProgress() override;

    // The polling thread's handle; null before it started.
    HANDLE mhGetPollThread() const noexcept { return m_pollThread.GetHandle(); }

protected:
    // Builds the list and the rows, starts the polling thread.
    BOOL OnInitDialog() override;
    // Back and Next hidden, the monitor's quit text, Cancel reads "Close".
    bool OnSetActive() override;
    // The quit question; on Yes polling stops and the thread is waited for
    // while this thread keeps serving the thread's messages.
    bool OnQueryCancel() override;
    LRESULT OnWizardBack() override;
    void OnDestroy() override;

private:
    DWORD giMonitorPollThread();
    // Writes the changed rows into the list, then the overall label and bar.
    void mvUpdateList();
    void mvStopPolling();

    CListCtrlEx m_list;
    CWorkerThread m_pollThread;
    CProgressBar m_overallBar;
    std::wstring m_overallTemplate;
    std::vector<MonitorRow> m_rows;  // fixed once the thread runs
    std::map<UpgradeRunState, std::wstring> m_statusTexts;
    bool m_listNeedsUpdate = false;  // polling thread
    std::atomic<bool> m_polling{false};
    bool m_closing = false;  // a Close was confirmed (UI thread)
    int m_listedRows = 0;  // rows in the list so far (polling thread)
    std::unique_ptr<ProgressPipePoller> m_poller;
};
