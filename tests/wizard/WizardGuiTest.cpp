/*
 * Drives the real wizard through its Welcome, Version, Vault, monitor, About and help paths and
 * checks both the windows and the wizard's state. WizardDriver::Run runs each test's lambda on a
 * user thread while the application runs on the test's thread, so remembered files, hooks and
 * vaults must be set up before Run. Clicks are posted and return at once, so their results are
 * waited for before they are read. The remember key, vault hook and vault view outlive Run and are
 * put back in TearDown.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include "AboutDlg.h"
#include "FakeVaultObjects.h"
#include "ui/Controls.h"
#include "ComPtr.h"
#include "GuiTestUtil.h"
#include "KvdSettings.h"
#include "Screenshot.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestKey.h"
#include "UpgradeWizard.h"
#include "WizardDriver.h"
#include "WizardResource.h"
#include "vault/VaultHelper.h"
#include "wif/WifSeams.h"
#include "StubVault.h"

namespace {

// Both belong to the sheet and not to a page, so their state is read through SheetButton().
constexpr int kBack = 0x3023;
constexpr int kNext = 0x3024;

bool Enabled(HWND wnd) { return ::IsWindowEnabled(wnd) != FALSE; }
bool Checked(HWND wnd) { return ::SendMessageW(wnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }

RECT ClientRect(HWND parent, HWND child)
{
    // A RECT is laid out as two POINTs, so mapping two points converts both corners from screen to
    // parent coordinates.
    RECT r = {};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The first descendant window of that class, or null.
HWND ghFindDescendant(HWND parent, const wchar_t* className)
{
    // FindWindowExW sees direct children only, so the search goes depth first: a child is
    // compared, then its own descendants, then its next sibling.
    for (HWND child = ::FindWindowExW(parent, nullptr, nullptr, nullptr); child;
         child = ::FindWindowExW(parent, child, nullptr, nullptr)) {
        wchar_t name[64] = {};
        ::GetClassNameW(child, name, 64);
        if (wcscmp(name, className) == 0)
            return child;
        if (HWND found = ghFindDescendant(child, className))
            return found;
    }
    return nullptr;
}

// Waits for the Welcome page and goes on to the Version page.
void GoToVersionPage(WizardDriver& d)
{
    // A failed ASSERT returns from this helper alone; the calling lambda carries on with its next
    // statement.
    ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
    ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_VERSION));
}

// Every wizard test remembers interrupted runs in a key of its own.
class WizardTest : public ::testing::Test {
protected:
    // The key has to be set before Run, since Welcome already decides from it whether restart is
    // offered.
    void SetUp() override { gvSetWifRememberKey(m_remember.Path()); }
    void TearDown() override { gvSetWifRememberKey(L""); }
    void Remember(const std::wstring& path) { m_remember.SetString(L"", L"Work Instruction File", path); }

    // Built before SetUp, so its path is ready there, and destroyed after TearDown, when the
    // wizard has been pointed elsewhere.
    TestKey m_remember{L"WizardRemembered"};
};

TEST_F(WizardTest, OpensOnWelcomeWithTitleAndAboutButton)
{
    WizardDriver::Run(L"", [](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
        // The title and the button states may settle after the page shows, so they are polled.
        EXPECT_TRUE(gbWaitUntil([&] { return gsWindowText(d.Sheet()) == L"Vortan Korvid Traviso Tool"; }));
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.SheetButton(kNext)) && !Enabled(d.SheetButton(kBack)); }));
        EXPECT_TRUE(Checked(d.Control(IDC_TASK_COORDINATOR)));
        EXPECT_FALSE(Enabled(d.Control(IDC_TASK_RESTART)));
        EXPECT_EQ(gsWindowText(d.Control(IDC_WELCOME_TEXT)), L"Select the appropriate task to launch:");

        HWND about = d.SheetButton(IDC_ABOUT_BUTTON);
        ASSERT_TRUE(about);
        EXPECT_TRUE(::IsWindowVisible(about));
        EXPECT_EQ(gsWindowText(about), L"&About");
        const RECT a = ClientRect(d.Sheet(), about);
        const RECT cancel = ClientRect(d.Sheet(), d.SheetButton(IDCANCEL));
        const RECT help = ClientRect(d.Sheet(), d.SheetButton(IDHELP));
        EXPECT_EQ(a.right - a.left, cancel.right - cancel.left);
        EXPECT_EQ(a.top, cancel.top);
        EXPECT_EQ(a.bottom, cancel.bottom);
        // About keeps the same distance from the sheet's left edge as Cancel keeps from Help. With
        // Cancel at 200 to 275 and Help at 281 to 356, that is 356 - 275 - 75 = 6.
        EXPECT_EQ(a.left, help.right - cancel.right - (cancel.right - cancel.left));
        EXPECT_FALSE(gsSaveScreenshot(d.Sheet()).empty());

        // Cancel asks; No keeps the wizard, Yes closes it.
        d.Click(IDCANCEL);
        HWND box = d.WaitMessageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(WizardDriver::MessageText(box), L"Are you sure you want to quit this Tool?");
        EXPECT_EQ(gsWindowText(box), L"Traviso Tool");
        gsSaveScreenshot(box, L"quit-question");
        ASSERT_TRUE(WizardDriver::Answer(box, IDNO));
        // Here the wait is meant to run out: the sheet must still exist half a second after No.
        EXPECT_FALSE(d.WaitClosed(500));
        EXPECT_EQ(d.PageId(), IDD_WIZARD_WELCOME);
        d.Click(IDCANCEL);
        // The first box is gone, so the second question has a new handle that must be waited for.
        box = d.WaitMessageBox();
        ASSERT_TRUE(box);
        WizardDriver::Answer(box, IDYES);
        EXPECT_TRUE(d.WaitClosed());
    });
}

TEST_F(WizardTest, RestartIsOfferedWhenAnInterruptedFileIsRemembered)
{
    // The test stores this path but makes no file there.
    const std::wstring file = L"C:\\Shared\\Upgrade 1A2B Batch 1.wrkins";
    Remember(file);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
        EXPECT_TRUE(Enabled(d.Control(IDC_TASK_RESTART)));
        EXPECT_TRUE(Checked(d.Control(IDC_TASK_RESTART)));
        EXPECT_FALSE(Checked(d.Control(IDC_TASK_COORDINATOR)));
        gsSaveScreenshot(d.Sheet());
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_CONTINUE));
        EXPECT_EQ(gpoGetWizard()->m_workInstructionPath, file);

        // The file is forgotten meanwhile: back on Welcome restart stays chosen but disabled.
        m_remember.SetString(L"", L"Work Instruction File", L"");
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_WELCOME));
        EXPECT_TRUE(Checked(d.Control(IDC_TASK_RESTART)));
        EXPECT_FALSE(Enabled(d.Control(IDC_TASK_RESTART)));

        // Agent and monitor tasks are chosen again when coming back from their pages.
        for (auto [radio, page] : {std::pair{IDC_TASK_AGENT, IDD_WIZARD_SLAVE}, std::pair{IDC_TASK_MONITOR, IDD_WIZARD_MONITOR}}) {
            ASSERT_TRUE(d.ChooseRadio(radio));
            ASSERT_TRUE(d.ClickToPage(kNext, page));
            // The path taken over by the restart task must be dropped once another task is chosen.
            EXPECT_TRUE(gpoGetWizard()->m_workInstructionPath.empty());
            ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_WELCOME));
            EXPECT_TRUE(Checked(d.Control(radio)));
        }
    });
}

TEST_F(WizardTest, MonitorSwitchOpensTheMonitorProgressPage)
{
    TempFolder parent(L"wizard-monitor");
    const std::wstring folder = parent.Path() + L"\\Shared Work";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // The folder holds a space and stands between two "<" signs; it must come out whole, and /v
    // after it must still be read.
    WizardDriver::Run(L"/monitor <" + folder + L"< /v", [&](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_MONITOR_PROGRESS));
        EXPECT_TRUE(gbWaitUntil([&] { return gsWindowText(d.Sheet()) == L"Vortan Korvid Traviso Tool"; }));
        EXPECT_EQ(gsWindowText(d.SheetButton(IDCANCEL)), L"Close");
        EXPECT_TRUE(gbWaitUntil([&] { return !::IsWindowVisible(d.SheetButton(kBack)) && !::IsWindowVisible(d.SheetButton(kNext)); }));
        EXPECT_EQ(gpoGetWizard()->m_monitorFolder, folder);
        EXPECT_TRUE(gpoGetWizard()->m_verbose);
        gsSaveScreenshot(d.Sheet());
        // ClickToBox returns the box's text, or kNoBox when none came, so one comparison checks
        // both that it showed and what it said.
        ASSERT_EQ(d.ClickToBox(IDCANCEL, L"", IDYES), L"Are you sure you want to close the monitor upgrade window?");
        EXPECT_TRUE(d.WaitClosed());
    });
}

TEST_F(WizardTest, VersionPageLeavesOneManagerForTheLastChoice)
{
    WizardDriver::Run(L"", [](WizardDriver& d) {
        GoToVersionPage(d);
        EXPECT_TRUE(Checked(d.Control(IDC_VERSION_2026)));
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.SheetButton(kBack)) && Enabled(d.SheetButton(kNext)); }));
        gsSaveScreenshot(d.Sheet());

        // 2025 is not installed here: the manager is made, the page stays.
        ASSERT_TRUE(d.ChooseRadio(IDC_VERSION_2025));
        ASSERT_EQ(d.ClickToBox(kNext, L"not-installed"), L"VORTAN 2025 installation is not found in this computer.");
        EXPECT_EQ(d.PageId(), IDD_WIZARD_VERSION);
        // The manager is made before the installation check fails, so it exists although the page
        // did not change.
        ASSERT_TRUE(gpoGetWizard()->m_manager);
        EXPECT_EQ(gpoGetWizard()->m_manager->miGetTargetVersion(), 2025);

        // A plain click is enough, because GoToVersionPage begins by waiting for Welcome.
        d.Click(kBack);
        GoToVersionPage(d);
        ASSERT_TRUE(d.ChooseRadio(IDC_VERSION_2024));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_VAULT));
        ASSERT_TRUE(gpoGetWizard()->m_manager);
        // The manager for 2025 from the failed attempt must have been replaced, not kept.
        EXPECT_EQ(gpoGetWizard()->m_manager->miGetTargetVersion(), 2024);
        EXPECT_TRUE(gpoGetWizard()->m_manager->mbIsCoordinator());
    });
}

TEST_F(WizardTest, AboutBoxShowsTheVersion)
{
    WizardDriver::Run(L"", [](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
        d.Click(IDC_ABOUT_BUTTON);
        HWND about = d.WaitDialog(L"About Vortan Korvid Traviso Tool");
        ASSERT_TRUE(about);
        // The exact version text is pinned, so a change of version or build number has to be made
        // here too.
        EXPECT_EQ(gsWindowText(::GetDlgItem(about, IDC_ABOUT_VERSION)), L"34.0 build '5069'");
        EXPECT_EQ(gsWindowText(::GetDlgItem(about, IDC_ABOUT_NAME)), L"Vortan Korvid Traviso Tool");
        EXPECT_FALSE(gsWindowText(::GetDlgItem(about, IDC_ABOUT_LEGAL1)).empty());
        gsSaveScreenshot(about);
        // Answer works for any dialog that has the button, not just for message boxes.
        WizardDriver::Answer(about, IDOK);
        EXPECT_EQ(d.PageId(), IDD_WIZARD_WELCOME);
    });
}

// A vault client whose vault object lists no local views.
class NoViewsVault final : public StubVault {
public:
    NoViewsVault() { m_objectsResult = S_OK; }
    STDMETHODIMP GetVaultViews(SAFEARRAY** views) override
    {
        *views = nullptr;
        // Success with a null array: the vault object works but has nothing to list, unlike the
        // case where creating it fails.
        return S_OK;
    }
};

// Goes from Welcome to the Vault page through the Version page's default (2026, installed).
void GoToVaultPage(WizardDriver& d)
{
    GoToVersionPage(d);
    ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_VAULT));
}

// One way to end up without a vault to choose, with what the user then sees.
struct EmptyCase {
    HRESULT create;          // what creating the vault object gives
    const wchar_t* box;      // the box shown while the list fills, null for none
    int items;               // list items afterwards
};

class VaultPageEmptyTest : public WizardTest, public ::testing::WithParamInterface<EmptyCase> {
protected:
    void TearDown() override
    {
        // The hook is static and would reach into later tests; TearDown removes it even after a
        // failed assertion.
        VaultHelper::mvSetCreateVaultHook(nullptr);
        WizardTest::TearDown();
    }
};

TEST_P(VaultPageEmptyTest, NextAsksForAVault)
{
    const EmptyCase k = GetParam();
    // k is captured by copy because the hook stays set until TearDown, when this function's locals
    // are gone.
    VaultHelper::mvSetCreateVaultHook([k](IUnknown** vault) {
        if (FAILED(k.create))
            return k.create;
        *vault = new NoViewsVault;
        return S_OK;
    });
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToVersionPage(d);
        // Not ClickToPage: in the failing case a box comes up first and has to be answered before
        // the page can be waited for.
        d.Click(kNext);
        if (k.box) {
            const std::wstring text = d.AnswerBox(L"creation-failed");
            // Only the beginning is compared, up to and including the line break; the full text is
            // printed on failure.
            ASSERT_EQ(text.substr(0, wcslen(k.box)), k.box) << text;
        }
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_VAULT));
        HWND list = d.Control(IDC_VAULT_LIST);
        // An empty list of views gives one placeholder row, a failed creation gives no row at all.
        EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), k.items);
        if (k.items) {
            EXPECT_EQ(CListView(list).GetItemText(0, 0), L"<No file vaults found.>");
        }
        gsSaveScreenshot(d.Sheet());
        // The placeholder row must not pass for a vault, so Next asks in both cases.
        ASSERT_EQ(d.ClickToBox(kNext), L"Please select a file vault to upgrade files in.");
        EXPECT_EQ(d.PageId(), IDD_WIZARD_VAULT);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, VaultPageEmptyTest,
                         ::testing::Values(EmptyCase{S_OK, nullptr, 1},
                                           EmptyCase{REGDB_E_CLASSNOTREG, L"Cannot create interface towards Korvid.\n", 0}));

class VaultPageTest : public WizardTest {
protected:
    void SetUp() override
    {
        // The base part runs first here and last in TearDown, so the remember key is in place for
        // the vault's whole life.
        WizardTest::SetUp();
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // Process id and tick count keep the vault name and folder of one run apart from those of
        // another.
        const std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64() % 100000);
        m_folder = std::wstring(temp) + L"trv-wizard-" + tag;
        KvdCreateOptions create;
        create.msVaultName = L"Wizard Vault " + tag;
        create.msDataFolder = m_folder + L"\\data";
        create.msLocalViewFolder = m_folder + L"\\view";
        create.msLogin = L"coordinator";
        create.msFullName = L"Coordinator of Upgrades";
        m_view = gvCreateVault(create);
    }
    void TearDown() override
    {
        // The view is removed while its folders still exist, then the folders go.
        gvDeleteVaultView(m_view.msVaultName);
        gvRemoveTree(m_folder);
        WizardTest::TearDown();
    }

    std::wstring m_folder;
    KvdViewSettings m_view;
};

TEST_F(VaultPageTest, ListsTheLocalViewsAndLogsIn)
{
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToVaultPage(d);
        CListView list(d.Control(IDC_VAULT_LIST));
        int ours = -1;
        // Views of other vaults on the machine may be listed as well, so the row is found by name;
        // every row must carry image 0.
        for (int i = 0; i < list.GetItemCount(); ++i) {
            EXPECT_EQ(list.GetItemImage(i), 0);
            if (list.GetItemText(i, 0) == m_view.msVaultName)
                ours = i;
        }
        ASSERT_GE(ours, 0);
        // Read before SelectItem changes it: the page itself selects the first row.
        EXPECT_EQ(list.GetSelectedIndex(), 0);
        list.SelectItem(ours);
        list.EnsureVisible(ours);
        gsSaveScreenshot(d.Sheet());

        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SEARCH));
        // Read once the Search page shows, when the login started by Next has finished.
        UpgradeWizardState& wizard = *gpoGetWizard();
        EXPECT_EQ(wizard.m_vaultName, m_view.msVaultName);
        EXPECT_TRUE(wizard.m_vault);
        EXPECT_EQ(wizard.m_userName, L"Coordinator of Upgrades");
        EXPECT_EQ(wizard.m_users.size(), 1u);
        EXPECT_TRUE(wizard.m_database);
        EXPECT_TRUE(wizard.m_cadBuildDetected);

        // The same vault again: logged in anew, the connection and users kept.
        Db* database = wizard.m_database.Get();
        // Both pointers are kept without a reference, just to compare identity later. The empty
        // check matters because the EXPECT on the user count above does not stop the test.
        IKvdUser* user = wizard.m_users.empty() ? nullptr : wizard.m_users[0].user.Get();
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_VAULT));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SEARCH));
        EXPECT_EQ(wizard.m_database.Get(), database);
        // An ASSERT, since the next line reads the first element.
        ASSERT_EQ(wizard.m_users.size(), 1u);
        EXPECT_EQ(wizard.m_users[0].user.Get(), user);
    });
}

TEST_F(WizardTest, HelpOpensTheHelpFile)
{
    WizardDriver::Run(L"", [](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
        const std::wstring helpFile = static_cast<CUpgradeWizard*>(gpoGetWizard())->msGetHelpFile();
        // The path is narrowed character by character for the message, which is readable for plain
        // ASCII paths.
        EXPECT_NE(::GetFileAttributesW(helpFile.c_str()), INVALID_FILE_ATTRIBUTES) << "no help file at " << std::string(helpFile.begin(), helpFile.end());
        d.Click(IDHELP);
        HWND help = nullptr;
        EXPECT_TRUE(gbWaitUntil([&] {
            // The search covers top-level windows of the whole desktop by title, not just those of
            // this process.
            help = ::FindWindowW(nullptr, L"Vortan Korvid Traviso Tool Help");
            return help && ::IsWindowVisible(help);
        }, 20000));
        // The contents pane lists the help file's three topics.
        HWND contents = nullptr;
        // The contents tree may appear and fill after the window shows, so both the tree and its
        // count are polled.
        EXPECT_TRUE(gbWaitUntil([&] {
            contents = ghFindDescendant(help, L"SysTreeView32");
            return contents && ::SendMessageW(contents, TVM_GETCOUNT, 0, 0) == 3;
        }));
        gsSaveScreenshot(help);
        // Without this check a null handle would post WM_CLOSE to the calling thread's own queue.
        if (help)
            ::PostMessageW(help, WM_CLOSE, 0, 0);
        // Waiting for the window to go keeps a later search by title from finding it.
        EXPECT_TRUE(gbWaitUntil([&] { return !help || !::IsWindow(help); }));
    });
}

}  // namespace
