// The coordinator's pages of a road: Version, Vault, Search, Files, Version
// settings, the three settings pages and the Finish page's Monitor.
#include "WizardRoad.h"
#include <commctrl.h>
#include <tlhelp32.h>
#include "GuiTestUtil.h"
#include "RemoteListView.h"
#include "UniqueHandle.h"
#include "WizardResource.h"

namespace {

void SetText(HWND wnd, const std::wstring& text)
{
    ::SendMessageW(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// A missing control counts as unchecked, because a message to a null window returns 0.
bool Checked(HWND wnd) { return ::SendMessageW(wnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }

}  // namespace

// The vault's name must match the list's first column exactly, case included. The list is polled
// since it may fill after the page shows, and the row is selected from outside by setting its item
// state.
bool WizardRoad::ChooseVault(int releaseButton, const std::wstring& vaultName)
{
    if (!WaitPage(IDD_WIZARD_VERSION))
        return false;
    if (!m_d.ChooseRadio(releaseButton))
        return Fail(L"the release was not chosen");
    Shot(L"version");
    if (!Next(IDD_WIZARD_VAULT))
        return false;
    HWND list = m_d.Control(IDC_VAULT_LIST);
    int ours = -1;
    gbWaitUntil([&] {
        // Stops at the first match; ours keeps its value after the lambda returns and ends the
        // wait.
        for (int i = 0, n = giRemoteListCount(list); i < n && ours < 0; ++i)
            if (gsRemoteListItemText(list, i) == vaultName)
                ours = i;
        return ours >= 0;
    }, 30000);
    if (ours < 0)
        return Fail(L"the Vault page does not list " + vaultName);
    gbSetRemoteListItemState(list, ours, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(ours), FALSE);
    Shot(L"vault");
    return Next(IDD_WIZARD_SEARCH);
}

// With an empty csvPath nothing is entered: the page's starting state is only verified, and the
// road fails if the page starts any other way. listed is set only once the Files page shows its
// result.
bool WizardRoad::Search(const std::wstring& csvPath, int& listed)
{
    if (!WaitPage(IDD_WIZARD_SEARCH))
        return false;
    if (csvPath.empty()) {
        // The vault's root folder with its subfolders, as the page starts.
        if (!gbWaitUntil([&] { return giRemoteListCount(m_d.Control(IDC_SEARCH_FOLDER_LIST)) == 1; }, 30000))
            return Fail(L"the Search page does not list the vault's root folder");
        if (!Checked(m_d.Control(IDC_SEARCH_FOLDERS)) || !Checked(m_d.Control(IDC_SEARCH_SUBFOLDERS)))
            return Fail(L"the Search page does not start on the folders with their subfolders");
    } else {
        if (!m_d.ChooseRadio(IDC_SEARCH_CSV))
            return Fail(L"the CSV list was not chosen");
        SetText(m_d.Control(IDC_SEARCH_CSV_PATH), csvPath);
    }
    Shot(L"search");
    if (!Next(IDD_WIZARD_FILES, 120000))
        return false;
    const std::wstring prefix = L"The search returned ";
    std::wstring text;
    if (!gbWaitUntil([&] {
            text = TextOf(m_d.Control(IDC_FILES_COUNT_TEXT));
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the text begins with the prefix. Until then the page may still show another
            // text.
            return text.rfind(prefix, 0) == 0;
        }, 60000))
        return Fail(L"the Files page shows no result: " + text);
    // Reads the digits right after the prefix and stops at the first other character: "The search
    // returned 12 files" would give 12. Without a number there it gives 0.
    listed = _wtoi(text.c_str() + prefix.size());
    Shot(L"files");
    return Next(IDD_WIZARD_VERSION_SETTINGS);
}

// The dialog must stay open until its message, rows and both screenshots are taken, so OK is
// pressed last. On a failure it is left unanswered and the road stops.
bool WizardRoad::ReadBrokenWarning(HWND dialog, BrokenWarningSeen& warning)
{
    warning.shown = true;
    warning.message = TextOf(::GetDlgItem(dialog, IDC_BROKEN_MESSAGE));
    Shot(L"broken-warning", dialog);
    // The details: the list of the assemblies that would break.
    HWND list = ::GetDlgItem(dialog, IDC_BROKEN_LIST);
    ::PostMessageW(::GetDlgItem(dialog, IDC_BROKEN_DETAILS), BM_CLICK, 0, 0);
    // The list becoming visible is the sign that the click on the details button has been handled.
    if (!gbWaitUntil([&] { return ::IsWindowVisible(list) != FALSE; }, 10000))
        return Fail(L"the broken assembly warning shows no details");
    gvPaintNow(dialog);
    for (int i = 0, n = giRemoteListCount(list); i < n; ++i)
        warning.rows.push_back({gsRemoteListItemText(list, i, 0), gsRemoteListItemText(list, i, 1),
                                gsRemoteListItemText(list, i, 2)});
    Shot(L"broken-warning-details", dialog);
    // The road relies on this choice being preset: OK then takes the listed assemblies into the
    // upgrade.
    if (!Checked(::GetDlgItem(dialog, IDC_BROKEN_UPGRADE_ALL)))
        return Fail(L"the broken assembly warning does not offer to upgrade the assemblies");
    WizardDriver::Answer(dialog, IDOK);
    return true;
}

// The tour of the modes changes the page, so the road's own choice is made afterwards from
// whatever the tour left. overwriteAll takes precedence over variant.
bool WizardRoad::ChooseVersionSettings(const RoadVersionSettings& settings, BrokenWarningSeen& warning)
{
    if (!WaitPage(IDD_WIZARD_VERSION_SETTINGS))
        return false;
    Shot(L"version-settings");
    // Each mode in turn, as a user looks at them, then the one of the road.
    const struct {
        int mode, choice;
        const wchar_t* name;
    } looks[] = {
        {IDC_VS_NEW_VERSION, IDC_VS_NO_REVISION, L"new-no-revision"},
        {IDC_VS_NEW_VERSION, IDC_VS_INCREMENT_REVISION, L"new-increment-revision"},
        {IDC_VS_OVERWRITE, IDC_VS_OVERWRITE_ALL, L"overwrite-all"},
        {IDC_VS_OVERWRITE, IDC_VS_OVERWRITE_ONE, L"overwrite-one"},
    };
    // The mode is chosen before the choice that belongs to it. The last look leaves the page on
    // overwriting one version.
    for (const auto& look : looks) {
        if (!m_d.ChooseRadio(look.mode) || !m_d.ChooseRadio(look.choice))
            return Fail(std::wstring(L"the version mode was not chosen: ") + look.name);
        Shot(look.name);
    }
    const int mode = settings.overwrite ? IDC_VS_OVERWRITE : IDC_VS_NEW_VERSION;
    if (!m_d.ChooseRadio(mode))
        return Fail(L"the road's version mode was not chosen");
    // Revision 0 chooses nothing more: the road goes on with what the page then holds.
    if (!settings.overwrite) {
        if (settings.revision && !m_d.ChooseRadio(settings.revision))
            return Fail(L"the road's revision choice was not made");
    } else if (settings.overwriteAll) {
        if (!m_d.ChooseRadio(IDC_VS_OVERWRITE_ALL))
            return Fail(L"overwrite all was not chosen");
    } else if (settings.variant) {
        if (!m_d.ChooseRadio(IDC_VS_OVERWRITE_ONE))
            return Fail(L"overwrite one version was not chosen");
        // A button is clicked only when its state differs from the one wanted. With the first
        // checked and the third wanted, the first is clicked, the second left alone and the third
        // clicked.
        for (int variant : {IDC_VS_LATEST, IDC_VS_LATEST_WITH_REVISION, IDC_VS_WITH_REVISION})
            if (Checked(m_d.Control(variant)) != (variant == settings.variant))
                m_d.Click(variant);
        if (!gbWaitUntil([&] { return Checked(m_d.Control(settings.variant)); }))
            return Fail(L"the overwrite variant was not chosen");
    }
    // A click flips the box, so it is made only when the state is not yet the wanted one.
    if (Checked(m_d.Control(IDC_VS_SKIP_BROKEN_CHECK)) != settings.skipBrokenCheck)
        m_d.Click(IDC_VS_SKIP_BROKEN_CHECK);
    Shot(L"version-settings-chosen");
    // Clicked directly instead of through Next, because the warning has to be found by its title
    // and read before the wait for the settings page begins.
    m_d.Click(kRoadNext);
    // In an overwrite mode the page may warn of assemblies that would break.
    HWND dialog = nullptr;
    // Three things end this wait: the warning, the next page, or a closed sheet. WaitPage below
    // then reports the closed sheet as the error.
    if (!gbWaitUntil([&] {
            dialog = ghFindThreadDialog(UiThread(), [&](HWND w) { return TextOf(w) == L"Broken assembly warning"; });
            return dialog || m_d.PageId() == IDD_WIZARD_SETTINGS1 || !::IsWindow(m_d.Sheet());
        }, 120000))
        return Fail(L"Next on the Version settings page led nowhere");
    if (dialog && !ReadBrokenWarning(dialog, warning))
        return false;
    return WaitPage(IDD_WIZARD_SETTINGS1, 120000);
}

// The notification box must start unticked, since the click flips it. The logins must be distinct:
// one given twice ticks a single row, and the count awaited at the end would never be reached.
bool WizardRoad::ChooseUsers(const std::vector<std::wstring>& logins, std::vector<std::wstring>& listed)
{
    m_d.Click(IDC_S2_NOTIFY);
    if (!gbWaitUntil([&] { return ::IsWindowEnabled(m_d.Control(IDC_S2_ADD_USERS)) != FALSE; }))
        return Fail(L"ticking the notification enables no Add");
    m_d.Click(IDC_S2_ADD_USERS);
    HWND dialog = m_d.WaitDialog(L"Add Users Dialog");
    if (!dialog)
        return Fail(L"Add opens no users dialog");
    HWND all = ::GetDlgItem(dialog, IDC_ADD_USERS_LIST);
    for (const std::wstring& login : logins) {
        int row = -1;
        for (int i = 0, n = giRemoteListCount(all); i < n && row < 0; ++i)
            if (gsRemoteListItemText(all, i) == login)
                row = i;
        if (row < 0)
            return Fail(L"the users dialog does not list " + login);
        // State image 2 is the ticked box of a list with check boxes, 1 the empty one. The mask
        // limits the change to that image, so selection and focus stay as they are.
        gbSetRemoteListItemState(all, row, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    }
    Shot(L"users", dialog);
    WizardDriver::Answer(dialog, IDOK);
    HWND chosen = m_d.Control(IDC_S2_USERS);
    // The dialog's users reach the page only after OK is handled, so the list is read once it has
    // as many rows as logins were ticked.
    if (!gbWaitUntil([&] { return giRemoteListCount(chosen) == static_cast<int>(logins.size()); }, 10000))
        return Fail(L"the second settings page does not list the users chosen");
    for (int i = 0, n = giRemoteListCount(chosen); i < n; ++i)
        listed.push_back(gsRemoteListItemText(chosen, i));
    return true;
}

// With files at 0 the dividing option is left as the page has it, and with no logins the users
// dialog is never opened. The shared folder is filled in only after its field is enabled by the
// dividing option.
bool WizardRoad::Settings(const RoadSettings& settings, std::vector<std::wstring>& notifyListed)
{
    if (!WaitPage(IDD_WIZARD_SETTINGS1))
        return false;
    SetText(m_d.Control(IDC_S1_COMMENT), settings.comment);
    SetText(m_d.Control(IDC_S1_LOG_FOLDER), settings.logFolder);
    Shot(L"settings1");
    if (!Next(IDD_WIZARD_SETTINGS2))
        return false;
    if (settings.files > 0) {
        if (!Checked(m_d.Control(IDC_S2_DIVIDE)))
            m_d.Click(IDC_S2_DIVIDE);
        if (!gbWaitUntil([&] { return ::IsWindowEnabled(m_d.Control(IDC_S2_SHARED_FOLDER)) != FALSE; }))
            return Fail(L"dividing the work enables no shared folder");
        SetText(m_d.Control(IDC_S2_COUNT), std::to_wstring(settings.files));
        SetText(m_d.Control(IDC_S2_SHARED_FOLDER), settings.sharedFolder);
    }
    if (!settings.notify.empty() && !ChooseUsers(settings.notify, notifyListed))
        return false;
    Shot(L"settings2");
    if (!Next(IDD_WIZARD_SETTINGS3))
        return false;
    Shot(L"settings3");
    // Next analyses the selection and forms the batches.
    if (!Next(IDD_WIZARD_FINISH, 300000))
        return false;
    if (!gbWaitUntil([&] { return ::IsWindowVisible(m_d.SheetButton(IDC_FINISH_CONTINUE)) != FALSE; }, 30000))
        return Fail(L"the Finish page shows no Continue");
    Shot(L"finish");
    return true;
}

// The started program is recognised as a Traviso.exe whose parent is the wizard's process, so no
// other such child may be running already. The result is 0 both when the road had stopped before
// and when nothing started within 30 seconds.
DWORD WizardRoad::OpenMonitorProgram()
{
    if (!Ok())
        return 0;
    DWORD parent = 0;
    ::GetWindowThreadProcessId(m_d.Sheet(), &parent);
    m_d.Click(kRoadNext);  // the Finish page's Monitor
    DWORD child = 0;
    gbWaitUntil([&] {
        // Each try needs a fresh snapshot, since a snapshot does not show processes started after
        // it was taken.
        UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        // The first member is the structure's size, without which Process32FirstW fails.
        PROCESSENTRY32W entry = {sizeof(entry)};
        for (BOOL ok = ::Process32FirstW(snapshot.Get(), &entry); ok && !child;
             ok = ::Process32NextW(snapshot.Get(), &entry))
            if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"Traviso.exe") == 0)
                child = entry.th32ProcessID;
        return child != 0;
    }, 30000);
    if (!child)
        Fail(L"Monitor started no monitor program");
    return child;
}
