// The agent's and the restart's pages in this process, on a computer of its
// own, while station processes on other computers (trv_station) share the
// folder of the work instruction files: a coordinator writes them, stations
// run or take some of them. The roads end at the Finish page.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include "Scenario.h"
#include "GuiTestUtil.h"
#include "Screenshot.h"
#include "TestKey.h"
#include "UniqueHandle.h"
#include "UpgradeWizard.h"
#include "WizardDriver.h"
#include "WizardResource.h"
#include "WizardSlave.h"
#include "ui/Controls.h"
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"

namespace {

constexpr int kBack = CPropertySheet::kBackId;
constexpr int kNext = CPropertySheet::kNextId;

bool Checked(HWND wnd) { return ::SendMessageW(wnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Visible(HWND wnd) { return ::IsWindowVisible(wnd) != FALSE; }

std::vector<std::wstring> ComboItems(HWND combo)
{
    std::vector<std::wstring> items;
    const int n = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        items.push_back(CComboBox(combo).GetLBText(i));
    return items;
}

std::wstring SelectedItem(HWND combo)
{
    const int i = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    return i < 0 ? std::wstring() : CComboBox(combo).GetLBText(i);
}

std::string Narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

std::string Joined(const std::vector<std::wstring>& names)
{
    std::string all;
    for (const std::wstring& n : names)
        all += Narrow(n) + "; ";
    return all;
}

// Types a folder into the agent page's folder field, as the user does.
void TypeFolder(WizardDriver& d, const std::wstring& folder)
{
    ::SendMessageW(d.Control(IDC_SLAVE_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
}

bool WaitItems(WizardDriver& d, const std::vector<std::wstring>& expected)
{
    return gbWaitUntil([&] { return ComboItems(d.Control(IDC_SLAVE_FILE_LIST)) == expected; });
}

// The key's line of a work instruction file's text, as the writer makes it,
// with another value.
void SetKey(std::string& text, const std::string& key, const std::string& value)
{
    const size_t at = text.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key;
    const size_t start = at + 1 + key.size() + 1;
    text.replace(start, text.find('\r', start) - start, value);
}

void GoToAgentPage(WizardDriver& d)
{
    ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
    ASSERT_TRUE(d.ChooseRadio(IDC_TASK_AGENT));
    ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SLAVE));
}

// The vault, the coordinator's files and the other stations of one test.
class AgentPagesTest : public e2e::ScenarioTest {
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        // The station driver as built, by its Windows path (Wine shows "/" as drive Z:).
        m_exe = L"Z:" TRV_STATION_EXE;
        std::replace(m_exe.begin(), m_exe.end(), L'/', L'\\');
        gvSetWifRememberKey(m_rememberKey);
    }
    void TearDown() override
    {
        // Whatever the wizard left locked on this computer.
        for (const std::wstring& name : e2e::ListFiles(m_shared, L"*.wrkins"))
            WorkInstructionFile::mbUnlock(m_shared + L"\\" + name);
        gvSetWifRememberKey(L"");
        ScenarioTest::TearDown();
    }

    // The coordinator's files (names, sorted) after a vault of that many documents.
    std::vector<std::wstring> Prepare(int documents, int seed, int files)
    {
        MakeVault(documents, seed);
        if (HasFatalFailure())
            return {};
        EXPECT_EQ(0, Coordinate(files, 0)) << m_outputs;
        std::vector<std::wstring> names = e2e::ListFiles(m_shared, L"*.wrkins");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names.size(), static_cast<size_t>(files)) << m_outputs;
        return names;
    }
    std::wstring Path(const std::wstring& name) const { return m_shared + L"\\" + name; }
    // A station on another computer takes the file and keeps it.
    void LockOn(int station, const std::wstring& name)
    {
        ASSERT_EQ(0, RunOn(station, L"lock-" + std::to_wstring(station), L"lock " + Q(Path(name)))) << m_outputs;
    }
    std::wstring Remembered() const
    {
        wchar_t value[MAX_PATH * 2] = {};
        DWORD size = sizeof(value);
        if (::RegGetValueW(HKEY_CURRENT_USER, m_rememberKey.c_str(), L"Work Instruction File", RRF_RT_REG_SZ, nullptr,
                           value, &size) != ERROR_SUCCESS)
            return L"<missing>";
        return value;
    }
    void Remember(const std::wstring& path) const
    {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, m_rememberKey.c_str(), L"Work Instruction File", REG_SZ, path.c_str(),
                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }
    static std::wstring Owner(const std::wstring& path)
    {
        std::wstring owner = WorkInstructionFile::msGetLockOwner(path);
        if (!owner.empty() && owner.back() == L'\0')
            owner.pop_back();
        return owner;
    }
};

// The agent page lists what is left to do: not the file a station finished,
// not the one another station holds. A file that a third station takes after
// the listing is refused on Next (text 29) and the list is made again; the
// next file goes through to the summary, its lock given back on Back and
// taken again, and the summary's Next analyses it up to the Finish page.
TEST_F(AgentPagesTest, ListsOnlyAvailableFilesAndTakesOne)
{
    const std::vector<std::wstring> files = Prepare(24, 51, 4);
    if (HasFailure())
        return;
    ASSERT_EQ(0, RunStation(L"runner", L" --one")) << m_outputs;
    std::vector<std::wstring> available;
    for (const std::wstring& f : files)
        if (WorkInstructionFile::miGetExitCode(Path(f)) != 1)
            available.push_back(f);
    ASSERT_EQ(available.size(), 3u) << "one file is finished\n" << m_outputs;
    LockOn(2, available.back());
    const std::wstring held = available.back();
    available.pop_back();
    const std::wstring empty = m_folder + L"\\empty";
    ::CreateDirectoryW(empty.c_str(), nullptr);
    const std::wstring me = WorkInstructionFile::msGetComputerName();

    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToAgentPage(d);
        EXPECT_TRUE(gbWaitUntil([&] { return ::IsWindowEnabled(d.SheetButton(kBack)) && ::IsWindowEnabled(d.SheetButton(kNext)); }));
        // A folder without files: Next tells so and stays.
        TypeFolder(d, empty);
        ASSERT_TRUE(WaitItems(d, {}));
        EXPECT_EQ(d.ClickToBox(kNext, L"none-available"),
                  L"Couldn't find any available work instruction files from the specified location.");
        EXPECT_EQ(d.PageId(), IDD_WIZARD_SLAVE);

        TypeFolder(d, m_shared);
        ASSERT_TRUE(WaitItems(d, available)) << Joined(ComboItems(d.Control(IDC_SLAVE_FILE_LIST)));
        EXPECT_EQ(SelectedItem(d.Control(IDC_SLAVE_FILE_LIST)), available[0]);
        gsSaveScreenshot(d.Sheet(), L"listed");
        ::SendMessageW(d.Control(IDC_SLAVE_FILE_LIST), CB_SHOWDROPDOWN, TRUE, 0);
        gsSaveScreenshot(nullptr, L"listed-open");
        ::SendMessageW(d.Control(IDC_SLAVE_FILE_LIST), CB_SHOWDROPDOWN, FALSE, 0);

        // Station 3 takes the chosen file meanwhile.
        LockOn(3, available[0]);
        EXPECT_EQ(d.ClickToBox(kNext, L"taken-meanwhile"),
                  L"Work instruction file is locked by other user. Select another work instruction file before continuing.");
        const std::vector<std::wstring> left(available.begin() + 1, available.end());
        EXPECT_TRUE(WaitItems(d, left)) << Joined(ComboItems(d.Control(IDC_SLAVE_FILE_LIST)));
        EXPECT_EQ(d.PageId(), IDD_WIZARD_SLAVE);
        EXPECT_EQ(Owner(Path(available[0])), StationName(3));
        gsSaveScreenshot(d.Sheet(), L"refreshed");

        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SLAVE_SUMMARY));
        UpgradeWizardState& wizard = *gpoGetWizard();
        const std::wstring taken = Path(left[0]);
        EXPECT_EQ(wizard.m_workInstructionPath, taken);
        EXPECT_EQ(Owner(taken), me);
        ASSERT_TRUE(wizard.m_manager);
        EXPECT_FALSE(wizard.m_manager->mbIsCoordinator());
        EXPECT_FALSE(wizard.m_manager->mbIsContinuedUpgrade());
        EXPECT_EQ(wizard.m_manager->miGetTargetVersion(), 2026);
        EXPECT_EQ(wizard.m_vaultName, m_vault);
        EXPECT_TRUE(wizard.m_vault);
        EXPECT_TRUE(wizard.m_database);
        EXPECT_EQ(gsWindowText(d.Control(IDC_SUMMARY_COMMENT)), e2e::kComment);
        EXPECT_EQ(gsWindowText(d.Control(IDC_SUMMARY_LOG_FOLDER)), m_logs);
        // No users to notify: the focus goes to Next, not into a read-only field.
        EXPECT_TRUE(gbWaitUntil([&] { return d.Focus() == d.SheetButton(kNext); })) << d.Focus();
        EXPECT_EQ(gsLayoutFaults(d.Page()), L"");
        gsSaveScreenshot(d.Sheet(), L"summary");

        // Back gives the file up; choosing it again takes it again.
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SLAVE));
        EXPECT_TRUE(gbWaitUntil([&] { return !WorkInstructionFile::mbIsLocked(taken); }));
        EXPECT_TRUE(wizard.m_workInstructionPath.empty());
        EXPECT_TRUE(WaitItems(d, left));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SLAVE_SUMMARY));
        EXPECT_EQ(Owner(taken), me);

        // The analysis of the file's batch, then the Finish page with the lock kept.
        EXPECT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_FINISH)) << m_outputs;
        EXPECT_EQ(Owner(taken), me);
        ASSERT_TRUE(wizard.m_manager);
        EXPECT_FALSE(wizard.m_manager->m_internalBatches.empty());
        gsSaveScreenshot(d.Sheet(), L"finish");
    });
    EXPECT_EQ(Owner(Path(held)), StationName(2)) << "the file another station holds stays its own";
    EXPECT_EQ(Owner(Path(available[0])), StationName(3));
}

