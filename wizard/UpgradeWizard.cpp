/*
 * Prepares the sheet around the wizard pages and serves the requests that the pages make of it.
 * mvAddPages sets up the icon cache, the pages and the header before the sheet runs, and
 * OnInitDialog adds what needs a window: the About button and the quit and Cancel texts. OnCommand
 * passes clicks on buttons that a page placed on the sheet back to that page. mvRefreshUsers and
 * mvReadUserName read from the vault into the inherited state, where the pages find the results.
 */
#include "UpgradeWizard.h"
#include <algorithm>
#include "AboutDlg.h"
#include "DPIHelper.h"
#include "Bstr.h"
#include "IconCache.h"
#include "IconLibrary.h"
#include "KorvidVault.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "analysis/AnalysisUi.h"
#include "vault/VaultHelper.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Dialog ids by page number; page number 0 names no page.
constexpr int kPageDialogIds[] = {0,
                                  IDD_WIZARD_WELCOME,
                                  IDD_WIZARD_VERSION,
                                  IDD_WIZARD_VAULT,
                                  IDD_WIZARD_SEARCH,
                                  IDD_WIZARD_FILES,
                                  IDD_WIZARD_SETTINGS1,
                                  IDD_WIZARD_SETTINGS2,
                                  IDD_WIZARD_SETTINGS3,
                                  IDD_WIZARD_FINISH,
                                  IDD_WIZARD_SLAVE,
                                  IDD_WIZARD_SLAVE_SUMMARY,
                                  IDD_WIZARD_CONTINUE,
                                  IDD_WIZARD_MONITOR,
                                  IDD_WIZARD_MONITOR_PROGRESS};

using HtmlHelpFn = HWND(WINAPI*)(HWND caller, const wchar_t* file, UINT command, DWORD_PTR data);
constexpr UINT kHelpDisplayTopic = 0;  // HH_DISPLAY_TOPIC

}  // namespace

CUpgradeWizard::CUpgradeWizard(const std::wstring& caption, HWND parent, UINT startPage)
    : CPropertySheet(caption, parent, startPage)
{
    m_searchCriteria.workflowStateId = -1;
    for (VariableCriterion& variable : m_searchCriteria.variables)
        variable.variableId = -1;
}

CUpgradeWizard::~CUpgradeWizard()
{
    // The icon source goes before the cache it draws on, and the manager is released while the
    // database is still open; the close comes last.
    gvSetFileIconSource(nullptr);
    m_iconCache.reset();
    m_manager.reset();
    if (m_database && m_database->mbIsOpen(nullptr))
        m_database->mvClose(false);
}

// Both bounds are checked against the table, so 14 gives the monitor progress page, while 0, 15
// and negative numbers give 0.
int CUpgradeWizard::miGetPageDialogId(int pageNumber) noexcept
{
    return pageNumber > 0 && pageNumber < static_cast<int>(std::size(kPageDialogIds)) ? kPageDialogIds[pageNumber] : 0;
}

void CUpgradeWizard::mvAddPages(bool verbose)
{
    m_verbose = verbose;
    m_iconCache = std::make_shared<IconCache>();
    // The records of the search results take their icons from the wizard's cache.
    gvSetFileIconSource([cache = std::weak_ptr<IconCache>(m_iconCache)](const std::wstring& path) {
        // The weak pointer keeps the source from prolonging the cache's life; once the cache is
        // gone, a path gets icon 0.
        const std::shared_ptr<IconCache> icons = cache.lock();
        return icons ? icons->miGetFileIcon(0, path, 0) : 0;
    });
    // The order fixes the page indexes: m_monitor comes out at 13 and m_monitorProgress at 14,
    // which kMonitorIndex and kMonitorProgressIndex rely on. A page inserted earlier shifts both.
    for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{
             &m_welcome, &m_version, &m_vaultPage, &m_search, &m_files, &m_versionSettings, &m_settings1, &m_settings2,
             &m_settings3, &m_finish, &m_slave, &m_slaveSummary, &m_continue, &m_monitor, &m_monitorProgress})
        AddPage(*page);
    SetWizard97(IDB_WIZARD_HEADER);
    SetHasHelp(true);
    SetResourceModule(::GetModuleHandleW(nullptr));
    SetIcon(ghLoadVaultIconByName(L"PNG_TRVT", e_korvidSmallSystemIcon));
    m_computerName = WorkInstructionFile::msGetComputerName();
}

