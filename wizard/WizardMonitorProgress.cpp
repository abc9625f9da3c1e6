/*
 * Shows the upgrade runs of one folder as a live list. OnInitDialog builds the list and the rows,
 * then starts giMonitorPollThread, which keeps at most one pipe request open per row. A reply that
 * changes its row sets m_listNeedsUpdate, and the next pass writes the list through mvUpdateList.
 * Stopping clears m_polling, wakes the poller and waits for the thread while pumping messages,
 * since the thread's list writes are sent to the waiting UI thread and a plain wait could
 * deadlock.
 */
#include "WizardMonitorProgress.h"
#include "DPIHelper.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "progress/ProgressPipePoller.h"
#include "ui/MessagePump.h"
#include "util/Str.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Must stay the index of the IDS_MONITOR_COLUMN_PROGRESS entry in kColumns. mvUpdateList writes
// the other columns by literal index, 0 to 8, so a reordered table needs changes there as well.
constexpr int kProgressColumn = 3;

struct Column {
    UINT textId;
    int width;
};
constexpr Column kColumns[] = {
    {IDS_MONITOR_COLUMN_HOST, 80},      {IDS_MONITOR_COLUMN_FILE, 100},    {IDS_MONITOR_COLUMN_COMMENT, 60},
    {IDS_MONITOR_COLUMN_PROGRESS, 100}, {IDS_MONITOR_COLUMN_BATCHES, 60},  {IDS_MONITOR_COLUMN_FILES, 60},
    {IDS_MONITOR_COLUMN_START, 60},     {IDS_MONITOR_COLUMN_ELAPSED, 60},  {IDS_MONITOR_COLUMN_STATUS, 60},
};

#ifndef LVS_EX_HEADERINALLVIEWS
#define LVS_EX_HEADERINALLVIEWS 0x02000000
#endif

// The template with every "pVal" replaced by the percent.
std::wstring OverallText(std::wstring text, int percent)
{
    const std::wstring value = gsFormat(L"%d", percent);
    // The search goes on behind the inserted digits: with 40 percent, "pVal done" becomes "40
    // done" and the next search starts at index 2.
    for (size_t at = text.find(L"pVal"); at != std::wstring::npos; at = text.find(L"pVal", at + value.size()))
        text.replace(at, 4, value);
    return text;
}

std::wstring Ratio(std::uint32_t done, std::uint32_t total)
{
    return gsFormat(L"%d/%d", static_cast<int>(done), static_cast<int>(total));
}

}  // namespace

CWizardMonitorProgress::CWizardMonitorProgress() : CWizardPage(IDD_WIZARD_MONITOR_PROGRESS, IDS_TITLE_MONITOR) {}

CWizardMonitorProgress::~CWizardMonitorProgress()
{
    // The windows are gone by now: what the thread still sends fails at once.
    m_polling = false;
    if (m_poller)
        m_poller->mvWake();
    // The join has to happen in this body: the members are destroyed right after it, and the
    // thread uses m_rows and m_poller until it ends.
    m_pollThread.Join();
}

BOOL CWizardMonitorProgress::OnInitDialog()
{
    mvInitPage();
    CUpgradeWizard& wizard = Wizard();
    m_overallTemplate = gsWizardText(IDS_MONITOR_OVERALL);
    m_statusTexts = {{UpgradeRunState::NotStarted, gsWizardText(IDS_MONITOR_NOT_STARTED)},
                     {UpgradeRunState::Finished, gsWizardText(IDS_MONITOR_FINISHED)},
                     {UpgradeRunState::InProcess, gsWizardText(IDS_MONITOR_IN_PROCESS)},
                     {UpgradeRunState::Paused, gsWizardText(IDS_MONITOR_PAUSED)}};

    m_list.Subclass(GetDlgItem(IDC_MONITOR_LIST).GetHwnd());
    const CListView list = m_list.List();
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERINALLVIEWS,
                          LVS_EX_FULLROWSELECT | LVS_EX_HEADERINALLVIEWS);
    m_list.SetProgressColumn(kProgressColumn);
    CDPIHelper* dpi = CDPIHelper::get();
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        list.InsertColumn(i, gsWizardText(kColumns[i].textId), dpi ? dpi->scaleX(kColumns[i].width) : kColumns[i].width);

    // The coordinator follows its own set, unless a folder was chosen.
    if (wizard.m_monitorFolder.empty() && wizard.m_manager && wizard.m_manager->mbIsCoordinator() &&
        !wizard.m_workInstructionPath.empty())
        wizard.m_monitorFolder = WorkInstructionFile::msGetFolder(wizard.m_workInstructionPath);
    // Read before the thread starts and not resized afterwards, so the thread can hold references
    // into the vector, and poller slot i stays tied to row i.
    m_rows = gvReadMonitorRows(wizard.m_monitorFolder);

    m_overallBar.Attach(GetDlgItem(IDC_MONITOR_OVERALL_BAR).GetHwnd());
    m_overallBar.SetRange(0, 100);
    m_poller = std::make_unique<ProgressPipePoller>(kRequestTimeoutMs);
    // Makes the first pass write the list before any station has replied.
    m_listNeedsUpdate = true;
    // Set before Start, otherwise the new thread could find it false and end at once. It is taken
    // back when the thread cannot be started.
    m_polling = true;
    if (!m_pollThread.Start([this] { return giMonitorPollThread(); }))
        m_polling = false;
    return TRUE;
}

