/*
 * Fills the search controls from the vault, keeps the buttons in step with them and turns the
 * user's choices into the wizard's search criteria. The vault's states, variables and root folder
 * are read at initialization, and again on activation if the wizard's vault name has changed
 * since. Clicks and list changes lead to mvUpdateControls, which derives what is enabled from the
 * chosen mode and the folder list. Next first lets the folder or CSV branch check and store its
 * own part, and then adds the state, variables and file name pattern. COM failures while filling
 * become message boxes, so the page still opens.
 */
#include "WizardSearch.h"
#include <commctrl.h>
#include <algorithm>
#include <mutex>
#include "Bstr.h"
#include "ComError.h"
#include "ComErrorText.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "analysis/AnalysisUi.h"
#include "state/CsvIdList.h"
#include "state/SearchInput.h"
#include "ui/Controls.h"
#include "ui/FilePicker.h"
#include "util/FileUtil.h"
#include "util/Str.h"
#include "util/Text.h"

namespace {

// Guards g_pickers. Both the setter and Pickers() take it, and it is held only while the functions
// are copied or replaced.
std::mutex g_pickersLock;
SearchPagePickers g_pickers;

// Returns a copy, so a caller can run a modal dialog without holding the lock, and a replacement
// made meanwhile does not affect the call under way.
SearchPagePickers Pickers()
{
    std::lock_guard<std::mutex> guard(g_pickersLock);
    return g_pickers;
}

// Parallel to kVariableValues: index k names the combo and the value field of one condition, and
// also its slot in the criteria's variables. Keep the order of both arrays the same.
constexpr int kVariableCombos[3] = {IDC_SEARCH_VARIABLE1, IDC_SEARCH_VARIABLE2, IDC_SEARCH_VARIABLE3};
constexpr int kVariableValues[3] = {IDC_SEARCH_VALUE1, IDC_SEARCH_VALUE2, IDC_SEARCH_VALUE3};
// Enabled together in folder mode and disabled together in CSV mode. The Remove button is not
// among them because it also depends on the list's content and selection; mvUpdateControls sets it
// separately.
constexpr int kFolderModeControls[] = {IDC_SEARCH_TYPE,      IDC_SEARCH_FOLDER_LIST, IDC_SEARCH_SUBFOLDERS,
                                       IDC_SEARCH_ADD_FOLDER, IDC_SEARCH_STATE,      IDC_SEARCH_VARIABLE1,
                                       IDC_SEARCH_VALUE1,     IDC_SEARCH_VARIABLE2,  IDC_SEARCH_VALUE2,
                                       IDC_SEARCH_VARIABLE3,  IDC_SEARCH_VALUE3};
constexpr int kCsvModeControls[] = {IDC_SEARCH_CSV_PATH, IDC_SEARCH_CSV_BROWSE, IDC_SEARCH_CSV_TYPE};
constexpr int kMaxFolderText = 1024;

// The root folder's local path of the vault; raises ComError.
std::wstring RootFolderPath(IKvdVault* vault)
{
    // A missing vault is raised as the same exception type as a failed call, so callers need a
    // single catch for both.
    if (!vault)
        throw ComError(E_POINTER, L"get_RootFolderPath()");
    Bstr path;
    gvThrowIfFailed(vault->get_RootFolderPath(path.Put()), L"get_RootFolderPath()");
    return path.Str();
}

// Calls fn with each object of a vault list walked by position (the first
// position, then next until the position is 0). Raises ComError.
template <typename Item, typename First, typename Next, typename Fn>
void ForEachAt(First first, Next next, Fn fn)
{
    // The position is both input and output: first sets it and each next moves it on. An empty
    // list leaves it at 0, so next and fn are never called. An exception from fn ends the walk and
    // reaches the caller.
    LONGLONG position = 0;
    gvThrowIfFailed(first(&position), L"GetFirstPosition()");
    while (position) {
        ComPtr<Item> item;
        gvThrowIfFailed(next(&position, item.Put()), L"GetNext()");
        fn(item);
    }
}

struct NamedId {
    std::wstring name;
    long id = 0;
};

// Reads both properties or raises ComError, so a caller never sees a name without its ID.
NamedId NameAndId(IKvdObject* object)
{
    Bstr name;
    NamedId out;
    gvThrowIfFailed(object->get_Name(name.Put()), L"get_Name()");
    gvThrowIfFailed(object->get_ID(&out.id), L"get_ID()");
    out.name = name.Str();
    return out;
}

void ErrorBox(HWND owner, const std::wstring& text)
{
    giWizardMessageBox(owner, text, MB_OK | MB_ICONERROR);
}

}  // namespace