struct ModeCase {
    const char* name;
    int mode;
    int latest, withRevision, latestWithRevision;  // the three overwrite variants
    int options;                                   // 1: every check box option on, 0: off
    std::vector<int> checked;                      // shown and checked
    std::vector<int> unchecked;                    // shown, not checked
};

// The summary shows the version mode of the file (modes 0 to 4) with only the
// controls of that mode, the options as the file sets them, and the users
// chosen for notification; Back and Cancel give the file up.
TEST_F(AgentPagesTest, SummaryShowsTheFilesVersionMode)
{
    const std::vector<std::wstring> files = Prepare(12, 52, 1);
    if (HasFailure())
        return;
    const std::wstring modes = m_folder + L"\\modes";
    ::CreateDirectoryW(modes.c_str(), nullptr);
    const std::wstring file = modes + L"\\" + files[0];
    // Three users to notify in the file: more than the list shows at once.
    std::string chosen;
    for (const wchar_t* login : {L"designer2", L"checker", L"designer1"})
        chosen += std::to_string(Scalar(L"SELECT UserID FROM Users WHERE Login = ?", {std::wstring(login)})) + "\r\r\n";
    std::string text = gsReadFileBytes(Path(files[0]));
    const size_t users = text.find("[Users]\r\r\n");
    ASSERT_NE(users, std::string::npos);
    text.insert(users + 10, chosen);

    const std::vector<int> options = {IDC_SUMMARY_AUTO_BOM,      IDC_SUMMARY_IGNORE_MISSING,   IDC_SUMMARY_FORCE_REBUILD,
                                      IDC_SUMMARY_PROCESS_TARGET, IDC_SUMMARY_COSMETIC_THREADS};
    const std::vector<int> modeIds = {IDC_SUMMARY_NO_REVISION,        IDC_SUMMARY_MOVE_REVISION,
                                      IDC_SUMMARY_INCREMENT_REVISION, IDC_SUMMARY_RELINKED,
                                      IDC_SUMMARY_EXCLUDED,           IDC_SUMMARY_OVERWRITE_ALL,
                                      IDC_SUMMARY_OVERWRITE_LATEST,   IDC_SUMMARY_OVERWRITE_WITH_REVISION,
                                      IDC_SUMMARY_OVERWRITE_LATEST_WITH_REVISION};
    const ModeCase cases[] = {
        {"mode-0", 0, 0, 0, 0, 1, {IDC_SUMMARY_NO_REVISION, IDC_SUMMARY_EXCLUDED}, {}},
        {"mode-1", 1, 0, 0, 0, 0, {IDC_SUMMARY_MOVE_REVISION, IDC_SUMMARY_EXCLUDED}, {}},
        {"mode-2", 2, 0, 0, 0, 1, {IDC_SUMMARY_INCREMENT_REVISION, IDC_SUMMARY_EXCLUDED}, {}},
        {"mode-3", 3, 0, 0, 0, 0, {IDC_SUMMARY_OVERWRITE_ALL}, {}},
        {"mode-4-latest", 4, 1, 0, 0, 1, {IDC_SUMMARY_OVERWRITE_LATEST},
         {IDC_SUMMARY_OVERWRITE_WITH_REVISION, IDC_SUMMARY_OVERWRITE_LATEST_WITH_REVISION}},
        {"mode-4-revisions", 4, 0, 1, 1, 0, {IDC_SUMMARY_OVERWRITE_WITH_REVISION, IDC_SUMMARY_OVERWRITE_LATEST_WITH_REVISION},
         {IDC_SUMMARY_OVERWRITE_LATEST}},
        {"mode-4-none", 4, 0, 0, 0, 0, {},
         {IDC_SUMMARY_OVERWRITE_LATEST, IDC_SUMMARY_OVERWRITE_WITH_REVISION, IDC_SUMMARY_OVERWRITE_LATEST_WITH_REVISION}},
    };
    auto write = [&](const ModeCase& c) {
        std::string variant = text;
        auto set = [&](const std::string& key, int value) { SetKey(variant, key, std::to_string(value)); };
        set("Revision tag", c.mode);
        set("Latest parent", c.latest);
        set("All versions", c.withRevision);
        set("Latest version with revision", c.latestWithRevision);
        for (const char* key : {"Automatic update of BOM", "Ignore files with missing refs", "Force rebuild",
                                "Process files in target format", "Upgrade cosmetic threads"})
            set(key, c.options);
        ASSERT_TRUE(gbWriteFileBytes(file, variant));
    };

    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToAgentPage(d);
        write(cases[0]);
        TypeFolder(d, modes);
        ASSERT_TRUE(WaitItems(d, {files[0]}));
        for (const ModeCase& c : cases) {
            SCOPED_TRACE(c.name);
            write(c);
            ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SLAVE_SUMMARY));
            EXPECT_EQ(gsWindowText(d.Control(IDC_SUMMARY_TARGET)), L"VORTAN 2026");
            EXPECT_EQ(gsWindowText(d.Control(IDC_SUMMARY_VAULT)), m_vault);
            for (int id : modeIds) {
                const bool checked = std::count(c.checked.begin(), c.checked.end(), id) > 0;
                const bool shown = checked || std::count(c.unchecked.begin(), c.unchecked.end(), id) > 0;
                EXPECT_EQ(Visible(d.Control(id)), shown) << id;
                if (shown) {
                    EXPECT_EQ(Checked(d.Control(id)), checked) << id;
                }
                EXPECT_FALSE(::IsWindowEnabled(d.Control(id))) << id;
            }
            for (int id : options) {
                EXPECT_TRUE(Visible(d.Control(id))) << id;
                EXPECT_EQ(Checked(d.Control(id)), c.options == 1) << id;
                EXPECT_FALSE(::IsWindowEnabled(d.Control(id))) << id;
            }
            CListView users(d.Control(IDC_SUMMARY_USERS));
            ASSERT_EQ(users.GetItemCount(), 3);
            EXPECT_EQ(users.GetItemText(0, 0), L"designer1");
            EXPECT_EQ(users.GetItemText(1, 0), L"designer2");
            EXPECT_EQ(users.GetItemText(1, 1), L"designer2 (generated)");
            EXPECT_EQ(users.GetItemText(2, 0), L"checker");
            // The list, the page's one control that takes input, has the focus;
            // each mode's controls show whole, the list's columns too.
            EXPECT_TRUE(gbWaitUntil([&] { return d.Focus() == d.Control(IDC_SUMMARY_USERS); })) << d.Focus();
            EXPECT_EQ(gsLayoutFaults(d.Page()), L"");
            gsSaveScreenshot(d.Sheet(), std::wstring(c.name, c.name + strlen(c.name)));
            ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SLAVE));
            ASSERT_TRUE(WaitItems(d, {files[0]}));
            EXPECT_FALSE(WorkInstructionFile::mbIsLocked(file));
        }
        // Cancel on the agent's summary: Yes gives the file up and closes.
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SLAVE_SUMMARY));
        EXPECT_TRUE(WorkInstructionFile::mbIsLocked(file));
        EXPECT_EQ(d.ClickToBox(IDCANCEL, L"quit", IDYES), L"Are you sure you want to quit this Tool?");
        EXPECT_TRUE(d.WaitClosed());
        EXPECT_FALSE(WorkInstructionFile::mbIsLocked(file));
    });
}

