/*
 * Mirrors the upgrade manager's settings in disabled controls, then starts the work they describe.
 * Each activation refills everything from the wizard's current manager and user list, so the page
 * keeps no copy that could go stale. Options that do not apply to the upgrade mode are hidden, and
 * the others show their state by their check mark. Next needs a manager in the wizard. Leaving
 * backwards or cancelling has to settle who releases the file's lock, which depends on how the
 * page was reached.
 */
#include "WizardSlaveSummary.h"
#include "Bstr.h"
#include "ComError.h"
#include "KorvidVault.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "ui/Controls.h"
#include "util/Text.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Every option control of the page; all of them disabled, shown as the settings say.
constexpr int kOptionIds[] = {IDC_SUMMARY_MOVE_REVISION,      IDC_SUMMARY_INCREMENT_REVISION, IDC_SUMMARY_AUTO_BOM,
                              IDC_SUMMARY_IGNORE_MISSING,     IDC_SUMMARY_FORCE_REBUILD,      IDC_SUMMARY_PROCESS_TARGET,
                              IDC_SUMMARY_NO_REVISION,        IDC_SUMMARY_OVERWRITE_ALL,      IDC_SUMMARY_OVERWRITE_LATEST,
                              IDC_SUMMARY_OVERWRITE_WITH_REVISION, IDC_SUMMARY_RELINKED,      IDC_SUMMARY_EXCLUDED,
                              IDC_SUMMARY_OVERWRITE_LATEST_WITH_REVISION, IDC_SUMMARY_NOTIFY, IDC_SUMMARY_COSMETIC_THREADS};

// The position is the upgrade mode that mvFillSummary compares with, so the order must stay: mode
// 1 shows the moved revision, mode 2 the incremented one.
constexpr int kRevisionIds[] = {IDC_SUMMARY_NO_REVISION, IDC_SUMMARY_MOVE_REVISION, IDC_SUMMARY_INCREMENT_REVISION};
constexpr int kReferenceIds[] = {IDC_SUMMARY_RELINKED, IDC_SUMMARY_EXCLUDED};
constexpr int kOverwriteIds[] = {IDC_SUMMARY_OVERWRITE_ALL, IDC_SUMMARY_OVERWRITE_LATEST,
                                 IDC_SUMMARY_OVERWRITE_WITH_REVISION, IDC_SUMMARY_OVERWRITE_LATEST_WITH_REVISION};

// Posted on activation, so that it follows the sheet's own focus change.
constexpr UINT kFocusMessage = WM_APP + 5;

constexpr int kLoginColumnWidth = 145;
constexpr int kFullNameColumnWidth = 200;

}  // namespace

CWizardSlaveSummary::CWizardSlaveSummary() : CWizardPage(IDD_WIZARD_SLAVE_SUMMARY, IDS_TITLE_SLAVE_SUMMARY) {}

BOOL CWizardSlaveSummary::OnInitDialog()
{
    mvInitPage();
    // Done once: mvShowOption changes only check mark and visibility, so the controls stay
    // disabled through every refill.
    for (int id : kOptionIds)
        GetDlgItem(id).EnableWindow(false);
    CListView users(GetDlgItem(IDC_SUMMARY_USERS).GetHwnd());
    users.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    users.InsertColumn(0, gsText(407, L"Login"), kLoginColumnWidth);
    users.InsertColumn(1, gsText(408, L"Full Name"), kFullNameColumnWidth);
    return TRUE;
}

bool CWizardSlaveSummary::OnSetActive()
{
    mbSharedSetActive();
    // Refilled on each activation, since the user may have gone back and loaded another file into
    // a new manager.
    mvFillSummary();
    PostMessage(kFocusMessage);
    return true;
}

bool CWizardSlaveSummary::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg != kFocusMessage)
        return CWizardPage::OnMessage(msg, wParam, lParam, result);
    mvFocusFirstInput();
    return true;
}

void CWizardSlaveSummary::mvFocusFirstInput()
{
    // The users list is the page's one control that takes input; with no
    // users to show, Next, which is where a page that only shows leads.
    const HWND users = GetDlgItem(IDC_SUMMARY_USERS).GetHwnd();
    if (CListView(users).GetItemCount() > 0) {
        // WM_NEXTDLGCTL lets the dialog manager move the focus and adjust the default button with
        // it, which a plain SetFocus would not do. TRUE says that the first parameter is a window
        // handle.
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(users), TRUE);
        return;
    }
    CUpgradeWizard& wizard = Wizard();
    const HWND next = wizard.GetButton(CPropertySheet::kNextId).GetHwnd();
    // Next is a child of the sheet, not of this page, so the sheet must get the message.
    wizard.SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
}

// Check mark and visibility are set independently; a hidden option may be checked without the user
// seeing it.
void CWizardSlaveSummary::mvShowOption(int id, bool shown, bool checked)
{
    CButton button(GetDlgItem(id).GetHwnd());
    button.SetCheck(checked);
    button.ShowWindow(shown ? SW_SHOW : SW_HIDE);
}