void CUpgradeWizard::OnInitDialog()
{
    // The About button: Cancel's size and height, as far from the sheet's left
    // edge as Help lies from Cancel.
    const RECT cancel = GetChildRect(IDCANCEL);
    const RECT help = GetChildRect(kHelpId);
    const int width = cancel.right - cancel.left;
    // With Cancel at 300 to 375 and Help at 382 to 457, the width is 75 and left is 457 - 375 - 75
    // = 7, the gap between the two. This holds while Help is as wide as Cancel.
    const int left = help.right - cancel.right - width;
    RECT place = {left, cancel.top, left + width, cancel.bottom};
    m_aboutButton = CreateButton(IDC_ABOUT_BUTTON, gsWizardText(IDS_ABOUT), place);

    // A text given to mvSetQuitText before the window exists is overwritten here.
    m_quitQuestion = gsWizardText(IDS_QUIT_QUESTION);
    mbInitStrWnd(m_hWnd, L"Traviso", true);
    // The start page is chosen before the sheet opens, so the active index already tells a monitor
    // run. A run that starts on the Monitor page instead keeps the ordinary texts.
    if (GetActiveIndex() == static_cast<int>(kMonitorProgressIndex)) {
        m_quitQuestion = gsWizardText(IDS_MONITOR_QUIT_QUESTION);
        mvSetCancelText(gsWizardText(IDS_CLOSE));
    }
}

bool CUpgradeWizard::OnCommand(int id, int notifyCode, HWND control)
{
    if (id == IDC_ABOUT_BUTTON) {
        if (notifyCode == BN_CLICKED)
            OnAbout();
        // Other notifications of the About button end here too, so the active page does not see
        // them.
        return true;
    }
    // A button that a page put on the sheet: the command goes on to the page.
    switch (id) {
    case IDOK:
    case IDCANCEL:
    case kHelpId:
    case kBackId:
    case kNextId:
    case kFinishId:
        return false;
    default:
        break;
    }
    CPropertyPage* page = GetActivePage();
    // Only a direct child of the sheet is passed on; a command without a control handle, as from a
    // menu or accelerator, is not.
    if (!page || !control || ::GetParent(control) != m_hWnd)
        return false;
    // The page receives the same id, code and handle as if the button were its own child.
    page->SendMessage(WM_COMMAND, MAKEWPARAM(id, notifyCode), reinterpret_cast<LPARAM>(control));
    return true;
}

void CUpgradeWizard::OnAbout()
{
    CAboutDlg about(m_hWnd);
    about.DoModal();
}

void CUpgradeWizard::HtmlHelpW()
{
    // The lookup runs once, on the first call. A failure is remembered as null, and later calls
    // then do nothing; the library stays loaded because the function pointer is kept.
    static HtmlHelpFn help = [] {
        HMODULE library = ::LoadLibraryExW(L"hhctrl.ocx", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return library ? reinterpret_cast<HtmlHelpFn>(reinterpret_cast<void*>(::GetProcAddress(library, "HtmlHelpW")))
                       : nullptr;
    }();
    if (help)
        help(m_hWnd, m_helpFile.c_str(), kHelpDisplayTopic, 0);
}

bool CUpgradeWizard::mbConfirmQuit()
{
    return giWizardMessageBox(m_hWnd, m_quitQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CUpgradeWizard::mvSetExitMode(const std::wstring& finishText)
{
    SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH);
    SetFinishText(finishText);
    // Leaving PSWIZB_BACK out of the flags only greys Back, so hiding it takes a step of its own.
    GetButton(kBackId).ShowWindow(SW_HIDE);
    GetButton(kNextId).ShowWindow(SW_HIDE);
    GetButton(IDCANCEL).EnableWindow(false);
}

void CUpgradeWizard::mvSetCancelText(const std::wstring& text)
{
    GetButton(IDCANCEL).SetWindowText(text);
}

void CUpgradeWizard::mvSetPageCaption(CPropertyPage& page)
{
    SetPageCaption(page, gsWizardText(IDS_PAGE_CAPTION));
}

void CUpgradeWizard::mvRefreshUsers()
{
    // The users are read into a local list first, so an exception from miGetAllUsers leaves
    // m_users as it was. The rebuild replaces the entries, so a plain-mode UserListHelper list
    // that points at them has to be filled again.
    VaultHelper helper(m_vault.Get(), nullptr, nullptr);
    std::vector<ComPtr<IKvdUser>> read;
    helper.miGetAllUsers(read);
    m_users.clear();
    for (const ComPtr<IKvdUser>& user : read) {
        long id = 0;
        gvThrowIfFailed(user->get_ID(&id), L"get_ID()");
        WizardUser entry;
        entry.user = ComRef<IKvdUser>(user.Get());
        // Only m_usersToNotify decides: with ids 3 and 8 in it, user 8 comes out chosen and user 5
        // does not, whatever the old entry said.
        entry.chosen = std::find(m_usersToNotify.begin(), m_usersToNotify.end(), static_cast<std::int32_t>(id)) !=
                       m_usersToNotify.end();
        m_users.push_back(std::move(entry));
    }
}

void CUpgradeWizard::mvReadUserName()
{
    VaultHelper helper(m_vault.Get(), nullptr, nullptr);
    ComPtr<IKvdUser> user = helper.mpoGetLoggedInUser();
    // No logged-in user is raised as an error; m_userName is assigned last and so keeps its old
    // value on any failure.
    if (!user)
        throw ComError(E_POINTER, L"mpoGetLoggedInUser()");
    Bstr name;
    gvThrowIfFailed(user->get_FullName(name.Put()), L"get_FullName()");
    m_userName = name.Str();
}