// A file that does not come through Next (it cannot be read, its release is
// not installed here, its vault has no view here) is given back at once: the
// page stays and still lists it.
TEST_F(AgentPagesTest, RefusedFileIsGivenBack)
{
    const std::vector<std::wstring> files = Prepare(6, 54, 1);
    if (HasFailure())
        return;
    const std::wstring refused = m_folder + L"\\refused";
    ::CreateDirectoryW(refused.c_str(), nullptr);
    const std::wstring file = refused + L"\\" + files[0];
    const std::string text = gsReadFileBytes(Path(files[0]));
    const struct {
        const char* name;
        const char* key;
        const char* value;
        const wchar_t* message;  // the start of what the user is told
    } cases[] = {
        {"no-comment", "Comment", "", L"Work instruction file '"},
        {"release-not-installed", "Version", "2025", L"VORTAN 2025 installation is not found in this computer."},
        {"vault-not-here", "Vault name", "No Such Vault", L"Could not open the Korvid file vault."},
    };
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToAgentPage(d);
        ASSERT_TRUE(gbWriteFileBytes(file, text));
        TypeFolder(d, refused);
        ASSERT_TRUE(WaitItems(d, {files[0]}));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::string variant = text;
            SetKey(variant, c.key, c.value);
            ASSERT_TRUE(gbWriteFileBytes(file, variant));
            const std::wstring told = d.ClickToBox(kNext, std::wstring(c.name, c.name + strlen(c.name)));
            EXPECT_EQ(told.rfind(c.message, 0), 0u) << Narrow(told);
            EXPECT_NE(told, L"<no message box>");
            // Whatever else the step asks is answered the same way.
            while (HWND more = d.WaitMessageBox(1000))
                WizardDriver::Answer(more, IDOK);
            EXPECT_EQ(d.PageId(), IDD_WIZARD_SLAVE);
            EXPECT_FALSE(WorkInstructionFile::mbIsLocked(file));
            EXPECT_EQ(ComboItems(d.Control(IDC_SLAVE_FILE_LIST)), std::vector<std::wstring>{files[0]});
        }
        // As the coordinator wrote it, the file goes through.
        ASSERT_TRUE(gbWriteFileBytes(file, text));
        EXPECT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SLAVE_SUMMARY));
    });
}