void gvSetSearchPagePickers(SearchPagePickers pickers)
{
    std::lock_guard<std::mutex> guard(g_pickersLock);
    g_pickers = std::move(pickers);
}

CWizardSearch::CWizardSearch() : CWizardPage(IDD_WIZARD_SEARCH, IDS_TITLE_SEARCH) {}

BOOL CWizardSearch::OnInitDialog()
{
    // This also runs again from OnSetActive when the vault has changed, so the fill methods empty
    // their controls before adding entries. Folders picked for the earlier vault are dropped and
    // folder mode is selected again.
    mvInitPage();
    mvFillStates();
    mvFillVariables();
    mvFillRootFolder();
    for (int id : {IDC_SEARCH_TYPE, IDC_SEARCH_CSV_TYPE}) {
        CComboBox types(GetDlgItem(id).GetHwnd());
        types.ResetContent();
        for (const std::wstring& text : {gsWizardText(IDS_ALL_FILE_TYPES), std::wstring(L"*.vtnprt"),
                                         std::wstring(L"*.vtnasm"), std::wstring(L"*.vtndrw")})
            types.AddString(text);
        types.SetCurSel(0);
    }
    // Remembered for OnSetActive, which compares it with the current name to decide whether the
    // lists still belong to the vault in use.
    m_vaultNameAtInit = Wizard().m_vaultName;
    ::CheckRadioButton(m_hWnd, IDC_SEARCH_FOLDERS, IDC_SEARCH_CSV, IDC_SEARCH_FOLDERS);
    // Has to come after the folder list is filled and the radio button is set, since it reads both
    // to decide on the Next button.
    mvUpdateControls();
    return TRUE;
}

void CWizardSearch::mvFillStates()
{
    CComboBox states(GetDlgItem(IDC_SEARCH_STATE).GetHwnd());
    states.ResetContent();
    // The entry for all states carries -1, which OnWizardNext passes on as the state ID. It is
    // added and selected before any COM call, so the combo still has a valid choice if reading the
    // workflows fails.
    states.SetItemData(states.AddString(gsWizardText(IDS_ALL_STATES)), -1);
    states.SetCurSel(0);
    try {
        ComPtr<IKvdVault> vault(Wizard().m_vault.Get());
        if (!vault)
            throw ComError(E_POINTER, L"IKvdWorkflowMgr");
        ComPtr<IKvdWorkflowMgr> workflows = vault.QueryTo<IKvdWorkflowMgr>();
        ForEachAt<IKvdWorkflow>(
            [&](LONGLONG* position) { return workflows->GetFirstWorkflowPosition(position); },
            [&](LONGLONG* position, IKvdWorkflow** out) { return workflows->GetNextWorkflow(position, out); },
            [&](const ComPtr<IKvdWorkflow>& workflow) {
                const std::wstring workflowName = NameAndId(workflow.Get()).name;
                ForEachAt<IKvdState>(
                    [&](LONGLONG* position) { return workflow->GetFirstStatePosition(position); },
                    [&](LONGLONG* position, IKvdState** out) { return workflow->GetNextState(position, out); },
                    [&](const ComPtr<IKvdState>& state) {
                        const NamedId named = NameAndId(state.Get());
                        // States of different workflows can share a name, so the workflow's name
                        // goes in front: state Released of workflow Parts is shown as
                        // Parts.Released. The ID is attached at the index AddString returns, which
                        // stays right in a sorted combo too.
                        states.SetItemData(states.AddString(workflowName + L"." + named.name), named.id);
                    });
            });
    } catch (const ComError& e) {
        ErrorBox(m_hWnd, gsFormat(gsWizardText(IDS_WORKFLOWS_FAILED).c_str(),
                                  gsComErrorDescription(e.GetErrorCode()).c_str()));
    }
}

