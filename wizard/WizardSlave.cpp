/*
 * Keeps a folder's file names in step with a field the user can edit at any moment, then turns the
 * chosen name into a locked, loaded file. Edits of the field list the folder on a detached thread,
 * while activation and a failed lock list it directly. Both ways raise the mailbox's generation
 * first, so that slower, older results are dropped. Threads touch only the mailbox and their own
 * copies; controls and the kept paths belong to the user-interface thread. A finished thread posts
 * kRefreshDone, whose handler takes the names and fills the list.
 */
#include "WizardSlave.h"
#include <shlwapi.h>
#include <mutex>
#include <thread>
#include "UpgradeWizard.h"
#include "WizardLoadedFile.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "ui/FilePicker.h"
#include "ui/WaitCursor.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Posted by a refresh thread when its names are in the mailbox; wParam: its generation.
constexpr UINT kRefreshDone = WM_APP + 1;

CWizardSlave::FileLister& grTestLister()
{
    static CWizardSlave::FileLister lister;
    return lister;
}

// Returns a copy, so a thread already listing keeps its lister when a test sets another one.
CWizardSlave::FileLister goLister()
{
    if (grTestLister())
        return grTestLister();
    return [](const std::wstring& folder, std::vector<std::wstring>& names) {
        return WorkInstructionFile::miListFiles(folder, names, true);
    };
}