// The restart takes the remembered file: the Continue page shows it, Next
// locks and loads it as a continued upgrade; the summary's Back gives it up
// and goes back to the Continue page, its Cancel gives it up and closes.
TEST_F(AgentPagesTest, RestartContinuesTheRememberedFile)
{
    const std::vector<std::wstring> files = Prepare(12, 53, 1);
    if (HasFailure())
        return;
    const std::wstring path = Path(files[0]);
    Remember(path);
    const std::wstring me = WorkInstructionFile::msGetComputerName();

    WizardDriver::Run(L"", [&](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
        EXPECT_TRUE(Checked(d.Control(IDC_TASK_RESTART)));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_CONTINUE));
        EXPECT_EQ(gsWindowText(d.Control(IDC_CONTINUE_PATH)), path);
        EXPECT_FALSE(::IsWindowEnabled(d.Control(IDC_CONTINUE_PATH)));
        gsSaveScreenshot(d.Sheet(), L"continue");

        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SLAVE_SUMMARY));
            UpgradeWizardState& wizard = *gpoGetWizard();
            ASSERT_TRUE(wizard.m_manager);
            EXPECT_TRUE(wizard.m_manager->mbIsContinuedUpgrade());
            EXPECT_FALSE(wizard.m_manager->mbIsCoordinator());
            EXPECT_EQ(Owner(path), me);
            EXPECT_EQ(gsWindowText(d.Control(IDC_SUMMARY_COMMENT)), e2e::kComment);
            if (round == 0) {
                gsSaveScreenshot(d.Sheet(), L"summary");
                ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_CONTINUE));
                EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
            }
        }
        // Cancel: No keeps the file, Yes gives it up.
        EXPECT_EQ(d.ClickToBox(IDCANCEL, L"quit", IDNO), L"Are you sure you want to quit this Tool?");
        EXPECT_EQ(Owner(path), me);
        d.ClickToBox(IDCANCEL, L"quit-yes", IDYES);
        EXPECT_TRUE(d.WaitClosed());
    });
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
    EXPECT_EQ(Remembered(), path) << "only a completed or unreadable restart forgets the file";
}