void CWizardSearch::mvFillVariables()
{
    try {
        ComPtr<IKvdVault> vault(Wizard().m_vault.Get());
        ComPtr<IKvdVariableMgr5> variables;
        // The result is kept instead of thrown at once, because the combos and the subfolders box
        // below must be set up even without a variable manager.
        const HRESULT hr = vault ? vault->QueryInterface(__uuidof(IKvdVariableMgr5), variables.PutVoid()) : E_POINTER;
        if (FAILED(hr))
            ErrorBox(m_hWnd, gsFormat(gsWizardText(IDS_VARIABLE_MGR_FAILED).c_str(), static_cast<unsigned>(hr)));
        for (int id : kVariableCombos) {
            CComboBox combo(GetDlgItem(id).GetHwnd());
            combo.ResetContent();
            // The empty entry means no condition; its -1 becomes the variable ID in OnWizardNext.
            combo.SetItemData(combo.AddString(L""), -1);
        }
        CButton(GetDlgItem(IDC_SEARCH_SUBFOLDERS).GetHwnd()).SetCheck(true);
        // Only now does a failure leave the block, when each combo already has its empty entry to
        // select at the end.
        if (FAILED(hr))
            throw ComError(hr, L"IKvdVariableMgr5");
        ForEachAt<IKvdVariable>(
            [&](LONGLONG* position) { return variables->GetFirstVariablePosition(position); },
            [&](LONGLONG* position, IKvdVariable** out) { return variables->GetNextVariable(position, out); },
            [&](const ComPtr<IKvdVariable>& variable) {
                const NamedId named = NameAndId(variable.Get());
                for (int comboId : kVariableCombos) {
                    CComboBox combo(GetDlgItem(comboId).GetHwnd());
                    // The same variable goes into all three combos, so one variable can be used in
                    // more than one condition.
                    combo.SetItemData(combo.AddString(named.name), named.id);
                }
            });
    } catch (const ComError& e) {
        ErrorBox(m_hWnd, gsFormat(gsWizardText(IDS_VARIABLES_FAILED).c_str(),
                                  gsComErrorDescription(e.GetErrorCode()).c_str()));
    }
    // The empty entry sorts first.
    for (int id : kVariableCombos)
        CComboBox(GetDlgItem(id).GetHwnd()).SetCurSel(0);
}

void CWizardSearch::mvFillRootFolder()
{
    CListView list(GetDlgItem(IDC_SEARCH_FOLDER_LIST).GetHwnd());
    RECT client = {};
    ::GetClientRect(list.GetHwnd(), &client);
    // As wide as the client area, also once a vertical scroll bar takes its part.
    const int width = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
    // The column survives DeleteAllItems, so a second fill only adjusts its width; inserting again
    // would add another column.
    if (list.GetHeader().GetItemCount() == 0)
        list.InsertColumn(0, L"", width);
    else
        list.SetColumnWidth(0, width);
    list.DeleteAllItems();
    try {
        list.InsertItem(0, RootFolderPath(Wizard().m_vault.Get()));
    } catch (const ComError& e) {
        ErrorBox(m_hWnd, gsFormat(gsText(IDS_VARIABLES_FAILED, L"Failed to get local path to root folder.\nCause: %s").c_str(),
                                  gsComErrorDescription(e.GetErrorCode()).c_str()));
    }
}

bool CWizardSearch::OnSetActive()
{
    mbSharedSetActive();
    // A changed name means the states, variables and root folder on show belong to another vault,
    // so the whole page is set up again. With the same vault, the user's entries are kept and just
    // the buttons and enabled states are refreshed, as the wizard's buttons are shared between
    // pages.
    if (Wizard().m_vaultName != m_vaultNameAtInit)
        OnInitDialog();
    else
        mvUpdateControls();
    return true;
}

bool CWizardSearch::mbIsFolderMode() const
{
    return CButton(GetDlgItem(IDC_SEARCH_FOLDERS).GetHwnd()).IsChecked();
}

bool CWizardSearch::mbIsIncludeSubfolders() const
{
    return CButton(GetDlgItem(IDC_SEARCH_SUBFOLDERS).GetHwnd()).IsChecked();
}

std::wstring CWizardSearch::msGetStateText() const
{
    CComboBox states(GetDlgItem(IDC_SEARCH_STATE).GetHwnd());
    const int selected = states.GetCurSel();
    // CB_ERR means nothing is selected and gives an empty text, so GetLBText is not asked for an
    // invalid index.
    return selected == CB_ERR ? std::wstring() : states.GetLBText(selected);
}

