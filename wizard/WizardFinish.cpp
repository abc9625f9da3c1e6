/*
 * Drives the wizard's last page from ready to done. Activation places the sheet's buttons and, for
 * a coordinator, deletes and rewrites the work instruction files before locking the current one.
 * Continue passes through OnCommand into OnWizardFinish, which makes the checks, runs the upgrade
 * and, if nothing refuses, switches the page to exit mode, where the same method lets the sheet
 * close. m_finished marks that switch. The lock on the wizard's m_workInstructionPath is held
 * across these steps, so a new way out of the page has to decide whether to release it.
 */
#include "WizardFinish.h"
#include <algorithm>
#include <commdlg.h>
#include <richedit.h>
#include "Lexara.h"
#include "UniqueGdi.h"
#include "UniqueHandle.h"
#include "UpgradeWizard.h"
#include "WizardText.h"
#include "batching/WorkInstructionSet.h"
#include "csv/CsvFileWriterTRVT.h"
#include "progress/ShowFilesDlg.h"
#include "ui/WaitCursor.h"
#include "util/FileUtil.h"
#include "util/Str.h"
#include "util/Text.h"
#include "vault/VaultHelper.h"
#include "wif/WorkInstructionFile.h"

namespace {

constexpr int kContinueId = IDC_FINISH_CONTINUE;

RECT grWithWidth(const RECT& place, int width, int right)
{
    return RECT{right - width, place.top, right, place.bottom};
}

void gvMove(const CWindow& button, const RECT& place)
{
    ::SetWindowPos(button.GetHwnd(), nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

int giTextWidth(HWND window, const std::wstring& text)
{
    ScreenDc dc;
    if (!dc)
        return 0;
    // The window's own font is selected, as the width depends on it; font is declared after dc and
    // so is destroyed before it.
    SelectedObject font(dc.Get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(window, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

bool gbIsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, the directory bit
    // too, so it must be ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A new empty file "<temp>\<n>.txt" with the first n whose name is free; empty
// when none can be created.
std::wstring gsCreateListFile()
{
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH)
        return {};
    for (int counter = 0; counter < INT_MAX; ++counter) {
        const std::wstring name = gsFormat(L"%s%d.%s", temp, counter, L"txt");
        if (::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        // CREATE_NEW fails when the name exists, so a file that appears after the check above is
        // not overwritten; that case moves on to the next number, whereas a different error, such
        // as a folder without write access, ends the search.
        UniqueFileHandle file(
            ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file)
            return name;
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return {};
        // taken meanwhile: the next number
    }
    return {};
}

}  // namespace

CWizardFinish::CWizardFinish() : CWizardPage(IDD_WIZARD_FINISH, IDS_TITLE_FINISH), m_host(std::make_unique<FinishHost>())
{
}

void CWizardFinish::mvSetHost(std::unique_ptr<FinishHost> host)
{
    m_host = host ? std::move(host) : std::make_unique<FinishHost>();
}

CWindow CWizardFinish::SheetButton(int id) const
{
    return Wizard().GetButton(id);
}

BOOL CWizardFinish::OnInitDialog()
{
    mvInitPage();
    m_logSummary = CRichEdit(GetDlgItem(IDC_FINISH_LOG_SUMMARY).GetHwnd());
    m_statistics = CRichEdit(GetDlgItem(IDC_FINISH_STATISTICS).GetHwnd());
    m_backupNote = CStatic(GetDlgItem(IDC_FINISH_BACKUP_NOTE).GetHwnd());
    m_logSummary.SendMessage(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_BTNFACE)));
    // Without ENM_LINK the control sends no EN_LINK and clicks on the log links would not reach
    // OnNotify.
    m_logSummary.SetEventMask(ENM_LINK);

    CUpgradeWizard& wizard = Wizard();
    // Both places are read before a button moves, since mvPlaceButtons and OnWizardBack use them
    // as the home positions.
    m_nextPlace = wizard.GetChildRect(CPropertySheet::kNextId);
    m_backPlace = wizard.GetChildRect(CPropertySheet::kBackId);
    m_continuePlace = m_nextPlace;
    CWindow next = SheetButton(CPropertySheet::kNextId);
    const int nextWidth = m_nextPlace.right - m_nextPlace.left;
    const int backWidth = m_backPlace.right - m_backPlace.left;
    m_monitorPlace = m_nextPlace;
    const int monitorText = giTextWidth(next.GetHwnd(), gsWizardText(IDS_FINISH_MONITOR));
    // Monitor keeps Next's right edge and grows to the left only when its text is wider. With Next
    // at 300 to 375, Back 75 wide and a text of 100, Monitor gets 275 to 375, Continue 200 to 275
    // and Back 125 to 200.
    m_monitorPlace.left = std::min(m_nextPlace.left, m_nextPlace.right - monitorText);
    m_continuePlaceWithMonitor = grWithWidth(m_nextPlace, nextWidth, m_monitorPlace.left);
    m_backPlaceWithMonitor = grWithWidth(m_backPlace, backWidth, m_continuePlaceWithMonitor.left);
    // When the three would reach over the About button, Monitor takes the
    // width its text needs and Back and Continue share the rest.
    const RECT about = wizard.GetChildRect(IDC_ABOUT_BUTTON);
    const RECT cancel = wizard.GetChildRect(IDCANCEL);
    const int gap = std::max(4, static_cast<int>(cancel.left - m_nextPlace.right) / 2);
    const int leftmost = static_cast<int>(about.right) + gap;
    if (about.right > about.left && m_backPlaceWithMonitor.left < leftmost) {
        // Example with a gap of 6, an edge of 2, About ending at 160, Monitor at 300 to 375 and a
        // text of 40: the padding is 22, so Monitor's left edge moves to 313; leftmost is 166, the
        // share is (313 - 166) / 2 = 73, Continue gets 240 to 313 and Back 167 to 240. The max
        // lets Monitor become narrower but not wider.
        const int padding = 2 * ::GetSystemMetrics(SM_CXEDGE) + 3 * gap;
        m_monitorPlace.left = std::max(m_monitorPlace.left, m_monitorPlace.right - monitorText - padding);
        const int share = (m_monitorPlace.left - leftmost) / 2;
        m_continuePlaceWithMonitor = grWithWidth(m_nextPlace, share, m_monitorPlace.left);
        m_backPlaceWithMonitor = grWithWidth(m_backPlace, share, m_continuePlaceWithMonitor.left);
    }

    gvMove(next, m_monitorPlace);
    m_continue = CButton(wizard.CreateButton(kContinueId, gsWizardText(IDS_FINISH_CONTINUE), m_continuePlace).GetHwnd());
    m_continue.SendMessage(WM_SETFONT, SendMessage(WM_GETFONT), TRUE);
    next.ShowWindow(SW_HIDE);
    return TRUE;
}

// Next serves as the Monitor button here; without a monitor it is hidden and Continue stands in
// its place.
void CWizardFinish::mvPlaceButtons(bool monitor)
{
    CWindow next = SheetButton(CPropertySheet::kNextId);
    CWindow back = SheetButton(CPropertySheet::kBackId);
    if (monitor) {
        next.SetWindowText(gsWizardText(IDS_FINISH_MONITOR));
        gvMove(next, m_monitorPlace);
        next.ShowWindow(SW_SHOW);
        next.EnableWindow(true);
        gvMove(m_continue, m_continuePlaceWithMonitor);
        gvMove(back, m_backPlaceWithMonitor);
    } else {
        next.ShowWindow(SW_HIDE);
        gvMove(m_continue, m_continuePlace);
        gvMove(back, m_backPlace);
    }
}

bool CWizardFinish::OnSetActive()
{
    CUpgradeWizard& wizard = Wizard();
    CUpgradeMgr* manager = wizard.m_manager.get();
    if (!manager)
        return false;
    m_continue.ShowWindow(SW_SHOW);
    const bool coordinator = manager->mbIsCoordinator();
    mvPlaceButtons(coordinator && manager->m_workInstructionFileCount > 0);

    std::uint64_t size = 0;
    manager->mvGetTotalFileSize(size);
    // Whole megabytes, rounded down: 5,767,168 bytes (5.5 MB) show as 5 and anything under
    // 1,048,576 as 0.
    const int megabytes = static_cast<int>(size >> 20);
    // The backup note belongs to the overwrite modes only.
    m_backupNote.ShowWindow(manager->mbCreatesNewVersions() ? SW_HIDE : SW_SHOW);

    if (coordinator) {
        if (!mbRenewWorkInstructionSet()) {
            // The sheet goes back to the page the user came from.
            if (CPropertyPage* left = wizard.GetPageLeft())
                SetRefusalTarget(left->GetTemplateId());
            return false;
        }
        manager->mvWriteStatistics(m_statistics.GetHwnd());
        m_statistics.SetSel(0, 0);
        m_statistics.SendMessage(WM_VSCROLL, SB_TOP, 0);
    }
    const int statistics = coordinator ? SW_SHOW : SW_HIDE;
    GetDlgItem(IDC_FINISH_STATISTICS_TITLE).ShowWindow(statistics);
    m_statistics.ShowWindow(statistics);
    m_backupNote.SetWindowText(gsFormat(gsWizardText(IDS_FINISH_BACKUP_NOTE).c_str(), megabytes));
    return true;
}

bool CWizardFinish::mbRenewWorkInstructionSet()
{
    CUpgradeWizard& wizard = Wizard();
    CUpgradeMgr& manager = *wizard.m_manager;
    // A set that stations have taken up is theirs now: it is not replaced.
    const std::wstring held = gsFindHeldWorkInstructionFile(manager);
    // This check comes before the deletion: a refusal here leaves the existing files, the path and
    // our lock as they are.
    if (!held.empty()) {
        giWizardMessageBox(m_hWnd,
                           gsFormat(L"The work instruction file '%s' is already used by another workstation. The work "
                                    L"instruction files of this upgrade are not created again.",
                                    held.c_str()),
                           MB_OK | MB_ICONERROR);
        return false;
    }
    // Our own lock goes with the file it is on.
    if (!wizard.m_workInstructionPath.empty())
        WorkInstructionFile::mbUnlock(wizard.m_workInstructionPath);
    // The path is cleared along with the files, so that a failed creation leaves no name of a
    // deleted file for mvReleaseLock or a later run to act on.
    manager.mvDeleteWorkInstructionFiles();
    wizard.m_workInstructionPath.clear();
    if (!manager.mbCreateWorkInstructionFiles())
        return false;
    // No path after the creation means there is no file for this station to lock, which counts as
    // success; OnWizardFinish then skips the run.
    return wizard.m_workInstructionPath.empty() || WorkInstructionFile::mbLock(wizard.m_workInstructionPath);
}

bool CWizardFinish::mbHoldLock()
{
    const std::wstring& path = Wizard().m_workInstructionPath;
    return WorkInstructionFile::mbIsLockedHere(path) || WorkInstructionFile::mbLock(path);
}

void CWizardFinish::mvReleaseLock()
{
    const std::wstring& path = Wizard().m_workInstructionPath;
    if (!path.empty())
        WorkInstructionFile::mbUnlock(path);
}

LRESULT CWizardFinish::OnWizardBack()
{
    CUpgradeWizard& wizard = Wizard();
    CWindow next = SheetButton(CPropertySheet::kNextId);
    // Next may have served as Monitor, so it gets its place, its caption and its visibility back
    // for the other pages.
    gvMove(next, m_nextPlace);
    next.SetWindowText(TSS_internal(12324, L"Traviso", nullptr, L"Next >"));
    next.ShowWindow(SW_SHOW);
    m_continue.ShowWindow(SW_HIDE);
    CUpgradeMgr* manager = wizard.m_manager.get();
    const bool coordinator = manager && manager->mbIsCoordinator();
    const bool restart = manager && manager->mbIsContinuedUpgrade();
    // The agent's summary page leads here again with the file it loaded.
    if (coordinator || restart)
        mvReleaseLock();
    // The restart test comes first, so a continued upgrade returns to its own first page even when
    // its manager is a coordinator.
    if (restart)
        return IDD_WIZARD_CONTINUE;
    if (!coordinator)
        return IDD_WIZARD_SLAVE_SUMMARY;
    gvMove(SheetButton(CPropertySheet::kBackId), m_backPlace);
    return IDD_WIZARD_SETTINGS3;
}

LRESULT CWizardFinish::OnWizardNext()
{
    if (m_host->mbBringMonitorForward())
        return -1;
    CUpgradeWizard& wizard = Wizard();
    if (!wizard.m_manager || !wizard.m_manager->mbIsCoordinator())
        return -1;
    const std::wstring folder = WorkInstructionFile::msGetFolder(wizard.m_workInstructionPath);
    m_host->mvStartProgram(m_hWnd, L"/monitor <" + folder);
    return -1;
}

bool CWizardFinish::OnWizardFinish()
{
    CUpgradeWizard& wizard = Wizard();
    if (m_finished)
        return true;
    CUpgradeMgr* manager = wizard.m_manager.get();
    if (!manager)
        return false;
    VaultHelper vault(wizard.m_vault.Get(), nullptr, nullptr);
    if (manager->mbIsCoordinator() && manager->m_workInstructionFileCount > 0 && !vault.mbSetOverwriteFlag(0))
        return false;

    std::wstring mirror;
    if (!wizard.m_workInstructionPath.empty()) {
        // While the page stays after a refused Continue the lock stays taken;
        // whatever happened to it meanwhile, it is ours again before a run.
        if (!mbHoldLock())
            return false;
        // A refusal from here on returns without releasing the lock and with m_finished still
        // unset, so Continue can be pressed again.
        if (!m_host->mbCheckCadClosed(*manager))
            return false;
        if (!manager->mbValidateWithProgress(m_hWnd))
            return false;
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (!manager->mbRunUpgrade(m_hWnd, &mirror)) {
            manager->mbCloseCadApp(false);
            return false;
        }
        // Reached only when mbRunUpgrade returned true; releasing earlier would let another
        // station take the file while it is being worked on.
        mvReleaseLock();
        vault.mbClearLocalCache();
    }
    mvEnterExitMode(mirror);
    // The sheet stays open even after a run, so that the summary can be read; m_finished is set by
    // now and the next call returns true. With no work instruction path the run is skipped and the
    // summary starts with an empty log text.
    return false;
}

void CWizardFinish::mvEnterExitMode(const std::wstring& mirror)
{
    CUpgradeWizard& wizard = Wizard();
    CUpgradeMgr& manager = *wizard.m_manager;
    wizard.mvSetExitMode(gsWizardText(IDS_FINISH_EXIT));
    for (int id : {IDC_FINISH_VIEW_FILES, IDC_FINISH_BACKUP_NOTE, IDC_FINISH_STATISTICS_TITLE, IDC_FINISH_STATISTICS})
        GetDlgItem(id).ShowWindow(SW_HIDE);
    m_continue.ShowWindow(SW_HIDE);

    // The switch is read under the log's own key when there is a CSV log, else under a default
    // one; only the value 1 adds the CSV link below.
    const DWORD csvText = gdwReadCsvLogSwitch(manager.m_csvLog ? manager.m_csvLog->moGetSwitchKey() : CsvLogSwitchKey(),
                                              L"CsvTxtFileSave");
    // SetWindowText replaces the whole text, so it has to come before mvAddLink appends, and
    // m_links is emptied with it to match.
    m_logSummary.SetWindowText(mirror + L"\r\n");
    m_links.clear();
    if (manager.mbIsDistributed()) {
        manager.mbResolveVaultPath();
        std::wstring folder;
        manager.mvGetLogFolder(folder);
        mvAddLink(folder, true);
    } else {
        mvAddLink(manager.msGetLogFilePath(), false);
        if (csvText == 1) {
            gvAppendRichText(m_logSummary.GetHwnd(), L"\r\n");
            mvAddLink(manager.msGetCsvLogPath(), false);
        }
    }
    GetDlgItem(IDC_FINISH_TEXT).SetWindowText(gsWizardText(IDS_FINISH_SUMMARY));
    // The run's summary and the links stand at the end.
    m_logSummary.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    m_logSummary.ShowWindow(SW_SHOWNA);
    // Set last: from now on OnWizardFinish lets the sheet close.
    m_finished = true;
}

void CWizardFinish::mvAddLink(const std::wstring& text, bool folder)
{
    if (text.empty())
        return;
    gvAppendRichText(m_logSummary.GetHwnd(), text);
    FINDTEXTEXW find{};
    find.chrg = {0, -1};
    find.lpstrText = text.c_str();
    // The appended text is looked up to learn its character positions; when it is not found it
    // stays plain and gets no entry in m_links, so there is nothing to open.
    const LRESULT start = m_logSummary.SendMessage(EM_FINDTEXTEXW, FR_DOWN, reinterpret_cast<LPARAM>(&find));
    if (start < 0)
        return;
    m_logSummary.SetSel(find.chrgText.cpMin, find.chrgText.cpMax);
    CHARFORMAT2W format{};
    format.dwMask = CFM_LINK;
    format.dwEffects = CFE_LINK;
    m_logSummary.SetSelectionCharFormat(format);
    // What is appended after it is no link.
    GETTEXTLENGTHEX length{GTL_DEFAULT, 1200};
    const LONG end = static_cast<LONG>(m_logSummary.SendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0));
    // With CFM_LINK in the mask and no effect bits the format turns the link attribute off at the
    // insertion point.
    m_logSummary.SetSel(end, end);
    format.dwEffects = 0;
    m_logSummary.SetSelectionCharFormat(format);
    m_logSummary.SetSel(0, 0);
    m_links.push_back({text, folder});
}

void CWizardFinish::OnLinkNotify(const ENLINK& link)
{
    // EN_LINK also arrives for mouse moves and the button release; acting on the press alone opens
    // the target once per click.
    if (link.msg != WM_LBUTTONDOWN)
        return;
    std::wstring text = m_logSummary.GetTextRange(link.chrg.cpMin, link.chrg.cpMax);
    // A range may take in the line break after the link.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    for (const Link& known : m_links) {
        if (known.text != text)
            continue;
        // Only what the page put there, and only as what it is: a log file
        // that exists, the log folder as a folder.
        INT_PTR result = 0;
        if (known.folder ? gbIsFolder(text) : gbFileExists(text))
            result = known.folder ? m_host->miOpenFolder(m_hWnd, text) : m_host->miOpenFile(m_hWnd, text);
        else
            result = ERROR_FILE_NOT_FOUND;
        // Results above 32 mean success, as with ShellExecute. ERROR_FILE_NOT_FOUND is 2, so a
        // target that has vanished gets the same message as a failed open.
        if (result <= 32)
            giWizardMessageBox(m_hWnd,
                               gsFormat(gsWizardText(IDS_FINISH_OPEN_FAILED).c_str(), text.c_str(),
                                        static_cast<int>(result)),
                               MB_OK);
        return;
    }
}

void CWizardFinish::OnViewFiles()
{
    CWaitCursor wait;
    CUpgradeMgr* manager = Wizard().m_manager.get();
    if (!manager)
        return;
    std::wstring listing;
    // The listing is shown in a dialog when the manager can supply it as text; otherwise it goes
    // through a temporary file, whose name is kept so that later clicks write to the same one.
    if (manager->mbGetBatchListText(listing)) {
        CShowFilesDlg dialog(false, gsText(26, L"View files to convert"), gsWizardText(IDS_FINISH_VIEW_FILES_MESSAGE),
                             listing, m_hWnd);
        dialog.DoModal();
        return;
    }
    if (m_listFilePath.empty())
        m_listFilePath = gsCreateListFile();
    // Written anew at every click: the lots may have changed since the last one.
    if (!m_listFilePath.empty())
        manager->mhWriteBatchList(m_listFilePath);
    const INT_PTR result = m_host->miShowListFile(m_hWnd, m_listFilePath);
    if (result <= 32)
        giWizardMessageBox(m_hWnd,
                           gsFormat(gsWizardText(IDS_FINISH_OPEN_FAILED).c_str(), m_listFilePath.c_str(),
                                    static_cast<int>(result)),
                           MB_OK);
}

bool CWizardFinish::OnQueryCancel()
{
    if (!mbSharedQueryCancel())
        return false;
    // After a run OnWizardFinish has given the lock back already.
    if (!m_finished)
        mvReleaseLock();
    return true;
}

bool CWizardFinish::OnCommand(int id, int notifyCode, HWND)
{
    if (notifyCode != BN_CLICKED)
        return false;
    // OnContinue drops the result of OnWizardFinish, as false only means that the page stays.
    if (id == kContinueId) {
        OnContinue();
        return true;
    }
    if (id == IDC_FINISH_VIEW_FILES) {
        OnViewFiles();
        return true;
    }
    return false;
}

bool CWizardFinish::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id != IDC_FINISH_LOG_SUMMARY || header->code != EN_LINK)
        return false;
    OnLinkNotify(*reinterpret_cast<ENLINK*>(header));
    result = 0;
    return true;
}