// A remembered file that can no longer be read (damaged, or gone): the
// restart tells why, forgets it, gives the lock back and shows Welcome again.
TEST_F(AgentPagesTest, UnreadableRememberedFileIsForgotten)
{
    const struct {
        const char* name;
        const char* text;  // null: no file at all
        const wchar_t* message;
    } cases[] = {
        {"damaged", "[General]\r\r\nVersion=2026\r\r\n", L"Couldn't find vault name."},
        {"other-release", "[General]\r\r\nVersion=2019\r\r\n", L"The target release 2019 is not one that this program upgrades to."},
        {"gone", nullptr, L"Couldn't find upgrader version."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Path(L"Upgrade 5A5A Batch 1.wrkins");
        ::DeleteFileW(path.c_str());
        if (c.text) {
            ASSERT_TRUE(gbWriteFileBytes(path, c.text));
        }
        Remember(path);
        WizardDriver::Run(L"", [&](WizardDriver& d) {
            ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
            ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_CONTINUE));
            const std::wstring text = d.ClickToBox(kNext, std::wstring(c.name, c.name + strlen(c.name)));
            EXPECT_EQ(text, L"Work instruction file '" + path + L"' is corrupted. " + c.message);
            ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
            EXPECT_EQ(Remembered(), L"<missing>");
            EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
            EXPECT_FALSE(::IsWindowEnabled(d.Control(IDC_TASK_RESTART)));
            gsSaveScreenshot(d.Sheet(), std::wstring(c.name, c.name + strlen(c.name)) + L"-welcome");
        });
    }
}