bool CWizardMonitorProgress::OnSetActive()
{
    CUpgradeWizard& wizard = Wizard();
    wizard.GetButton(CPropertySheet::kBackId).ShowWindow(SW_HIDE);
    wizard.GetButton(CPropertySheet::kNextId).ShowWindow(SW_HIDE);
    wizard.mvSetQuitText(gsWizardText(IDS_MONITOR_QUIT_QUESTION));
    wizard.mvSetCancelText(gsWizardText(IDS_CLOSE));
    return true;
}

bool CWizardMonitorProgress::OnQueryCancel()
{
    // A Close taken while an earlier one waits for the polling thread (the
    // wait serves the thread's messages) leaves the closing to that one.
    if (m_closing)
        return false;
    if (!mbSharedQueryCancel())
        return false;
    m_closing = true;
    mvStopPolling();
    return true;
}

LRESULT CWizardMonitorProgress::OnWizardBack()
{
    return IDD_WIZARD_MONITOR;
}

void CWizardMonitorProgress::OnDestroy()
{
    // Covers a page destroyed without a confirmed Close; after one, the thread has already been
    // waited for. It comes before Unsubclass because the thread writes through m_list.
    mvStopPolling();
    m_list.Unsubclass();
}

void CWizardMonitorProgress::mvStopPolling()
{
    m_polling = false;
    if (m_poller)
        m_poller->mvWake();
    // The thread's last list update sends to this thread's windows.
    if (m_pollThread.IsStarted())
        gdwWaitPumping(m_pollThread.GetHandle());
}

DWORD CWizardMonitorProgress::giMonitorPollThread()
{
    try {
        while (m_polling) {
            if (m_listNeedsUpdate) {
                mvUpdateList();
                // Clearing the flag after the write loses no change: once the thread runs, only
                // the collect callback below sets it, on this same thread.
                m_listNeedsUpdate = false;
            }
            for (std::size_t i = 0; i < m_rows.size() && m_polling; ++i) {
                MonitorRow& row = m_rows[i];
                // Repeated on each pass, so a row with no pipe name gets its first request as soon
                // as the name is there. The pending check keeps a row from having two requests
                // open.
                gvRefreshMonitorHost(row);
                if (!row.pipeName.empty() && !m_poller->mbIsPending(i))
                    m_poller->mbStart(i, row.pipeName);
            }
            if (!m_polling)
                break;
            // A row asks again as soon as its reply is in: the station's
            // reply delay paces it.
            m_poller->mvCollect(kPassPauseMs, [this](std::size_t slot, const ProgressSnapshot* snapshot) {
                MonitorRow& row = m_rows[slot];
                if (snapshot && gbApplyMonitorSnapshot(row, *snapshot, giMonitorNow()))
                    m_listNeedsUpdate = true;
                // A null snapshot is not followed by a new request here. The loop above asks that
                // row again, after refreshing its host, once the slot is no longer pending.
                if (snapshot && m_polling)
                    m_poller->mbStart(slot, row.pipeName);
            });
        }
    } catch (...) {
        // Only a failure to make the poller's wait objects lands here: the
        // list stays as it was.
        return 1;
    }
    return 0;
}

void CWizardMonitorProgress::mvUpdateList()
{
    const CListView list = m_list.List();
    bool written = false;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        MonitorRow& row = m_rows[i];
        if (!row.changed)
            continue;
        row.changed = false;
        written = true;
        const int index = static_cast<int>(i);
        // List items are appended in row order. With m_listedRows at 2, row 2 is inserted and the
        // count becomes 3, while row 1 only has its texts set.
        const bool added = index >= m_listedRows;
        const bool started = row.status != UpgradeRunState::NotStarted;
        if (added) {
            list.InsertItem(index, gsGetMonitorHostText(row));
            m_listedRows = index + 1;
        } else {
            list.SetItemText(index, 0, gsGetMonitorHostText(row));
        }
        // A row that has not started gets these columns once, when it is added. Later updates
        // touch only its host and status until it starts.
        if (started || added) {
            list.SetItemText(index, 1, row.fileName);
            list.SetItemText(index, 2, row.comment);
            list.SetItemText(index, kProgressColumn, gsFormat(L"%d", giGetMonitorPercent(row)));
            list.SetItemText(index, 4, Ratio(row.processedBatches, row.totalBatches));
            list.SetItemText(index, 5, Ratio(row.processedFiles, row.totalFiles));
            list.SetItemText(index, 6, row.startTimeText);
            list.SetItemText(index, 7, row.elapsedTimeText);
        }
        auto text = m_statusTexts.find(row.status);
        const std::wstring status = text == m_statusTexts.end() ? std::wstring() : text->second;
        // Comparing first leaves the cell alone when its text is already right. A status missing
        // from m_statusTexts counts as empty text.
        if (list.GetItemText(index, 8) != status)
            list.SetItemText(index, 8, status);
    }
    if (!written)
        return;
    const int overall = giGetMonitorOverallPercent(m_rows);
    GetDlgItem(IDC_MONITOR_OVERALL_TEXT).SetWindowText(OverallText(m_overallTemplate, overall));
    m_overallBar.SetPos(overall);
}
