/*
 * Shows the task buttons and turns the selected one into the dialog id of the page to open next.
 * Activation preselects a task from the page just left and the remembered file, and later clicks
 * replace that choice. Both routes look up the task table and store the result in m_nextPage,
 * which Next reads to set the wizard's shared state.
 */
#include "WizardWelcome.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "ui/Controls.h"
#include "wif/WorkInstructionFile.h"

namespace {

struct Task {
    int button;
    int pageNumber;
};
constexpr Task kTasks[] = {
    {IDC_TASK_COORDINATOR, 2},  // Version page
    {IDC_TASK_AGENT, 10},       // agent page
    {IDC_TASK_RESTART, 12},     // Continue page
    {IDC_TASK_MONITOR, 13},     // Monitor page
};

}  // namespace

CWizardWelcome::CWizardWelcome()
    : CWizardPage(IDD_WIZARD_WELCOME, IDS_TITLE_WELCOME), m_nextPage(IDD_WIZARD_VERSION)
{
}

// Setting a check from code sends no BN_CLICKED, so m_nextPage must be updated here too.
// IDC_TASK_AGENT, for example, clears the other buttons and selects the dialog of page 10.
void CWizardWelcome::mvChooseTask(int buttonId)
{
    for (const Task& task : kTasks) {
        CButton(GetDlgItem(task.button).GetHwnd()).SetCheck(task.button == buttonId);
        if (task.button == buttonId)
            m_nextPage = static_cast<UINT>(CUpgradeWizard::miGetPageDialogId(task.pageNumber));
    }
}

bool CWizardWelcome::OnSetActive()
{
    Wizard().SetWizardButtons(PSWIZB_NEXT);
    const CPropertyPage* left = Wizard().GetPageLeft();
    const UINT leftId = left ? left->GetTemplateId() : 0;

    std::wstring path;
    const bool remembered = WorkInstructionFile::mbGetRememberedPath(path) && !path.empty();
    if (remembered)
        m_rememberedFile = path;
    GetDlgItem(IDC_TASK_RESTART).EnableWindow(remembered);

    // With no page left, a remembered file preselects restart, otherwise coordinator. Coming back
    // from a page not tested here keeps the earlier choice.
    if ((!left && remembered) || leftId == IDD_WIZARD_CONTINUE)
        mvChooseTask(IDC_TASK_RESTART);
    else if (!left)
        mvChooseTask(IDC_TASK_COORDINATOR);
    else if (leftId == IDD_WIZARD_SLAVE)
        mvChooseTask(IDC_TASK_AGENT);
    else if (leftId == IDD_WIZARD_MONITOR)
        mvChooseTask(IDC_TASK_MONITOR);
    return true;
}

bool CWizardWelcome::OnCommand(int id, int notifyCode, HWND)
{
    if (notifyCode != BN_CLICKED)
        return false;
    for (const Task& task : kTasks)
        if (task.button == id) {
            m_nextPage = static_cast<UINT>(CUpgradeWizard::miGetPageDialogId(task.pageNumber));
            return true;
        }
    return false;
}

LRESULT CWizardWelcome::OnWizardNext()
{
    CUpgradeWizard& wizard = Wizard();
    // Clearing the path stops an earlier restart choice from carrying over into a different task.
    if (m_nextPage == IDD_WIZARD_CONTINUE)
        wizard.m_workInstructionPath = m_rememberedFile;
    else
        wizard.m_workInstructionPath.clear();
    // Those tasks detect the CAD build after their own login.
    if (m_nextPage == IDD_WIZARD_CONTINUE || m_nextPage == IDD_WIZARD_SLAVE)
        wizard.m_cadBuildDetected = false;
    // A dialog id returned from Next makes the property sheet jump there instead of to the
    // adjacent page.
    return m_nextPage;
}