// The wizard's remembered file in a key of the test's own.
class AgentPageRefreshTest : public ::testing::Test {
protected:
    void SetUp() override { gvSetWifRememberKey(m_remember.Path()); }
    void TearDown() override
    {
        CWizardSlave::mvSetFileLister(nullptr);
        gvSetWifRememberKey(L"");
    }
    TestKey m_remember{L"AgentPageRefresh"};
};

// A refresh still listing an earlier text of the folder field never fills the
// list: only the folder that stands in the field does.
TEST_F(AgentPageRefreshTest, SupersededRefreshNeverFillsTheList)
{
    UniqueHandle slowMayEnd(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> slowDone{0};
    CWizardSlave::mvSetFileLister([&](const std::wstring& folder, std::vector<std::wstring>& names) {
        if (folder == L"C:\\Slow") {
            ::WaitForSingleObject(slowMayEnd.Get(), 30000);
            names = {L"Upgrade 1 Batch 1.wrkins", L"Upgrade 1 Batch 2.wrkins"};
            ++slowDone;
        } else if (folder == L"C:\\Fast") {
            names = {L"Upgrade 2 Batch 2.wrkins", L"Upgrade 2 Batch 1.wrkins"};
        }
        return static_cast<int>(names.size());
    });
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToAgentPage(d);
        TypeFolder(d, L"C:\\Slow");
        TypeFolder(d, L"C:\\Fast");
        // Sorted by name, the first one chosen.
        ASSERT_TRUE(WaitItems(d, {L"Upgrade 2 Batch 1.wrkins", L"Upgrade 2 Batch 2.wrkins"}));
        EXPECT_EQ(SelectedItem(d.Control(IDC_SLAVE_FILE_LIST)), L"Upgrade 2 Batch 1.wrkins");
        ::SetEvent(slowMayEnd.Get());
        ASSERT_TRUE(gbWaitUntil([&] { return slowDone == 1; }));
        // Give the abandoned thread's result every chance to arrive.
        ::Sleep(300);
        EXPECT_EQ(ComboItems(d.Control(IDC_SLAVE_FILE_LIST)),
                  (std::vector<std::wstring>{L"Upgrade 2 Batch 1.wrkins", L"Upgrade 2 Batch 2.wrkins"}));
        gsSaveScreenshot(d.Sheet());

        // The field's folder again, in other case: its own refresh fills the list.
        ::ResetEvent(slowMayEnd.Get());
        TypeFolder(d, L"C:\\Fast");
        TypeFolder(d, L"c:\\slow");
        TypeFolder(d, L"C:\\Slow");
        ::SetEvent(slowMayEnd.Get());
        EXPECT_TRUE(WaitItems(d, {L"Upgrade 1 Batch 1.wrkins", L"Upgrade 1 Batch 2.wrkins"}));
    });
}

}  // namespace
