/*
 * Drives the wizard's settings pages through their real windows and checks control states, message
 * boxes and the values that reach the wizard state and its manager. A test hands WizardDriver::Run
 * a lambda that gets to its page, clicks and types there, then reads the outcome through
 * gpoGetWizard(). Tests of the page alone jump there without a vault, while the user list and the
 * analysis need a generated vault and a login. After a click, gbWaitUntil polls for one visible
 * effect, and the related states are then read directly. The fixture keeps the remembered settings
 * in a key of its own and removes the analysis hook after each test.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <atomic>
#include "Bstr.h"
#include "GuiTestUtil.h"
#include "KorvidVault.h"
#include "Screenshot.h"
#include "SettingsRoad.h"
#include "TestKey.h"
#include "UpgradeWizard.h"
#include "WizardDriver.h"
#include "WizardResource.h"
#include "analysis/AnalysisPhases.h"
#include "state/WizardState.h"
#include "ui/Controls.h"
#include "wif/WifSeams.h"

namespace {

// Ids of the sheet's own buttons, as Click, ClickToPage and ClickToBox take them.
constexpr int kBack = 0x3023;
constexpr int kNext = 0x3024;

bool Enabled(HWND wnd) { return ::IsWindowEnabled(wnd) != FALSE; }
// The message is sent, not posted, so the answer is the state at this moment. An indeterminate box
// counts as not checked.
bool Checked(HWND wnd) { return ::SendMessageW(wnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }
// Windows also reports a control as invisible when a parent window is hidden, so the answer only
// tells something about the page on show.
bool Visible(HWND wnd) { return ::IsWindowVisible(wnd) != FALSE; }

// "TRVTNewOptions" of the tool's own key, set for one test and put back after it.
class NewerOptionsValue {
public:
    // Null removes the value for the length of the test. The old value has to be read before Set
    // replaces it.
    explicit NewerOptionsValue(const DWORD* value)
    {
        DWORD size = sizeof(m_old);
        // Only a REG_DWORD counts as present. On any failure m_had stays false, and the destructor
        // then deletes the value instead of writing m_old back.
        m_had = ::RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &m_old, &size) ==
                ERROR_SUCCESS;
        Set(value);
    }
    ~NewerOptionsValue() { Set(m_had ? &m_old : nullptr); }

private:
    // Writes the value, or deletes it for null. The key is created when it is missing and stays
    // behind afterwards; if it can't be opened, the registry is left as it was.
    static void Set(const DWORD* value)
    {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        if (value)
            ::RegSetValueExW(key, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(value), sizeof(DWORD));
        else
            ::RegDeleteValueW(key, kValue);
        ::RegCloseKey(key);
    }
    static constexpr wchar_t kKey[] = L"Software\\Traviso";
    static constexpr wchar_t kValue[] = L"TRVTNewOptions";
    // Only meaningful while m_had is true.
    DWORD m_old = 0;
    bool m_had = false;
};

// Shared by all tests here, the parameterised ones included, so that settings remembered by the
// pages go to the test key.
class SettingsGuiTest : public ::testing::Test {
protected:
    void SetUp() override { gvSetWifRememberKey(m_remember.Path()); }
    void TearDown() override
    {
        gvSetWifRememberKey(L"");
        // The hook set by the analysis test refers to that test's local variables, so it must be
        // gone before another test can start an analysis. TearDown runs after a failed ASSERT too.
        gvSetAnalysisPhaseHook(nullptr);
    }

    TestKey m_remember{L"SettingsRemembered"};
};

// Welcome and Version (2026, the manager made), then the page directly.
bool GoWithoutVault(WizardDriver& d, int page)
{
    // The jump is tried only once the vault page has been reached. The result is returned for the
    // caller to ASSERT on, since a failed ASSERT only leaves the function it stands in.
    return gbGoToVaultPage(d) && gbJumpToPage(d, page);
}

TEST_F(SettingsGuiTest, VersionSettingsEnableTheirGroupsAndHandTheModeOn)
{
    // A failed ASSERT in the lambda ends the lambda only; Run then returns normally to the test.
    WizardDriver::Run(L"", [](WizardDriver& d) {
        ASSERT_TRUE(GoWithoutVault(d, IDD_WIZARD_VERSION_SETTINGS));
        for (int id : {IDC_VS_NEW_VERSION, IDC_VS_MOVE_REVISION, IDC_VS_LATEST, IDC_VS_OVERWRITE_ONE, IDC_VS_EXCLUDED})
            EXPECT_TRUE(Checked(d.Control(id))) << id;
        for (int id : {IDC_VS_OVERWRITE, IDC_VS_RELINK, IDC_VS_SKIP_BROKEN_CHECK, IDC_VS_WITH_REVISION})
            EXPECT_FALSE(Checked(d.Control(id))) << id;
        // Checked and enabled are independent: the latest version and overwrite one choices are
        // already checked here although their group is disabled.
        for (int id : {IDC_VS_OVERWRITE_ALL, IDC_VS_OVERWRITE_ONE, IDC_VS_LATEST, IDC_VS_SKIP_BROKEN_CHECK})
            EXPECT_FALSE(Enabled(d.Control(id))) << id;
        EXPECT_TRUE(Enabled(d.Control(IDC_VS_INCREMENT_REVISION)));
        gsSaveScreenshot(d.Sheet(), L"new-version");

        ASSERT_TRUE(d.ChooseRadio(IDC_VS_OVERWRITE));
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_VS_LATEST)); }));
        EXPECT_TRUE(Enabled(d.Control(IDC_VS_SKIP_BROKEN_CHECK)));
        // The new version group goes disabled as the overwrite group comes alive, so only the
        // options of the chosen mode can be changed.
        EXPECT_FALSE(Enabled(d.Control(IDC_VS_MOVE_REVISION)));
        EXPECT_FALSE(Enabled(d.Control(IDC_VS_RELINK)));
        // The two revision variants exclude each other.
        d.Click(IDC_VS_WITH_REVISION);
        EXPECT_TRUE(gbWaitUntil([&] { return Checked(d.Control(IDC_VS_WITH_REVISION)); }));
        d.Click(IDC_VS_LATEST_WITH_REVISION);
        // Both boxes are polled in one condition, because the click has to set one and clear the
        // other.
        EXPECT_TRUE(gbWaitUntil([&] {
            return Checked(d.Control(IDC_VS_LATEST_WITH_REVISION)) && !Checked(d.Control(IDC_VS_WITH_REVISION));
        }));
        // Tries the exclusion in the other direction and leaves this variant checked, which the
        // manager's values at the end of the test depend on.
        d.Click(IDC_VS_WITH_REVISION);
        EXPECT_TRUE(gbWaitUntil([&] {
            return Checked(d.Control(IDC_VS_WITH_REVISION)) && !Checked(d.Control(IDC_VS_LATEST_WITH_REVISION));
        }));
        EXPECT_TRUE(Checked(d.Control(IDC_VS_LATEST)));
        gsSaveScreenshot(d.Sheet(), L"overwrite");
        ASSERT_TRUE(d.ChooseRadio(IDC_VS_OVERWRITE_ALL));
        // Overwriting all versions disables the latest version box without clearing it; its check
        // is still handed on below.
        EXPECT_TRUE(gbWaitUntil([&] { return !Enabled(d.Control(IDC_VS_LATEST)); }));

        // Back to new versions: the overwrite choices are disabled but still handed on.
        ASSERT_TRUE(d.ChooseRadio(IDC_VS_NEW_VERSION));
        ASSERT_TRUE(d.ChooseRadio(IDC_VS_INCREMENT_REVISION));
        d.Click(IDC_VS_RELINK);
        // The box going disabled shows that the page has taken in the return to new versions, so
        // Next is not pressed too early.
        EXPECT_TRUE(gbWaitUntil([&] { return !Enabled(d.Control(IDC_VS_WITH_REVISION)); }));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SETTINGS1));
        CUpgradeMgr& manager = *gpoGetWizard()->m_manager;
        // A new version with an incremented revision gives mode 2. The overwrite choice in
        // OverwriteModesStartWithoutTheCompleteRebuild gives 4.
        EXPECT_EQ(manager.miGetUpgradeMode(), 2);
        // Traced from the clicks: relink started unchecked and was clicked once, so true. With
        // revision was the last variant clicked, so true, and its rival was cleared, so false. The
        // latest version box was checked from the start and never cleared, so true.
        EXPECT_TRUE(manager.m_relinkToNewVersion);
        EXPECT_TRUE(manager.m_overwriteVersionWithRevision);
        EXPECT_TRUE(manager.m_overwriteLatestVersion);
        EXPECT_FALSE(manager.m_overwriteLatestWithRevision);
    });
}

TEST_F(SettingsGuiTest, FirstPageRefusesInOrderAndFocusesTheField)
{
    WizardDriver::Run(L"", [](WizardDriver& d) {
        ASSERT_TRUE(GoWithoutVault(d, IDD_WIZARD_VERSION_SETTINGS));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SETTINGS1));
        // Kept to compare at the end: the path shown must reach the wizard state unchanged.
        const std::wstring cadPath = gsWindowText(d.Control(IDC_S1_CAD_PATH));
        EXPECT_NE(cadPath.find(L"VORTAPP.exe"), std::wstring::npos);
        EXPECT_TRUE(gbWaitUntil([&] { return d.Focus() == d.Control(IDC_S1_COMMENT); }));
        EXPECT_FALSE(Enabled(d.Control(IDC_S1_PREFIX)));
        EXPECT_FALSE(Enabled(d.Control(IDC_S1_SUFFIX)));
        gsSaveScreenshot(d.Sheet());

        ::SetWindowTextW(d.Control(IDC_S1_COMMENT), L"   ");
        // Three blanks count as an empty comment. The refusal keeps the page and puts the focus
        // back on the field at fault.
        EXPECT_EQ(d.ClickToBox(kNext, L"comment"), L"You haven't entered anything in the comment field. Write a comment "
                                              L"for the upgrade before continuing.");
        EXPECT_TRUE(gbWaitUntil([&] { return d.Focus() == d.Control(IDC_S1_COMMENT); }));

        ::SetWindowTextW(d.Control(IDC_S1_COMMENT), L"Upgrade of the settings test");
        d.Click(IDC_S1_PREFIX_BOX);
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_S1_PREFIX)); }));
        ::SetWindowTextW(d.Control(IDC_S1_PREFIX), L"run|1");
        // The log folder gets the user's temp folder, so with the comment filled in, the prefix is
        // the field that Next stops at.
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        ::SetWindowTextW(d.Control(IDC_S1_LOG_FOLDER), temp);
        EXPECT_EQ(d.ClickToBox(kNext, L"prefix"), L"Prefix contains invalid characters.");
        EXPECT_TRUE(gbWaitUntil([&] { return d.Focus() == d.Control(IDC_S1_PREFIX); }));
        EXPECT_EQ(d.PageId(), IDD_WIZARD_SETTINGS1);

        ::SetWindowTextW(d.Control(IDC_S1_PREFIX), L"run.1");
        // The dot is accepted where the bar was refused, so "run.1" passes and is stored in the
        // wizard state.
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SETTINGS2));
        EXPECT_EQ(gpoGetWizard()->m_logPrefix, L"run.1");
        EXPECT_EQ(gpoGetWizard()->m_cadProgramPath, cadPath);
    });
}

TEST_F(SettingsGuiTest, SecondPageDividesOnlyIntoANetworkShare)
{
    WizardDriver::Run(L"", [](WizardDriver& d) {
        ASSERT_TRUE(GoWithoutVault(d, IDD_WIZARD_SETTINGS2));
        EXPECT_EQ(gsWindowText(d.Control(IDC_S2_COUNT)), L"1");
        for (int id : {IDC_S2_COUNT, IDC_S2_COUNT_SPIN, IDC_S2_SHARED_FOLDER, IDC_S2_SHARED_BROWSE, IDC_S2_USERS,
                       IDC_S2_ADD_USERS, IDC_S2_REMOVE_USERS})
            EXPECT_FALSE(Enabled(d.Control(id))) << id;
        gsSaveScreenshot(d.Sheet(), L"undivided");

        d.Click(IDC_S2_DIVIDE);
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_S2_SHARED_FOLDER)); }));
        EXPECT_TRUE(Enabled(d.Control(IDC_S2_COUNT)));
        ::SetWindowTextW(d.Control(IDC_S2_SHARED_FOLDER), L"C:\\Shared\\Work");
        // The manager follows the edit field before Next is pressed: C:\Shared\Work gives the log
        // folder C:\Shared\Work\Logs.
        EXPECT_TRUE(gbWaitUntil([&] {
            std::wstring folder;
            gpoGetWizard()->m_manager->mvGetLogFolder(folder);
            return folder == L"C:\\Shared\\Work\\Logs";
        }));
        EXPECT_TRUE(gpoGetWizard()->m_manager->mbIsDistributed());
        d.Click(IDC_S2_NOTIFY);
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_S2_ADD_USERS)); }));
        // Removing needs a selected row, and the list is still empty.
        EXPECT_FALSE(Enabled(d.Control(IDC_S2_REMOVE_USERS)));
        gsSaveScreenshot(d.Sheet(), L"divided");
        // A local path is taken while typing and refused only on Next, which needs a network share
        // once the work is divided.
        EXPECT_EQ(d.ClickToBox(kNext, L"not-unc"), L"Work instruction file location C:\\Shared\\Work is not UNC path. "
                                              L"Please specify shared network path before continuing.");
        EXPECT_TRUE(gbWaitUntil([&] { return d.Focus() == d.Control(IDC_S2_SHARED_FOLDER); }));
        EXPECT_EQ(d.PageId(), IDD_WIZARD_SETTINGS2);

        // Undivided again: the log folder goes back to the user's.
        d.Click(IDC_S2_DIVIDE);
        EXPECT_TRUE(gbWaitUntil([&] { return !gpoGetWizard()->m_manager->mbIsDistributed(); }));
        EXPECT_FALSE(Enabled(d.Control(IDC_S2_SHARED_FOLDER)));
    });
}

TEST_F(SettingsGuiTest, SecondPageListsAndRemovesTheChosenUsers)
{
    // Declared outside the lambda, which captures it by reference, so the vault lasts for the
    // whole run of the wizard.
    GeneratedVault vault(goQuietVaultOptions(3), L"users");
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        ASSERT_TRUE(gbLogInThroughTheWizard(d, vault.View().msVaultName));
        UpgradeWizardState& wizard = *gpoGetWizard();
        // The generated vault has users of its own besides the one logged in.
        ASSERT_GE(wizard.m_users.size(), 2u);
        // The names come from the vault's own user object and are compared with the list later:
        // login in column 0, full name in column 1.
        Bstr login, fullName;
        ASSERT_EQ(wizard.m_users[1].user->get_Name(login.Put()), S_OK);
        ASSERT_EQ(wizard.m_users[1].user->get_FullName(fullName.Put()), S_OK);
        ASSERT_TRUE(gbJumpToPage(d, IDD_WIZARD_SETTINGS2));
        CListView list(d.Control(IDC_S2_USERS));
        EXPECT_EQ(list.GetItemCount(), 0);

        // The user ticks one user in the add users dialog; the page's list
        // then shows the chosen users.
        d.Click(IDC_S2_NOTIFY);
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_S2_ADD_USERS)); }));
        d.Click(IDC_S2_ADD_USERS);
        HWND dialog = d.WaitDialog(L"Add Users Dialog");
        ASSERT_NE(dialog, nullptr);
        HWND allUsers = ::GetDlgItem(dialog, IDC_ADD_USERS_LIST);
        CListView all(allUsers);
        // The dialog lists every user of the wizard in the order of m_users, so row 1 is
        // m_users[1].
        ASSERT_EQ(all.GetItemCount(), static_cast<int>(wizard.m_users.size()));
        EXPECT_EQ(all.GetItemText(1, 0), login.Str());
        LVITEMW box = {};
        // A list view with check boxes keeps the tick as its state image: 1 is unticked, 2 is
        // ticked. The mask limits the change to that image, so selection and focus stay as they
        // are.
        box.stateMask = LVIS_STATEIMAGEMASK;
        box.state = INDEXTOSTATEIMAGEMASK(2);
        ::SendMessageW(allUsers, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&box));
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // OK was posted, not sent, so the dialog closes some time later; the page's list is polled
        // until the row arrives.
        ASSERT_TRUE(gbWaitUntil([&] { return list.GetItemCount() == 1; }));
        EXPECT_TRUE(wizard.m_users[1].chosen);
        EXPECT_EQ(list.GetItemText(0, 0), login.Str());
        EXPECT_EQ(list.GetItemText(0, 1), fullName.Str());
        EXPECT_FALSE(Enabled(d.Control(IDC_S2_REMOVE_USERS)));
        list.SelectItem(0);
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_S2_REMOVE_USERS)); }));
        gsSaveScreenshot(d.Sheet());

        d.Click(IDC_S2_REMOVE_USERS);
        EXPECT_TRUE(gbWaitUntil([&] { return list.GetItemCount() == 0; }));
        // Removing clears the mark only. The user stays in m_users and could be chosen again.
        EXPECT_FALSE(wizard.m_users[1].chosen);
        for (const WizardUser& user : wizard.m_users)
            EXPECT_FALSE(user.chosen);
        EXPECT_FALSE(Enabled(d.Control(IDC_S2_REMOVE_USERS)));

        // Unticking the box disables the list again.
        d.Click(IDC_S2_NOTIFY);
        EXPECT_TRUE(gbWaitUntil([&] { return !Enabled(d.Control(IDC_S2_USERS)); }));
        EXPECT_FALSE(Enabled(d.Control(IDC_S2_ADD_USERS)));
    });
}

// One registry setup and the layout expected from it.
struct LayoutCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    bool setValue;
    // Ignored when setValue is false; the registry value is then deleted.
    DWORD value;
    bool shown;
};

class ThirdPageLayoutTest : public SettingsGuiTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ThirdPageLayoutTest, ShowsOrHidesTheNewerOptions)
{
    const LayoutCase k = GetParam();
    // Set before the wizard starts so that the page finds it, and put back only after Run has
    // returned. It points into k, which is a copy local to this test.
    NewerOptionsValue value(k.setValue ? &k.value : nullptr);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        ASSERT_TRUE(GoWithoutVault(d, IDD_WIZARD_SETTINGS3));
        EXPECT_TRUE(gbWaitUntil([&] { return d.Focus() == d.Control(IDC_S3_BOM_UPDATE); }));
        EXPECT_TRUE(Checked(d.Control(IDC_S3_BOM_UPDATE)));
        EXPECT_TRUE(Checked(d.Control(IDC_S3_COMPLETE_REBUILD)));
        for (int id : {IDC_S3_RESAVE_BOM, IDC_S3_CUSTOM_PROPERTIES, IDC_S3_REBUILD_MARK, IDC_S3_DISPLAY_MARK,
                       IDC_S3_CP_ALL, IDC_S3_CP_DRAWINGS, IDC_S3_RM_ASSEMBLIES, IDC_S3_DM_PARTS})
            EXPECT_EQ(Visible(d.Control(id)), k.shown) << id;
        RECT bom = {}, threads = {};
        ::GetWindowRect(d.Control(IDC_S3_BOM_UPDATE), &bom);
        ::GetWindowRect(d.Control(IDC_S3_COSMETIC_THREADS), &threads);
        // The distance between two rows is measured, not fixed, so the check holds for any font or
        // DPI. With tops at 100 and 124 the step is 24, and row 2 is expected at 124 + 48 = 172.
        const LONG step = threads.top - bom.top;
        int row = 1;
        for (int id : {IDC_S3_IGNORE_MISSING, IDC_S3_COMPLETE_REBUILD, IDC_S3_TARGET_FORMAT, IDC_S3_ACTIVATE_CONFIGS}) {
            RECT r = {};
            ::GetWindowRect(d.Control(id), &r);
            if (k.shown) {
                // With the newer options on show, these controls lie beyond the space that those
                // options take up.
                EXPECT_GT(r.top, threads.top + 3 * step) << id;
            } else {
                // With them hidden, the controls close up into rows 1 to 4 right below the threads
                // box and take its width and height.
                EXPECT_EQ(r.top, threads.top + row * step) << id;
                EXPECT_EQ(r.left, threads.left) << id;
                EXPECT_EQ(r.right, threads.right) << id;
                EXPECT_EQ(r.bottom - r.top, threads.bottom - threads.top) << id;
            }
            ++row;
        }
        if (k.shown) {
            EXPECT_TRUE(Checked(d.Control(IDC_S3_CP_ALL)));
            EXPECT_TRUE(Checked(d.Control(IDC_S3_RM_ALL)));
            EXPECT_TRUE(Checked(d.Control(IDC_S3_DM_ALL)));
            EXPECT_FALSE(Enabled(d.Control(IDC_S3_CP_PARTS)));
            // Ticking one option enables its own choices only; those of the rebuild mark stay
            // disabled.
            d.Click(IDC_S3_CUSTOM_PROPERTIES);
            EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_S3_CP_PARTS)); }));
            EXPECT_FALSE(Enabled(d.Control(IDC_S3_RM_PARTS)));
        }
        gsSaveScreenshot(d.Sheet());
    });
}

// A missing value shows the newer options just as 1 does; 0 hides them.
INSTANTIATE_TEST_SUITE_P(Values, ThirdPageLayoutTest,
                         ::testing::Values(LayoutCase{"Missing", false, 0, true}, LayoutCase{"One", true, 1, true},
                                           LayoutCase{"Zero", true, 0, false}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(SettingsGuiTest, OverwriteModesStartWithoutTheCompleteRebuild)
{
    WizardDriver::Run(L"", [](WizardDriver& d) {
        ASSERT_TRUE(GoWithoutVault(d, IDD_WIZARD_VERSION_SETTINGS));
        ASSERT_TRUE(d.ChooseRadio(IDC_VS_OVERWRITE));
        // Has to follow the choice of overwriting, since the box is disabled in the new version
        // mode.
        d.Click(IDC_VS_SKIP_BROKEN_CHECK);
        EXPECT_TRUE(gbWaitUntil([&] { return Checked(d.Control(IDC_VS_SKIP_BROKEN_CHECK)); }));
        // Skipped, the check needs no vault: Next goes on at once.
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SETTINGS1));
        EXPECT_EQ(gpoGetWizard()->m_manager->miGetUpgradeMode(), 4);
        ASSERT_TRUE(gbJumpToPage(d, IDD_WIZARD_SETTINGS3));
        // The same box starts checked in ThirdPageLayoutTest, where the mode was left alone, so
        // the mode chosen two pages earlier decides its start.
        EXPECT_FALSE(Checked(d.Control(IDC_S3_COMPLETE_REBUILD)));
    });
}

TEST_F(SettingsGuiTest, NextOnTheThirdPageAnalysesAndFormsTheLots)
{
    GeneratedVault vault(goQuietVaultOptions(120), L"road");
    // The analysis waits after its first phase until the dialog has been seen.
    HANDLE seen = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Lets only the first call for this phase wait, whichever thread it comes from. The second
    // analysis, after Back and Next, runs straight through.
    std::atomic<bool> waited{false};
    // Blocks the analysis inside the hook until the event is set. The 20 second limit lets it go
    // on even if a failed ASSERT leaves the lambda before SetEvent.
    gvSetAnalysisPhaseHook([&](const wchar_t* phase) {
        if (std::wstring(phase) == analysis_phase::kPrefetch && !waited.exchange(true))
            ::WaitForSingleObject(seen, 20000);
    });
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        ASSERT_TRUE(gbLogInThroughTheWizard(d, vault.View().msVaultName));
        gvSelectEverything(vault.Generated());
        ASSERT_TRUE(gbJumpToPage(d, IDD_WIZARD_VERSION_SETTINGS));
        ASSERT_TRUE(gbWalkToThirdSettingsPage(d, L"Settings road"));
        gsSaveScreenshot(d.Sheet(), L"third-page");
        // A plain click instead of ClickToPage, because the progress dialog comes up before the
        // next page and is to be looked at first.
        d.Click(kNext);
        HWND progress = d.WaitDialog(L"Analyzing Files", 30000);
        // EXPECT with an if, not ASSERT: the lambda must go on to SetEvent, or the analysis would
        // sit out its whole wait.
        EXPECT_TRUE(progress);
        if (progress) {
            // Cancel is disabled while the analysis is held in this phase.
            EXPECT_FALSE(Enabled(::GetDlgItem(progress, IDCANCEL)));
            gsSaveScreenshot(progress, L"analyzing");
        }
        ::SetEvent(seen);
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_FINISH));
        gsSaveScreenshot(d.Sheet(), L"finish");
        const CUpgradeMgr& manager = *gpoGetWizard()->m_manager;
        EXPECT_FALSE(manager.m_lots.empty());
        // Counts the entries over all levels of all lots, since a lot could exist and still hold
        // nothing.
        std::size_t entries = 0;
        for (const CUpgradeMgr::Lot& lot : manager.m_lots)
            for (const CUpgradeMgr::Batch& level : lot)
                entries += level.size();
        EXPECT_GT(entries, 0u);
        // Together with the check for empty above, this means exactly one lot.
        EXPECT_LE(manager.m_lots.size(), 1u);
        EXPECT_FALSE(manager.m_internalBatches.empty());
        EXPECT_EQ(manager.m_workInstructionFileCount, 0);

        // Back and Next again: analysed anew, the same lots, nothing twice.
        const std::size_t lots = manager.m_lots.size();
        // The lot count and entry total were copied beforehand, because manager refers to the live
        // object that the second analysis fills again.
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SETTINGS3));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_FINISH));
        std::size_t again = 0;
        for (const CUpgradeMgr::Lot& lot : manager.m_lots)
            for (const CUpgradeMgr::Batch& level : lot)
                again += level.size();
        EXPECT_EQ(manager.m_lots.size(), lots);
        // The total catches entries added twice to an existing lot, which the number of lots alone
        // would not show.
        EXPECT_EQ(again, entries);
    });
    ::CloseHandle(seen);
}

}  // namespace