void CWizardSlaveSummary::mvFillSummary()
{
    CUpgradeWizard& wizard = Wizard();
    // With no manager the controls and the users list keep what they showed.
    if (!wizard.m_manager)
        return;
    CUpgradeMgr& manager = *wizard.m_manager;
    GetDlgItem(IDC_SUMMARY_TARGET).SetWindowText(manager.msGetTargetDisplayName());
    GetDlgItem(IDC_SUMMARY_VAULT).SetWindowText(wizard.m_vaultName);
    GetDlgItem(IDC_SUMMARY_COMMENT).SetWindowText(manager.msGetComment());
    std::wstring logFolder;
    manager.mvGetLogFolder(logFolder);
    GetDlgItem(IDC_SUMMARY_LOG_FOLDER).SetWindowText(logFolder);

    const std::int32_t mode = manager.miGetUpgradeMode();
    // The two branches show disjoint groups, and each also hides the other's, because the controls
    // may still show an earlier file's mode.
    if (manager.mbCreatesNewVersions()) {
        // Both are checked but only one is visible: with m_relinkToNewVersion true the relinked
        // option shows and the excluded one is hidden.
        mvShowOption(IDC_SUMMARY_RELINKED, manager.m_relinkToNewVersion, true);
        mvShowOption(IDC_SUMMARY_EXCLUDED, !manager.m_relinkToNewVersion, true);
        for (int id : kOverwriteIds)
            mvShowOption(id, false, false);
        // Modes 0, 1 and 2 show their own revision choice.
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kRevisionIds)); ++i)
            mvShowOption(kRevisionIds[i], i == mode, i == mode);
    } else {
        for (int id : kRevisionIds)
            mvShowOption(id, false, false);
        for (int id : kReferenceIds)
            mvShowOption(id, false, false);
        // Overwriting all versions shows that single option. Any other mode here shows the three
        // narrower ones together, each checked as its own flag says, so several can be checked at
        // once.
        const bool all = mode == static_cast<std::int32_t>(UpgradeMode::OverwriteAllVersions);
        mvShowOption(IDC_SUMMARY_OVERWRITE_ALL, all, true);
        mvShowOption(IDC_SUMMARY_OVERWRITE_LATEST, !all, manager.m_overwriteLatestVersion);
        mvShowOption(IDC_SUMMARY_OVERWRITE_WITH_REVISION, !all, manager.m_overwriteVersionWithRevision);
        mvShowOption(IDC_SUMMARY_OVERWRITE_LATEST_WITH_REVISION, !all, manager.m_overwriteLatestWithRevision);
    }
    // These apply in both branches, so they stay visible and an option that is off appears
    // unchecked.
    mvShowOption(IDC_SUMMARY_AUTO_BOM, true, manager.mbIsAutoUpdateBOM());
    mvShowOption(IDC_SUMMARY_IGNORE_MISSING, true, manager.mbIsIgnoreMissingRefs());
    mvShowOption(IDC_SUMMARY_FORCE_REBUILD, true, manager.m_forceRebuild);
    mvShowOption(IDC_SUMMARY_PROCESS_TARGET, true, manager.m_processTargetFormat);
    mvShowOption(IDC_SUMMARY_NOTIFY, true, manager.mbIsNotifyUsers());
    mvShowOption(IDC_SUMMARY_COSMETIC_THREADS, true, manager.m_upgradeCosmeticThreads);
    mvFillUsers();
}

void CWizardSlaveSummary::mvFillUsers()
{
    CListView list(GetDlgItem(IDC_SUMMARY_USERS).GetHwnd());
    // Activation can come repeatedly; without this the users would be listed again below the
    // earlier rows.
    list.DeleteAllItems();
    for (const WizardUser& user : Wizard().m_users) {
        // The list holds every user, chosen or not; entries without a vault object have no names
        // to ask for.
        if (!user.chosen || !user.user)
            continue;
        // New strings for each user, so a failed call cannot show the previous user's name.
        Bstr login, fullName;
        // A user the vault cannot describe shows empty texts.
        user.user->get_Name(login.Put());
        user.user->get_FullName(fullName.Put());
        // The second column is written to the row the insertion returned, which keeps login and
        // full name together even if the list places it elsewhere.
        const int row = list.InsertItem(list.GetItemCount(), login.Str());
        list.SetItemText(row, 1, fullName.Str());
    }
}

LRESULT CWizardSlaveSummary::OnWizardNext()
{
    CUpgradeMgr& manager = *Wizard().m_manager;
    // The batches are prepared only after the analysis succeeded; either failure keeps the page.
    if (!manager.mbAnalyzeWithProgress(m_hWnd) || !manager.mbPrepareAgentBatches())
        return -1;
    return IDD_WIZARD_FINISH;
}

LRESULT CWizardSlaveSummary::OnWizardBack()
{
    CUpgradeWizard& wizard = Wizard();
    // A restart releases the lock here. The agent's road leaves it to CWizardSlave::OnSetActive,
    // which still needs the stored path to do so.
    if (wizard.m_manager && wizard.m_manager->mbIsContinuedUpgrade()) {
        WorkInstructionFile::mbUnlock(wizard.m_workInstructionPath);
        return IDD_WIZARD_CONTINUE;
    }
    return IDD_WIZARD_SLAVE;
}

bool CWizardSlaveSummary::OnQueryCancel()
{
    // Answering no must keep the lock, since the user stays on the page with the file.
    if (!mbSharedQueryCancel())
        return false;
    WorkInstructionFile::mbUnlock(Wizard().m_workInstructionPath);
    return true;
}