// Ignores case but not spelling: "C:\Jobs" equals "c:\jobs", while "C:\Jobs\" counts as another
// folder.
bool gbSameFolder(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

// Where the latest refresh thread leaves its names. A newer refresh (or the
// page's end) raises the generation, so an older thread's names are dropped
// and it posts nothing: the user-interface thread never waits for a thread.
struct CWizardSlave::RefreshMailbox {
    std::mutex lock;
    HWND page = nullptr;                // null once the page is gone
    unsigned long long generation = 0;  // of the latest refresh
    bool ready = false;                 // names holds that refresh's result
    std::wstring folder;
    std::vector<std::wstring> names;
};

void CWizardSlave::mvSetFileLister(FileLister lister)
{
    grTestLister() = std::move(lister);
}

CWizardSlave::CWizardSlave()
    : CWizardPage(IDD_WIZARD_SLAVE, IDS_TITLE_SLAVE), m_mailbox(std::make_shared<RefreshMailbox>())
{
}

// Repeats the work of OnDestroy for a page deleted without that call; running it twice only raises
// the generation once more.
CWizardSlave::~CWizardSlave()
{
    OnDestroy();
}

void CWizardSlave::OnDestroy()
{
    std::lock_guard<std::mutex> hold(m_mailbox->lock);
    m_mailbox->page = nullptr;
    ++m_mailbox->generation;
}

BOOL CWizardSlave::OnInitDialog()
{
    mvInitPage();
    m_folderField.Attach(GetDlgItem(IDC_SLAVE_FOLDER).GetHwnd());
    m_fileList.Attach(GetDlgItem(IDC_SLAVE_FILE_LIST).GetHwnd());
    mbEnableAutoComplete(m_folderField.GetHwnd(), SHACF_FILESYS_DIRS);
    std::lock_guard<std::mutex> hold(m_mailbox->lock);
    // From here on threads can post to the page; while the handle is null they drop their names.
    m_mailbox->page = m_hWnd;
    return TRUE;
}

bool CWizardSlave::OnSetActive()
{
    CUpgradeWizard& wizard = Wizard();
    wizard.SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    // Back from the summary: the file chosen before is given up.
    if (!wizard.m_workInstructionPath.empty() && WorkInstructionFile::mbUnlock(wizard.m_workInstructionPath))
        wizard.m_workInstructionPath.clear();
    mvRefreshFileList();
    return true;
}

bool CWizardSlave::mbFieldShows(const std::wstring& folder) const
{
    return gbSameFolder(m_folderField.GetWindowText(), folder);
}

// Adds to the list without emptying it, so the caller must have done that. Names of a folder the
// field has since left are ignored.
void CWizardSlave::mvFillFileList(const std::wstring& folder, const std::vector<std::wstring>& names)
{
    if (!mbFieldShows(folder))
        return;
    for (const std::wstring& name : names)
        m_fileList.AddString(name);
    if (m_fileList.GetCount() > 0) {
        m_fileList.SetCurSel(0);
        // Selecting by code sends no CBN_SELCHANGE, so the selected path has to be updated by
        // hand.
        OnFileSelChange();
    }
}

void CWizardSlave::mvRefreshFileList()
{
    {
        // Whatever a refresh thread still lists is older than this.
        std::lock_guard<std::mutex> hold(m_mailbox->lock);
        ++m_mailbox->generation;
        m_mailbox->ready = false;
    }
    m_fileList.ResetContent();
    // With the list empty there is no selection, which clears m_selectedFile; otherwise Next could
    // still see a path from the old listing.
    OnFileSelChange();
    std::vector<std::wstring> names;
    goLister()(m_folder, names);
    mvFillFileList(m_folder, names);
}

void CWizardSlave::mvStartRefresh()
{
    unsigned long long generation = 0;
    {
        std::lock_guard<std::mutex> hold(m_mailbox->lock);
        // The number is taken under the lock and travels with the thread. If one edit starts
        // refresh 5 and the next starts 6, thread 5 later finds 6 in the mailbox and leaves
        // without posting.
        generation = ++m_mailbox->generation;
        m_mailbox->ready = false;
    }
    m_fileList.ResetContent();
    OnFileSelChange();
    // The thread owns its copies and the mailbox; it ends by itself after one listing.
    std::thread([mailbox = m_mailbox, lister = goLister(), folder = m_folder, generation] {
        std::vector<std::wstring> names;
        // Lists before taking the lock, so a slow network folder does not block the page when it
        // needs the mailbox.
        lister(folder, names);
        std::lock_guard<std::mutex> hold(mailbox->lock);
        if (mailbox->generation != generation || !mailbox->page)
            return;
        mailbox->folder = folder;
        mailbox->names = std::move(names);
        mailbox->ready = true;
        ::PostMessageW(mailbox->page, kRefreshDone, static_cast<WPARAM>(generation), 0);
    }).detach();
}

void CWizardSlave::mvTakeRefreshResult(unsigned long long generation)
{
    std::wstring folder;
    std::vector<std::wstring> names;
    {
        std::lock_guard<std::mutex> hold(m_mailbox->lock);
        // A message can still be queued when a newer refresh starts, so the generation is tested
        // again here, not only in the thread.
        if (m_mailbox->generation != generation || !m_mailbox->ready)
            return;
        m_mailbox->ready = false;
        // Moves the result out so that the lock is free again before any control is touched.
        folder = std::move(m_mailbox->folder);
        names = std::move(m_mailbox->names);
    }
    mvFillFileList(folder, names);
}

void CWizardSlave::OnFolderChange()
{
    // Runs on every change of the text, so typing a path starts a listing for each intermediate
    // folder name; the generation sorts them out.
    m_folder = m_folderField.GetWindowText();
    mvStartRefresh();
}

void CWizardSlave::OnFileSelChange()
{
    const int selected = m_fileList.GetCurSel();
    if (selected < 0) {
        m_selectedFile.clear();
        return;
    }
    std::wstring folder = m_folder;
    // Drops trailing backslashes so that exactly one joins the parts: "C:\Jobs\" and "A1" give
    // "C:\Jobs\A1", and "C:\" gives "C:\A1".
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    m_selectedFile = folder + L"\\" + m_fileList.GetLBText(selected);
}

void CWizardSlave::OnBrowseFolder()
{
    // Works on a copy, so a cancelled picker leaves the kept folder as it was.
    std::wstring folder = m_folder;
    if (!gbPickFolder(m_hWnd, gsWizardText(IDS_MONITOR_PICK_FOLDER), folder))
        return;
    m_folder = folder;
    m_folderField.SetWindowText(folder);  // its change starts the refresh
}

LRESULT CWizardSlave::OnWizardNext()
{
    CWaitCursor wait;
    if (m_fileList.GetCount() <= 0) {
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_NO_AVAILABLE_FILES), MB_OK);
        return -1;
    }
    if (m_fileList.GetCurSel() < 0 || m_selectedFile.empty()) {
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_NO_FILE_SELECTED), MB_OK);
        return -1;
    }
    // One copy keeps lock, load and unlock on the same file even if m_selectedFile changes in
    // between.
    const std::wstring path = m_selectedFile;
    // Another station may have taken it since the listing (it has told the user).
    if (!WorkInstructionFile::mbLock(path)) {
        mvRefreshFileList();
        return -1;
    }
    CUpgradeWizard& wizard = Wizard();
    // The manager is replaced only once the lock is held, so losing the file to another station
    // leaves the wizard's manager alone.
    CUpgradeMgr& manager = grReplaceWithStationManager(wizard);
    // Only 1 counts as loaded; any other result gives the lock back and stays on the page.
    if (WorkInstructionFile(&manager, path).mbLoad() != 1) {
        WorkInstructionFile::mbUnlock(path);
        return -1;
    }
    // Recorded before the last step, because OnSetActive and the summary page find the lock to
    // release through this path.
    wizard.m_workInstructionPath = path;
    return gbPrepareLoadedFile(*this, path) ? 0 : -1;
}

bool CWizardSlave::OnCommand(int id, int notifyCode, HWND)
{
    if (id == IDC_SLAVE_BROWSE && notifyCode == BN_CLICKED)
        OnBrowseFolder();
    else if (id == IDC_SLAVE_FOLDER && notifyCode == EN_CHANGE)
        OnFolderChange();
    else if (id == IDC_SLAVE_FILE_LIST && notifyCode == CBN_SELCHANGE)
        OnFileSelChange();
    else
        return false;
    return true;
}

bool CWizardSlave::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg == kRefreshDone) {
        mvTakeRefreshResult(static_cast<unsigned long long>(wParam));
        result = 0;
        return true;
    }
    return CWizardPage::OnMessage(msg, wParam, lParam, result);
}