void CWizardSearch::mvUpdateControls()
{
    const bool folderMode = mbIsFolderMode();
    CListView list(GetDlgItem(IDC_SEARCH_FOLDER_LIST).GetHwnd());
    const bool hasFolders = list.GetItemCount() > 0;
    // Folder mode needs at least one folder before Next is offered. CSV mode offers it even with
    // an empty path, because mbTakeCsvFile checks the path and tells the user what is wrong.
    Wizard().SetWizardButtons(!folderMode || hasFolders ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
    for (int id : kCsvModeControls)
        GetDlgItem(id).EnableWindow(!folderMode);
    for (int id : kFolderModeControls)
        GetDlgItem(id).EnableWindow(folderMode);
    // Removing needs folder mode, a listed folder and a selection. With two folders listed and
    // none selected, for instance, the button stays disabled while Next is available.
    GetDlgItem(IDC_SEARCH_REMOVE_FOLDERS).EnableWindow(folderMode && hasFolders && list.GetSelectedCount() > 0);
}

bool CWizardSearch::OnCommand(int id, int notifyCode, HWND)
{
    if (notifyCode != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_SEARCH_ADD_FOLDER:
        OnAddFolder();
        return true;
    case IDC_SEARCH_REMOVE_FOLDERS:
        OnRemoveFolders();
        return true;
    case IDC_SEARCH_CSV_BROWSE:
        OnBrowseCsvFile();
        return true;
    case IDC_SEARCH_FOLDERS:
    case IDC_SEARCH_CSV:
        OnSelectionChange();
        return true;
    default:
        return false;
    }
}

bool CWizardSearch::OnNotify(int id, NMHDR* header, LRESULT&)
{
    // The list view sends this for selection changes as well as other item changes; the Remove
    // button depends on the selection.
    if (id == IDC_SEARCH_FOLDER_LIST && header->code == LVN_ITEMCHANGED) {
        OnSelectionChange();
        return true;
    }
    return false;
}

void CWizardSearch::OnAddFolder()
{
    std::wstring start;
    try {
        // The vault's root is just a convenient starting point, so failing to read it gives no
        // message and leaves start empty.
        start = RootFolderPath(Wizard().m_vault.Get());
    } catch (const ComError&) {
        // The picker then starts where the shell chooses.
    }
    const std::wstring title = gsWizardText(IDS_PICK_FOLDER_TITLE);
    std::vector<std::wstring> paths;
    const SearchPagePickers pickers = Pickers();
    const bool chosen = pickers.pickFolders ? pickers.pickFolders(m_hWnd, title, start, paths)
                                            : gbPickFolders(m_hWnd, title, start, true, paths);
    if (chosen) {
        CListView list(GetDlgItem(IDC_SEARCH_FOLDER_LIST).GetHwnd());
        for (const std::wstring& path : paths) {
            bool listed = false;
            // The count is read anew for each path, so a folder that appears twice in one pick is
            // also added once. The comparison is exact: C:\Vault\A and c:\vault\a count as two
            // entries.
            for (int i = 0, n = list.GetItemCount(); i < n && !listed; ++i)
                listed = list.GetItemText(i, 0) == path;
            if (!listed)
                list.InsertItem(list.GetItemCount(), path);
        }
    }
    mvUpdateControls();
}

void CWizardSearch::OnRemoveFolders()
{
    CListView list(GetDlgItem(IDC_SEARCH_FOLDER_LIST).GetHwnd());
    // Deleting an item shifts the indexes after it, so the selection is asked for again each time
    // instead of walking stored indexes. The loop ends when a negative index reports that nothing
    // is selected.
    for (int selected = list.GetSelectedIndex(); selected >= 0; selected = list.GetSelectedIndex())
        list.DeleteItem(selected);
    mvUpdateControls();
}

void CWizardSearch::OnBrowseCsvFile()
{
    const std::wstring filter = L"CSV UTF-8 (*.csv)|*.csv|";
    const SearchPagePickers pickers = Pickers();
    // Asks again after a file with another extension, until a CSV file is picked or the user
    // cancels. Cancelling leaves the path field as it was.
    for (;;) {
        std::wstring path;
        const bool chosen = pickers.pickFile ? pickers.pickFile(m_hWnd, filter, path)
                                             : gbPickOpenFile(m_hWnd, L"", filter, path);
        if (!chosen)
            return;
        if (gbHasCsvExtension(gsNormalizePath(path))) {
            // The field gets the path as picked; the normalized form serves just for the extension
            // test.
            GetDlgItem(IDC_SEARCH_CSV_PATH).SetWindowText(path);
            return;
        }
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_CSV_PICK_NOT_CSV), MB_OK);
    }
}

bool CWizardSearch::mbTakeFolders()
{
    CUpgradeWizard& wizard = Wizard();
    wizard.m_searchCriteria.csvIdPairs.clear();
    CListView list(GetDlgItem(IDC_SEARCH_FOLDER_LIST).GetHwnd());
    // Collected locally and moved into the criteria after the whole list has been accepted. If the
    // third of four folders fails, the wizard's earlier folder list is still in place.
    std::vector<FolderCriterion> folders;
    try {
        ComPtr<IKvdVault> vault(wizard.m_vault.Get());
        if (!vault)
            throw ComError(E_POINTER, L"GetFolderFromPath()");
        for (int i = 0, n = list.GetItemCount(); i < n; ++i) {
            std::wstring path = list.GetItemText(i, 0);
            // Longer paths are cut before use: of 1030 characters the first 1024 remain, and that
            // shortened path is both stored and looked up in the vault.
            if (path.size() > kMaxFolderText)
                path.resize(kMaxFolderText);
            folders.push_back({path, mbIsIncludeSubfolders()});
            ComPtr<IKvdFolder5> folder;
            gvThrowIfFailed(vault->GetFolderFromPath(Bstr(path).Get(), folder.Put()), L"GetFolderFromPath()");
            // A successful call can still return no folder. That case gets a message naming the
            // path, while a failed call goes through the catch below.
            if (!folder) {
                giWizardMessageBox(m_hWnd, gsFormat(gsWizardText(IDS_INVALID_FOLDER).c_str(), path.c_str()), MB_OK);
                return false;
            }
        }
    } catch (const ComError& e) {
        gvShowComFailure(L"GetFolderFromPath()", e.GetErrorCode());
        return false;
    }
    wizard.m_searchCriteria.folders = std::move(folders);
    wizard.m_searchCriteria.csvMode = false;
    wizard.m_searchCriteria.csvPath.clear();
    return true;
}

bool CWizardSearch::mbTakeCsvFile()
{
    SearchCriteria& criteria = Wizard().m_searchCriteria;
    criteria.folders.clear();
    const std::wstring typed = GetDlgItem(IDC_SEARCH_CSV_PATH).GetWindowText();
    const std::wstring path = gsNormalizePath(typed);
    // Holds the message ID of the first test that fails, 0 if none does. The order matters: an
    // empty path is reported as missing before the file system is asked, and existence is tested
    // before extension and readability, so the user sees the most basic problem first.
    UINT refusal = 0;
    if (path.empty())
        refusal = IDS_CSV_PATH_MISSING;
    else if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        refusal = IDS_CSV_FILE_MISSING;
    else if (!gbHasCsvExtension(path))
        refusal = IDS_CSV_NOT_CSV;
    else if (!gbIsReadablePath(path))
        refusal = IDS_CSV_NOT_READABLE;
    if (refusal) {
        giWizardMessageBox(m_hWnd, gsWizardText(refusal), MB_OK);
        GetDlgItem(IDC_SEARCH_CSV_PATH).SetFocus();
        return false;
    }
    return gbTakeCsvIdList(typed, criteria);
}

LRESULT CWizardSearch::OnWizardNext()
{
    const bool folderMode = mbIsFolderMode();
    // Returning -1 keeps the wizard on this page. The branch has already told the user why, and
    // the state, variables and pattern below are still untouched.
    if (!(folderMode ? mbTakeFolders() : mbTakeCsvFile()))
        return -1;
    SearchCriteria& criteria = Wizard().m_searchCriteria;
    CComboBox states(GetDlgItem(IDC_SEARCH_STATE).GetHwnd());
    const int state = states.GetCurSel();
    // No selection is treated like the entry for all states: both give -1. The cast brings the
    // stored item data back to a signed 32-bit ID.
    criteria.workflowStateId = state == CB_ERR ? -1 : static_cast<std::int32_t>(states.GetItemData(state));
    for (int k = 0; k < 3; ++k) {
        CComboBox combo(GetDlgItem(kVariableCombos[k]).GetHwnd());
        const int selected = combo.GetCurSel();
        // The empty entry and a missing selection both give -1. The value text is stored in either
        // case, so the ID tells whether a variable was chosen.
        criteria.variables[k].variableId = selected == CB_ERR ? -1 : static_cast<std::int32_t>(combo.GetItemData(selected));
        criteria.variables[k].value = GetDlgItem(kVariableValues[k]).GetWindowText();
    }
    // Each mode has its own type combo, and only the one of the current mode is enabled, so its
    // text is the one to read. The label for all types is passed along because the combos show it
    // as their first entry.
    const std::wstring typeText = GetDlgItem(folderMode ? IDC_SEARCH_TYPE : IDC_SEARCH_CSV_TYPE).GetWindowText();
    criteria.fileNamePattern = gsFileNamePattern(typeText, gsWizardText(IDS_ALL_FILE_TYPES));
    return 0;
}
