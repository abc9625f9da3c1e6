// The Search and Files pages as a user meets them, on a generated stand-in
// vault: the criteria in folder and CSV mode, the states and variables the
// vault offers, the file list's boxes, the parent warning, the selection by
// pattern, sorting, and a vault failure during the search.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <set>
#include <shlwapi.h>
#include <cwctype>
#include "GuiTestUtil.h"
#include "KvdDatabase.h"
#include "KvdSettings.h"
#include "KvdStore.h"
#include "Screenshot.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestKey.h"
#include "UpgradeWizard.h"
#include "VaultGenerator.h"
#include "WizardDriver.h"
#include "WizardResource.h"
#include "WizardSearch.h"
#include "ui/Controls.h"
#include "wif/WifSeams.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

// These two buttons belong to the property sheet and not to a page, so their state is read through
// SheetButton.
constexpr int kBack = 0x3023;
constexpr int kNext = 0x3024;

bool Enabled(HWND wnd) { return ::IsWindowEnabled(wnd) != FALSE; }
bool Checked(HWND wnd) { return ::SendMessageW(wnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The texts come in list order, so a position in the result is also the entry's index in the
// combo. ChooseEntry relies on that.
std::vector<std::wstring> ComboTexts(HWND combo)
{
    std::vector<std::wstring> texts;
    CComboBox box(combo);
    for (int i = 0, n = box.GetCount(); i < n; ++i)
        texts.push_back(box.GetLBText(i));
    return texts;
}

// Chooses the combo entry with that text (the page reads the choice at Next).
bool ChooseEntry(HWND combo, const std::wstring& text)
{
    const std::vector<std::wstring> texts = ComboTexts(combo);
    auto it = std::find(texts.begin(), texts.end(), text);
    // A text that is not offered gives false and leaves the combo alone. CB_SETCURSEL sends no
    // CBN_SELCHANGE, so a page that acted on that notification would not learn of the choice.
    return it != texts.end() && CComboBox(combo).SetCurSel(static_cast<int>(it - texts.begin())) != CB_ERR;
}

// Reads the wizard's own objects from the test's user thread, with no window message in between.
// Callers therefore wait first, with Settle or gbWaitUntil, until the window has done its work,
// and call this only while a wizard runs.
CUpgradeMgr& Manager() { return *gpoGetWizard()->m_manager; }

// Gives each test a generated vault of its own and a second connection to that vault's database.
// The connection has two uses: SQL through it yields the document ids a search must find, and
// faults planted through it make chosen vault calls of the wizard fail.
class SearchFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before a wizard starts, so that the defaults the tests check do not depend on
        // values stored under another key.
        gvSetWifRememberKey(m_remember.Path());
        // Tests of one process share the process id; the tick count is what separates their
        // vaults. Process 4120 at tick 9873456 gives the tag 4120-73456.
        const std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64() % 100000);
        KvdCreateOptions create;
        create.msVaultName = L"Search Vault " + tag;
        create.msDataFolder = m_temp.Path() + L"\\data";
        create.msLocalViewFolder = m_temp.Path() + L"\\view";
        create.msLogin = L"coordinator";
        create.msFullName = L"Coordinator of Upgrades";
        m_view = gvCreateVault(create);
        VaultGenOptions options;
        options.miDocuments = 40;
        options.miFolders = 5;  // Project01, Project02 with Sub03, Project04, Project05
        // With both shares at zero a document sits in one folder and is not locked by others, so
        // the tests can work out the expected ids from Documents.FolderID alone.
        options.mdSharedShare = 0;
        options.mdLockedByOtherShare = 0;
        // The tests compare names, folders and ids, which are rows in the database, so no file
        // contents are generated.
        options.meArchiveFiles = VaultGenOptions::ArchiveFiles::None;
        options.mbWriteArchiveFiles = false;
        m_generated = gvGenerateVault(m_view, options);
        // Opened after the vault has been filled, and closed in TearDown before the vault view is
        // deleted.
        m_db = std::make_unique<KvdDatabase>(m_view.msDatabaseConnection);
    }
    void TearDown() override
    {
        // The pickers are lambdas that hold references to locals of the test body. Those are gone
        // by now, so the pickers must not outlive the test.
        gvSetSearchPagePickers({});
        // Closes the connection first, so that the database is not held open by the test while its
        // vault is deleted.
        m_db.reset();
        gvDeleteVaultView(m_view.msVaultName);
        gvSetWifRememberKey(L"");
    }

    // Welcome, Version (2026), our vault, then the Search page.
    void GoToSearchPage(WizardDriver& d)
    {
        LeaveVaultPage(d);
        // An ASSERT that fails inside LeaveVaultPage returns from that helper only, not from here.
        // This wait then fails too, before the folder list of a page that never came is read.
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_SEARCH));
        m_root = CListView(d.Control(IDC_SEARCH_FOLDER_LIST)).GetItemText(0, 0);
    }
    // Welcome, Version (2026), our vault, and Next on the Vault page.
    void LeaveVaultPage(WizardDriver& d)
    {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_VERSION));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_VAULT));
        CListView vaults(d.Control(IDC_VAULT_LIST));
        int ours = -1;
        // The machine may have other vault views, so ours is found by its unique name and not by
        // position.
        for (int i = 0; i < vaults.GetItemCount(); ++i)
            if (vaults.GetItemText(i, 0) == m_view.msVaultName)
                ours = i;
        ASSERT_GE(ours, 0);
        vaults.SelectItem(ours);
        // A plain click that waits for nothing: in the failure tests message boxes come up before
        // the Search page does, and waiting for the page here would leave them unanswered.
        d.Click(kNext);
    }
    // From the Search page to the Files page, its text set by the search.
    void GoToFilesPage(WizardDriver& d)
    {
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_FILES));
        // The text to wait out goes on with "Clear", while the text of a search without results
        // goes on with "If". An empty result therefore ends the wait as well, as the empty CSV
        // list needs.
        ASSERT_TRUE(gbWaitUntil([&] { return gsWindowText(d.Control(IDC_FILES_COUNT_TEXT)).find(L"returned 0 files. Clear") == std::wstring::npos; }));
    }
    // Each error box in turn: its text begins as given and goes on (the
    // cause); a screenshot, then OK. The texts shown, up to the first missing box.
    static std::vector<std::wstring> AnswerBoxes(WizardDriver& d,
                                                 std::initializer_list<std::pair<std::wstring, const wchar_t*>> boxes)
    {
        std::vector<std::wstring> shown;
        for (const auto& [start, shot] : boxes) {
            HWND box = d.WaitMessageBox();
            EXPECT_TRUE(box) << start;
            // The boxes come one after another, so once one is missing the later ones are not
            // waited for. The result is then shorter than the list given, and a caller that
            // indexes it must check first.
            if (!box)
                break;
            const std::wstring text = WizardDriver::MessageText(box);
            // rfind with position 0 matches at the beginning only, which makes this a prefix test.
            EXPECT_EQ(text.rfind(start, 0), 0u) << text;
            // The start ends in "Cause: ", so a longer text means that a cause really follows it.
            EXPECT_GT(text.size(), start.size()) << text;
            gsSaveScreenshot(box, shot);
            WizardDriver::Answer(box, IDOK);
            shown.push_back(text);
        }
        return shown;
    }
    // The variable combos hold their empty entry alone, chosen.
    static void ExpectNoVariablesOffered(WizardDriver& d)
    {
        for (int id : {IDC_SEARCH_VARIABLE1, IDC_SEARCH_VARIABLE2, IDC_SEARCH_VARIABLE3}) {
            EXPECT_EQ(ComboTexts(d.Control(id)), std::vector<std::wstring>{L""});
            EXPECT_EQ(CComboBox(d.Control(id)).GetCurSel(), 0);
        }
    }
    // Takes the part below the root with its leading backslash: Local(L"\\Project04") is that
    // folder's path inside the local view. It needs m_root, which is empty until the Search page
    // has been read.
    std::wstring Local(const wchar_t* below) const { return m_root + below; }
    // Takes the ids from the first column of the query. As a set the result has neither order nor
    // duplicates, so it can be compared with ListedIds whatever the sorting of the list.
    std::set<std::int64_t> Ids(const std::wstring& sql, const std::vector<KvdValue>& params = {})
    {
        std::set<std::int64_t> ids;
        for (const auto& row : m_db->mvQuery(sql, params))
            ids.insert(giKvdInt(row[0]));
        return ids;
    }
    // Reads the manager's records rather than the rows of the control. A document listed twice
    // would not show in the set, which is why the folder test also compares the number of rows.
    static std::set<std::int64_t> ListedIds()
    {
        std::set<std::int64_t> ids;
        for (const Record* r : Manager().m_searchResults)
            ids.insert(r->documentId);
        return ids;
    }
    // The sentence is the same for every count, with "files" for 0 and 1 too, so one exact
    // comparison serves all tests.
    static std::wstring ResultText(int count)
    {
        return L"The search returned " + std::to_wstring(count) +
               L" files. If some of them shouldn't be upgraded you can unselect them here.";
    }

    TestKey m_remember{L"SearchFilesRemembered"};
    TempFolder m_temp{L"trv-searchgui"};
    KvdViewSettings m_view;
    VaultGenResult m_generated;
    std::unique_ptr<KvdDatabase> m_db;
    // The vault root's local path as the first row of the folder list shows it. GoToSearchPage
    // fills it in; tests that come to the page by LeaveVaultPage set it themselves.
    std::wstring m_root;
};

TEST_F(SearchFilesTest, FolderModeWithTwoFoldersOneWithoutSubfolders)
{
    // Captured by reference: each click on Add gets what the test put here last, and an empty list
    // acts as a cancelled dialog.
    std::vector<std::wstring> offered;
    gvSetSearchPagePickers({[&](HWND, const std::wstring& title, const std::wstring& start, std::vector<std::wstring>& paths) {
                                EXPECT_EQ(title, L"Select the folder where you want to begin your search.");
                                // Holds although m_root is empty at this point: the picker runs at
                                // the first click on Add, after GoToSearchPage has set it.
                                EXPECT_EQ(start, m_root);
                                paths = offered;
                                return !paths.empty();
                            },
                            nullptr});
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToSearchPage(d);
        EXPECT_FALSE(m_root.empty());
        EXPECT_TRUE(Checked(d.Control(IDC_SEARCH_FOLDERS)));
        EXPECT_TRUE(Checked(d.Control(IDC_SEARCH_SUBFOLDERS)));
        EXPECT_EQ(ComboTexts(d.Control(IDC_SEARCH_TYPE)),
                  (std::vector<std::wstring>{L"<All VN file types>", L"*.vtnprt", L"*.vtnasm", L"*.vtndrw"}));
        EXPECT_EQ(gsWindowText(d.Control(IDC_SEARCH_TYPE)), L"<All VN file types>");
        for (int id : {IDC_SEARCH_CSV_PATH, IDC_SEARCH_CSV_BROWSE, IDC_SEARCH_CSV_TYPE})
            EXPECT_FALSE(Enabled(d.Control(id))) << id;
        EXPECT_TRUE(Enabled(d.Control(IDC_SEARCH_FOLDER_LIST)));
        EXPECT_FALSE(Enabled(d.Control(IDC_SEARCH_REMOVE_FOLDERS))) << "nothing selected";
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.SheetButton(kNext)) && Enabled(d.SheetButton(kBack)); }));
        gsSaveScreenshot(d.Sheet(), L"search");

        // Removing the only folder leaves Back alone.
        CListView folders(d.Control(IDC_SEARCH_FOLDER_LIST));
        folders.SelectItem(0);
        // Selecting a row reaches the page as a notification, and only then is Remove enabled.
        // Clicked earlier, it would do nothing.
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_SEARCH_REMOVE_FOLDERS)); }));
        d.Click(IDC_SEARCH_REMOVE_FOLDERS);
        EXPECT_TRUE(gbWaitUntil([&] { return folders.GetItemCount() == 0; }));
        EXPECT_TRUE(gbWaitUntil([&] { return !Enabled(d.SheetButton(kNext)) && Enabled(d.SheetButton(kBack)); }));
        EXPECT_FALSE(Enabled(d.Control(IDC_SEARCH_REMOVE_FOLDERS)));

        // A folder with a subfolder and one without; one listed twice, one in other letter case.
        offered = {Local(L"\\Project02"), Local(L"\\Project04"), Local(L"\\Project02")};
        d.Click(IDC_SEARCH_ADD_FOLDER);
        // Three paths were offered and two rows come of them: a repeat in the same spelling is
        // left out.
        EXPECT_TRUE(gbWaitUntil([&] { return folders.GetItemCount() == 2; }));
        offered = {Local(L"\\project04")};
        d.Click(IDC_SEARCH_ADD_FOLDER);
        EXPECT_TRUE(gbWaitUntil([&] { return folders.GetItemCount() == 3; }));
        // The other spelling becomes a row of its own, so the list compares paths with letter
        // case. It is the search that must not count the folder twice.
        EXPECT_EQ(folders.GetItemText(2, 0), Local(L"\\project04"));
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.SheetButton(kNext)); }));
        gsSaveScreenshot(d.Sheet(), L"two-folders");

        GoToFilesPage(d);
        // The LIKE takes in Project02 with everything below it, Sub03 included; the plain
        // comparison takes Project04, which has no subfolder.
        const std::set<std::int64_t> expected =
            Ids(L"SELECT DocumentID FROM Documents WHERE FolderID IN (SELECT FolderID FROM Folders WHERE Path LIKE "
                L"'\\Project02\\%' OR Path = '\\Project04\\')");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ListedIds(), expected);
        const int rows = CListView(d.Control(IDC_FILES_RESULTS)).GetItemCount();
        EXPECT_EQ(rows, static_cast<int>(expected.size())) << "the same folder in other letter case adds nothing";
        EXPECT_EQ(gsWindowText(d.Control(IDC_FILES_COUNT_TEXT)), ResultText(rows));
        const SearchCriteria& criteria = gpoGetWizard()->m_searchCriteria;
        // All three rows reach the criteria, both spellings of Project04 among them, so the repeat
        // is dropped during the search and not before it.
        ASSERT_EQ(criteria.folders.size(), 3u);
        EXPECT_TRUE(criteria.folders[0].recursive && criteria.folders[1].recursive);
        EXPECT_TRUE(criteria.fileNamePattern.empty());
        // -1 stands for no condition, here for the state and below for each variable.
        EXPECT_EQ(criteria.workflowStateId, -1);
        for (const VariableCriterion& variable : criteria.variables)
            EXPECT_EQ(variable.variableId, -1);
        EXPECT_FALSE(criteria.csvMode);
        gsSaveScreenshot(d.Sheet(), L"files");

        // Without subfolders Sub03 drops out; "*.vtnasm" typed keeps the assemblies.
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SEARCH));
        EXPECT_EQ(folders.GetItemCount(), 3) << "choices survive Back";
        // The click turns off a box that starts ticked. It applies to the folders already in the
        // list, since the search below leaves out Sub03 without a folder being added again.
        d.Click(IDC_SEARCH_SUBFOLDERS);
        EXPECT_TRUE(gbWaitUntil([&] { return !Checked(d.Control(IDC_SEARCH_SUBFOLDERS)); }));
        ::SetWindowTextW(d.Control(IDC_SEARCH_TYPE), L"*.vtnasm");
        GoToFilesPage(d);
        // The typed wildcard is turned into that of SQL LIKE: "*.vtnasm" becomes "%.vtnasm".
        EXPECT_EQ(gpoGetWizard()->m_searchCriteria.fileNamePattern, L"%.vtnasm");
        // Exact paths instead of a LIKE leave out Sub03, and lower() makes the expected names
        // independent of letter case.
        EXPECT_EQ(ListedIds(), Ids(L"SELECT DocumentID FROM Documents d JOIN Folders f ON f.FolderID = d.FolderID "
                                   L"WHERE f.Path IN ('\\Project02\\', '\\Project04\\') AND lower(d.Name) LIKE '%.vtnasm'"));
    });
}

TEST_F(SearchFilesTest, StatesAndVariablesOfferedFromTheVault)
{
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToSearchPage(d);
        // A state is offered as its workflow's name, a dot and its own name, in alphabetical order
        // below the entry for all states.
        EXPECT_EQ(ComboTexts(d.Control(IDC_SEARCH_STATE)),
                  (std::vector<std::wstring>{L"<All states>", L"Default Workflow.Approved", L"Default Workflow.Under Editing",
                                             L"Default Workflow.Waiting for Approval"}));
        EXPECT_EQ(gsWindowText(d.Control(IDC_SEARCH_STATE)), L"<All states>");
        for (int id : {IDC_SEARCH_VARIABLE1, IDC_SEARCH_VARIABLE2, IDC_SEARCH_VARIABLE3}) {
            EXPECT_EQ(ComboTexts(d.Control(id)), (std::vector<std::wstring>{L"", L"Description", L"Material", L"Number"}));
            // Index 0 is the empty entry, which sets no condition. An index of -1 would mean that
            // nothing is chosen at all.
            EXPECT_EQ(CComboBox(d.Control(id)).GetCurSel(), 0);
        }
        ::SendMessageW(d.Control(IDC_SEARCH_STATE), CB_SHOWDROPDOWN, TRUE, 0);
        // The list is opened for the picture only and closed again before an entry is chosen.
        gsSaveScreenshot(d.Sheet(), L"states");
        ::SendMessageW(d.Control(IDC_SEARCH_STATE), CB_SHOWDROPDOWN, FALSE, 0);

        ASSERT_TRUE(ChooseEntry(d.Control(IDC_SEARCH_STATE), L"Default Workflow.Approved"));
        // The second of the three variable rows is used and the first left empty, to show that a
        // gap neither ends the conditions nor moves them up.
        ASSERT_TRUE(ChooseEntry(d.Control(IDC_SEARCH_VARIABLE2), L"Material"));
        ::SetWindowTextW(d.Control(IDC_SEARCH_VALUE2), L"Steel");
        gsSaveScreenshot(d.Sheet(), L"conditions");
        GoToFilesPage(d);

        // The generator assigns the ids, so they are looked up by name.
        const std::int64_t approved = giKvdInt(m_db->mvScalar(L"SELECT StateID FROM WorkflowStates WHERE Name = 'Approved'"));
        const std::int64_t material = giKvdInt(m_db->mvScalar(L"SELECT VariableID FROM Variables WHERE Name = 'Material'"));
        const SearchCriteria& criteria = gpoGetWizard()->m_searchCriteria;
        EXPECT_EQ(criteria.workflowStateId, approved);
        EXPECT_EQ(criteria.variables[0].variableId, -1);
        // The condition stays at the index of its row: row 2 is variables[1].
        EXPECT_EQ(criteria.variables[1].variableId, material);
        EXPECT_EQ(criteria.variables[1].value, L"Steel");
        EXPECT_EQ(criteria.variables[2].variableId, -1);
        // State and variable must both match, and the value counts only in a document's latest
        // version; an older version made of steel does not bring the document in.
        EXPECT_EQ(ListedIds(), Ids(L"SELECT d.DocumentID FROM Documents d JOIN VariableValues v ON v.DocumentID = "
                                   L"d.DocumentID AND v.Version = d.LatestVersion WHERE d.StateID = ? AND v.VariableID = ? "
                                   L"AND v.Value = 'Steel'",
                                   {approved, material}));
        gsSaveScreenshot(d.Sheet(), L"files");
    });
}

// The Search page when the vault fails it: the lists it offers while the page
// fills, and the folder checks at Next. Each box, and the page usable after it
// with what it had.
TEST_F(SearchFilesTest, VaultFailuresOnTheSearchPage)
{
    const HRESULT failure = static_cast<HRESULT>(0x80040E14);
    // The last argument lets the call fail once and then work again. The faults are planted before
    // the wizard starts, because the page asks for both lists while it fills.
    gvKvdSetFault(*m_db, 0, L"Workflows", failure, 1);
    gvKvdSetFault(*m_db, 0, L"Variables", failure, 1);
    std::vector<std::wstring> offered;
    gvSetSearchPagePickers({[&](HWND, const std::wstring&, const std::wstring&, std::vector<std::wstring>& paths) {
                                paths = offered;
                                return !paths.empty();
                            },
                            nullptr});
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        // GoToSearchPage would wait for the page while the first box is still open, so the boxes
        // are answered before the page is waited for.
        LeaveVaultPage(d);
        // One box per list, in the order the page fills, each with the vault's cause.
        AnswerBoxes(d, {{L"Failed to retreive Worflow and state list.\nCause: ", L"states-failed"},
                        {L"Failed to get variable information from the vault.\nCause: ", L"variables-failed"}});
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_SEARCH));
        // The fixed entry does not come from the vault, so it is left when the state query fails
        // and a search over all states is still possible.
        EXPECT_EQ(ComboTexts(d.Control(IDC_SEARCH_STATE)), std::vector<std::wstring>{L"<All states>"});
        ExpectNoVariablesOffered(d);
        EXPECT_TRUE(Checked(d.Control(IDC_SEARCH_SUBFOLDERS)));
        CListView folders(d.Control(IDC_SEARCH_FOLDER_LIST));
        ASSERT_EQ(folders.GetItemCount(), 1) << "the root folder is still offered";
        // Set by hand, because this test did not come through GoToSearchPage; Local needs it
        // below.
        m_root = folders.GetItemText(0, 0);
        gsSaveScreenshot(d.Sheet(), L"lists-failed");
        GoToFilesPage(d);
        // The root with its subfolders and no other condition means every document of the vault.
        EXPECT_EQ(ListedIds(), Ids(L"SELECT DocumentID FROM Documents"));

        // A folder the vault does not know: the page stays, the wizard keeps its folders.
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SEARCH));
        const std::wstring unknown = Local(L"\\NoSuchProject");
        offered = {unknown};
        d.Click(IDC_SEARCH_ADD_FOLDER);
        // Add takes the path as it is, without asking the vault. The check comes at Next.
        ASSERT_TRUE(gbWaitUntil([&] { return folders.GetItemCount() == 2; }));
        ASSERT_EQ(d.ClickToBox(kNext, L"invalid-folder"),
                  L"Invalid folder '" + unknown + L"'. Please select valid folder before continuing.");
        EXPECT_EQ(d.PageId(), IDD_WIZARD_SEARCH);
        // These are the criteria of the search that went through before. A refused Next must leave
        // them whole, not hold a mixture of old and new folders.
        const std::vector<FolderCriterion>& kept = gpoGetWizard()->m_searchCriteria.folders;
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].path, m_root);

        // The vault fails the folder lookup: the call and its code, and the page stays.
        folders.SelectItem(1);
        ASSERT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_SEARCH_REMOVE_FOLDERS)); }));
        d.Click(IDC_SEARCH_REMOVE_FOLDERS);
        ASSERT_TRUE(gbWaitUntil([&] { return folders.GetItemCount() == 1; }));
        // Planted after the unknown folder is gone, so that the lookup which fails is that of the
        // valid root and the box can only come from the fault.
        gvKvdSetFault(*m_db, 0, L"GetFolderFromPath", failure, 1);
        ASSERT_EQ(d.ClickToBox(kNext), L"GetFolderFromPath() failed with error code 0x80040E14.");
        EXPECT_EQ(d.PageId(), IDD_WIZARD_SEARCH);
        // The fault is spent: Next goes on.
        GoToFilesPage(d);
    });
}

// The vault refusing its variable manager (as an older client does) and
// failing the root folder's path while the page fills: a box for each, the
// refusal followed by the variable list's box, and then a page without
// variables or folders that still searches once a folder is added.
TEST_F(SearchFilesTest, NoVariableManagerAndNoRootFolder)
{
    // E_NOINTERFACE is 0x80004002, the code the first box must end with.
    gvKvdSetFault(*m_db, 0, L"VariableMgr", E_NOINTERFACE, 1);
    gvKvdSetFault(*m_db, 0, L"RootFolderPath", static_cast<HRESULT>(0x80040E14), 1);
    std::wstring start;
    gvSetSearchPagePickers({[&](HWND, const std::wstring&, const std::wstring& from, std::vector<std::wstring>& paths) {
                                start = from;
                                // Picks the folder the dialog was to start in, so the new row
                                // shows what start folder the page passed.
                                paths = {from};
                                return true;
                            },
                            nullptr});
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        LeaveVaultPage(d);
        const std::vector<std::wstring> shown =
            AnswerBoxes(d, {{L"Failed to get IKvdVariableMgr5 interface.\nCause: ", L"variable-manager-failed"},
                            {L"Failed to get variable information from the vault.\nCause: ", L"variables-failed"},
                            {L"Failed to get local path to root folder.\nCause: ", L"root-failed"}});
        // AnswerBoxes stops at a missing box and may return nothing, in which case shown[0] must
        // not be read.
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0], L"Failed to get IKvdVariableMgr5 interface.\nCause: 80004002");
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_SEARCH));
        // Four entries are the one for all states and the three states of the workflow. The
        // failures around it do not touch this list.
        EXPECT_EQ(ComboTexts(d.Control(IDC_SEARCH_STATE)).size(), 4u) << "the states still come";
        ExpectNoVariablesOffered(d);
        EXPECT_TRUE(Checked(d.Control(IDC_SEARCH_SUBFOLDERS)));
        CListView folders(d.Control(IDC_SEARCH_FOLDER_LIST));
        EXPECT_EQ(folders.GetItemCount(), 0);
        // Without a folder there is nothing to search, but Back must stay open, or the user could
        // not leave the page for the Vault page.
        EXPECT_TRUE(gbWaitUntil([&] { return !Enabled(d.SheetButton(kNext)) && Enabled(d.SheetButton(kBack)); }))
            << "Next waits for a folder";
        gsSaveScreenshot(d.Sheet(), L"no-root");

        // The vault gives the root's path again: the picker starts there.
        d.Click(IDC_SEARCH_ADD_FOLDER);
        ASSERT_TRUE(gbWaitUntil([&] { return folders.GetItemCount() == 1; }));
        // The page asks the vault for the root again at this click instead of keeping the failed
        // answer from when it filled.
        EXPECT_EQ(start, m_view.msLocalViewFolder);
        m_root = folders.GetItemText(0, 0);
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.SheetButton(kNext)); }));
        GoToFilesPage(d);
        EXPECT_EQ(ListedIds(), Ids(L"SELECT DocumentID FROM Documents"));
        EXPECT_EQ(gpoGetWizard()->m_searchCriteria.variables[0].variableId, -1);
    });
}

TEST_F(SearchFilesTest, CsvModeReadsTheListAndChecksThePath)
{
    // One assembly and one part, so that the file type filter later in the test has one file to
    // keep and one to drop.
    const std::int64_t assembly = giKvdInt(m_db->mvScalar(L"SELECT DocumentID FROM Documents WHERE Name LIKE '%.vtnasm' LIMIT 1"));
    const std::int64_t part = giKvdInt(m_db->mvScalar(L"SELECT DocumentID FROM Documents WHERE Name LIKE '%.vtnprt' LIMIT 1"));
    const std::wstring csv = m_temp.File(L"ids.csv");
    // UTF-8 without a mark, a header line, a pair the vault does not know.
    ASSERT_TRUE(gbWriteFileBytes(csv, "DocumentID;FolderID\r\n" + std::to_string(assembly) + ";0\r\n" +
                                          std::to_string(part) + ";0\r\n99999;0\r\n"));
    // Its content would do as a list; just the extension is wrong, so a refusal can have no other
    // reason.
    const std::wstring text = m_temp.File(L"ids.txt");
    ASSERT_TRUE(gbWriteFileBytes(text, "1;2\r\n"));
    // The wrong file comes first and the right one second, for the browse button that asks again
    // after a refusal.
    std::vector<std::wstring> picks = {text, csv};
    gvSetSearchPagePickers({nullptr, [&](HWND, const std::wstring& filter, std::wstring& path) {
                                EXPECT_EQ(filter, L"CSV UTF-8 (*.csv)|*.csv|");
                                // Once both picks are used the picker acts as cancelled, so one
                                // question too many does not read from an empty vector.
                                if (picks.empty())
                                    return false;
                                path = picks.front();
                                picks.erase(picks.begin());
                                return true;
                            }});
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToSearchPage(d);
        ASSERT_TRUE(d.ChooseRadio(IDC_SEARCH_CSV));
        // The radio button switches both ways: the CSV controls come on and those of folder mode
        // go off.
        EXPECT_TRUE(gbWaitUntil([&] { return Enabled(d.Control(IDC_SEARCH_CSV_PATH)) && !Enabled(d.Control(IDC_SEARCH_STATE)); }));
        EXPECT_TRUE(Enabled(d.SheetButton(kNext)));

        // The path checks, in order, each keeping the page.
        // Open for writing elsewhere, so others cannot be denied writing.
        const std::wstring held = m_temp.File(L"held.csv");
        ASSERT_TRUE(gbWriteFileBytes(held, "1;2\r\n"));
        const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        // Each case passes the checks before the one it is meant for. The .txt file exists, so
        // only its extension is wrong; held.csv exists and has the right extension, so only the
        // reading fails. Another order of the checks in the page would show another message.
        const std::pair<std::wstring, const wchar_t*> refusals[] = {
            {L"", L"Provide path to CSV file."},
            {m_temp.File(L"missing.csv"), L"Given file doesnot exists."},
            {text, L"Select the file with '.csv' extension."},
            {held, L"Selected file is not readable."},
        };
        for (const auto& [typed, message] : refusals) {
            ::SetWindowTextW(d.Control(IDC_SEARCH_CSV_PATH), typed.c_str());
            ASSERT_EQ(d.ClickToBox(kNext), message);
            EXPECT_EQ(d.PageId(), IDD_WIZARD_SEARCH);
        }
        ::CloseHandle(holder);

        // A file that is not text in its encoding: the reader's box, then the page's.
        const std::wstring broken = m_temp.File(L"broken.csv");
        // The first line is good. In the second, 0xC3 opens a two-byte UTF-8 sequence and 0x28
        // cannot continue it, so the file is not valid UTF-8.
        ASSERT_TRUE(gbWriteFileBytes(broken, "12;34\r\n\xC3\x28;5\r\n"));
        ::SetWindowTextW(d.Control(IDC_SEARCH_CSV_PATH), broken.c_str());
        d.Click(kNext);
        // One Next gives two boxes in a row, and the second opens only once the first is answered.
        // The last code is E_UNEXPECTED.
        for (const std::wstring& message : {L"Could not read file data from '" + broken + L"' for upgrade.",
                                            std::wstring(L"mbGetDataFromCSV() failed with error code 0x8000FFFF.")}) {
            ASSERT_EQ(d.AnswerBox(), message);
        }
        EXPECT_EQ(d.PageId(), IDD_WIZARD_SEARCH);

        // The picker refuses another extension and asks again.
        ASSERT_EQ(d.ClickToBox(IDC_SEARCH_CSV_BROWSE), L"Select the file with '.csv' extension.");
        // The second pick arrives without another click on the button: after the refusal the page
        // opens the picker by itself.
        EXPECT_TRUE(gbWaitUntil([&] { return gsWindowText(d.Control(IDC_SEARCH_CSV_PATH)) == csv; }));
        gsSaveScreenshot(d.Sheet(), L"csv");

        GoToFilesPage(d);
        const SearchCriteria& criteria = gpoGetWizard()->m_searchCriteria;
        EXPECT_TRUE(criteria.csvMode);
        EXPECT_EQ(criteria.csvPath, csv);
        // The root folder is still in the list of the page, but in CSV mode it does not get into
        // the criteria.
        EXPECT_TRUE(criteria.folders.empty());
        // Every line of the file gives a pair, the header line too: header, assembly, part and the
        // unknown 99999 make four. The assembly is therefore at index 1.
        ASSERT_EQ(criteria.csvIdPairs.size(), 4u);
        EXPECT_EQ(criteria.csvIdPairs[1].first, assembly);
        EXPECT_EQ(ListedIds(), (std::set<std::int64_t>{assembly, part}));
        // Two of the four pairs find a document. The header's pair and the unknown id are dropped
        // without a message.
        EXPECT_EQ(gsWindowText(d.Control(IDC_FILES_COUNT_TEXT)), ResultText(2));
        gsSaveScreenshot(d.Sheet(), L"files");

        // The CSV file type filters what the lookup found.
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SEARCH));
        ASSERT_TRUE(ChooseEntry(d.Control(IDC_SEARCH_CSV_TYPE), L"*.vtnasm"));
        GoToFilesPage(d);
        EXPECT_EQ(ListedIds(), std::set<std::int64_t>{assembly});

        // An empty list: no rows, and Next says so.
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SEARCH));
        // The path in the page is unchanged. The file is read again at each Next, so its new
        // content counts.
        ASSERT_TRUE(gbWriteFileBytes(csv, ""));
        GoToFilesPage(d);
        EXPECT_EQ(CListView(d.Control(IDC_FILES_RESULTS)).GetItemCount(), 0);
        EXPECT_EQ(gsWindowText(d.Control(IDC_FILES_COUNT_TEXT)), ResultText(0));
        // With no rows at all the message sends the user back to the criteria; rows that are all
        // unticked get a different one.
        ASSERT_EQ(d.ClickToBox(kNext), L"Couldn't find any files with current search criteria. Go back and "
                                       L"change the search criteria before continuing.");
        EXPECT_EQ(d.PageId(), IDD_WIZARD_FILES);
    });
}

// The Files page's list as the user thread sees and clicks it.
class FileList {
public:
    explicit FileList(HWND list) : m_list(list) {}

    int Rows() const { return m_list.GetItemCount(); }
    RECT Cell(int row, int column) const
    {
        // Scrolls first, because a row out of view has a rectangle outside the window and a click
        // posted there would miss it.
        m_list.EnsureVisible(row);
        RECT cell = {};
        // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: the column from top and
        // the kind of rectangle from left. For column 0 the bounds are those of the whole row, of
        // which the callers use the left and top edges only.
        cell.top = column;
        cell.left = LVIR_BOUNDS;
        ::SendMessageW(m_list.GetHwnd(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
        return cell;
    }
    // A left click at a point of the row's Upgrade cell, dx right of its left edge.
    void ClickUpgradeCell(int row, int dx = 10) const
    {
        const RECT cell = Cell(row, 1);
        // Client coordinates of the list, 8 pixels below the top of the row. The default of 10
        // pixels from the left lands on the box; 40 lands in the same cell beside it.
        const LPARAM at = MAKELPARAM(cell.left + dx, cell.top + 8);
        ::PostMessageW(m_list.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(m_list.GetHwnd(), WM_LBUTTONUP, 0, at);
    }
    // Waits until the list has handled what was posted to it before: a sent
    // message would overtake the posted ones, so a marker is posted after them
    // (the hover time, which this list does not use).
    void Settle() const
    {
        // Static and counted up, so each call waits for a value that no earlier call has set. A
        // fixed marker would be found at once the second time, before the new clicks were handled.
        static DWORD marker = 1000;
        const DWORD mine = ++marker;
        ::PostMessageW(m_list.GetHwnd(), LVM_SETHOVERTIME, 0, static_cast<LPARAM>(mine));
        EXPECT_TRUE(gbWaitUntil([&] { return static_cast<DWORD>(::SendMessageW(m_list.GetHwnd(), LVM_GETHOVERTIME, 0, 0)) == mine; }));
    }
    std::set<int> Selected() const
    {
        std::set<int> rows;
        // LVM_GETNEXTITEM searches after the given row, so -1 starts at the top, and it returns -1
        // when there are no more.
        for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED))
            rows.insert(row);
        return rows;
    }
    void Select(const std::set<int>& rows) const
    {
        // Item -1 addresses all rows. Clearing them first makes the result exactly the given set,
        // and an empty set clears the selection.
        m_list.SetItemState(-1, 0, LVIS_SELECTED);
        for (int row : rows)
            m_list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    // The box is drawn from the record, and a row's number is its record's index in the manager's
    // results, so the state is read there and not from the control.
    static bool Ticked(int row) { return Manager().mpoGetSearchResult(row)->upgrade; }
    static int RowOf(std::int64_t documentId)
    {
        // The row is good only until the next sort or search, since both change the order of the
        // records. -1 means the document is not listed.
        const auto& records = Manager().m_searchResults;
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i]->documentId == documentId)
                return static_cast<int>(i);
        return -1;
    }
    // Opens the context menu and picks the item with that mnemonic.
    bool PickFromMenu(wchar_t mnemonic) const
    {
        const RECT cell = Cell(0, 0);
        const LPARAM at = MAKELPARAM(cell.left + 20, cell.top + 8);
        ::PostMessageW(m_list.GetHwnd(), WM_RBUTTONDOWN, MK_RBUTTON, at);
        ::PostMessageW(m_list.GetHwnd(), WM_RBUTTONUP, 0, at);
        HWND menu = nullptr;
        if (!gbWaitUntil([&] {
                // This is the window class Windows uses for popup menus. Such a menu is a
                // top-level window and no child of the list, so it is looked up on the desktop.
                menu = ::FindWindowW(L"#32768", nullptr);
                return menu && ::IsWindowVisible(menu);
            }))
            return false;
        gsSaveScreenshot(nullptr, L"menu");
        ::PostMessageW(menu, WM_CHAR, mnemonic, 0);
        // A chosen item closes the menu, and a closed menu is no longer visible, so this tells
        // that the key was taken. An unknown mnemonic leaves the menu open and gives false after
        // the wait.
        return gbWaitUntil([&] { return !::IsWindowVisible(menu); });
    }
    void ClickHeader(int column) const
    {
        // The header is a child window with coordinates of its own, so the click goes to it and
        // not to the list.
        HWND header = m_list.GetHeader().GetHwnd();
        RECT item = {};
        CHeaderCtrl(header).GetItemRect(column, item);
        // The middle of the item keeps clear of the dividers, where a click would start to change
        // the column width.
        const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        ::PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(header, WM_LBUTTONUP, 0, at);
    }

private:
    CListView m_list;
};

// Takes a copy and folds it character by character. Names and paths are compared in this form,
// because the list sorts them without regard to letter case.
std::wstring Lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(::towlower(c));
    return text;
}

TEST_F(SearchFilesTest, BoxClicksActOnAllSelectedRows)
{
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToSearchPage(d);
        // Drawings: nothing references them, so clearing never asks.
        ::SetWindowTextW(d.Control(IDC_SEARCH_TYPE), L"*.vtndrw");
        GoToFilesPage(d);
        FileList list(d.Control(IDC_FILES_RESULTS));
        // The steps below use rows 0 to 5.
        ASSERT_GE(list.Rows(), 6);
        for (int row = 0; row < list.Rows(); ++row)
            EXPECT_TRUE(FileList::Ticked(row)) << "every box starts ticked";
        EXPECT_EQ(CListView(d.Control(IDC_FILES_RESULTS)).GetItemText(0, 0), Manager().mpoGetSearchResult(0)->name);
        EXPECT_EQ(CListView(d.Control(IDC_FILES_RESULTS)).GetItemText(0, 2), Manager().mpoGetSearchResult(0)->folder);

        // A box of a selected row clears every selected row; the selection stays.
        list.Select({0, 1, 2});
        // The clicked row sits in the middle of the selection, and the rows on both sides of it
        // must follow.
        list.ClickUpgradeCell(1);
        list.Settle();
        EXPECT_TRUE(gbWaitUntil([&] { return !FileList::Ticked(0) && !FileList::Ticked(1) && !FileList::Ticked(2); }));
        // The first row outside the selection shows that the change stops there.
        EXPECT_TRUE(FileList::Ticked(3));
        EXPECT_EQ(list.Selected(), (std::set<int>{0, 1, 2}));
        gsSaveScreenshot(d.Sheet(), L"cleared");
        // Another row of the group is clicked this time: which selected row takes the click makes
        // no difference.
        list.ClickUpgradeCell(2);
        list.Settle();
        EXPECT_TRUE(gbWaitUntil([&] { return FileList::Ticked(0) && FileList::Ticked(1) && FileList::Ticked(2); }));

        // A box of a row that is not selected changes that row only, and selects it.
        list.ClickUpgradeCell(4);
        list.Settle();
        EXPECT_TRUE(gbWaitUntil([&] { return !FileList::Ticked(4); }));
        EXPECT_TRUE(FileList::Ticked(0) && FileList::Ticked(5));
        // The three rows selected before are let go, as with a plain click in a list.
        EXPECT_TRUE(gbWaitUntil([&] { return list.Selected() == std::set<int>{4}; }));

        // Beside the box the click only selects.
        list.ClickUpgradeCell(5, 40);
        list.Settle();
        EXPECT_TRUE(gbWaitUntil([&] { return list.Selected() == std::set<int>{5}; }));
        EXPECT_TRUE(FileList::Ticked(5));
        EXPECT_FALSE(FileList::Ticked(4));
        gsSaveScreenshot(d.Sheet(), L"one-cleared");

        // Every row cleared: Next refuses.
        list.Select({});
        CListView(d.Control(IDC_FILES_RESULTS)).SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
        // Row 4 is unticked already and row 0 is ticked. The selected rows all take the clicked
        // row's new state instead of each being turned over, otherwise row 4 would come back
        // ticked.
        list.ClickUpgradeCell(0);
        list.Settle();
        EXPECT_TRUE(gbWaitUntil([&] {
            const auto& records = Manager().m_searchResults;
            return std::none_of(records.begin(), records.end(), [](const Record* r) { return r->upgrade; });
        }));
        ASSERT_EQ(d.ClickToBox(kNext), L"You haven't selected any files to be upgraded. Select at least one "
                                       L"file before continuing.");
        EXPECT_EQ(d.PageId(), IDD_WIZARD_FILES);
    });
}

TEST_F(SearchFilesTest, ClearingAPartWithTickedParentsAsksFirst)
{
    // In XRefs the document is the file that refers and RefDocumentID the file it refers to, so
    // the first column is the part and the second its parent. References of older versions are
    // left out, since the warning is about current parents.
    const auto pair = m_db->mvQuery(
        L"SELECT x.RefDocumentID, x.DocumentID FROM XRefs x JOIN Documents d ON d.DocumentID = x.DocumentID AND "
        L"x.Version = d.LatestVersion JOIN Documents p ON p.DocumentID = x.RefDocumentID WHERE p.Name LIKE '%.vtnprt' "
        L"AND d.Name LIKE '%.vtnasm' LIMIT 1");
    ASSERT_EQ(pair.size(), 1u) << "the generated vault has an assembly with a part";
    const std::int64_t partId = giKvdInt(pair[0][0]);
    const std::int64_t assemblyId = giKvdInt(pair[0][1]);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToSearchPage(d);
        GoToFilesPage(d);
        FileList list(d.Control(IDC_FILES_RESULTS));
        const int part = FileList::RowOf(partId);
        const int assembly = FileList::RowOf(assemblyId);
        ASSERT_GE(part, 0);
        ASSERT_GE(assembly, 0);
        // References to the records, not copies, so the checks below see each change of the boxes.
        // They stay good because this test neither sorts nor searches again.
        const Record& partRecord = *Manager().mpoGetSearchResult(part);
        const Record& assemblyRecord = *Manager().mpoGetSearchResult(assembly);

        // No keeps both ticked.
        list.ClickUpgradeCell(part);
        // The click was posted, which leaves this thread free to find the modal dialog. A sent
        // click would wait for the very answer this thread is to give.
        HWND warning = d.WaitDialog(L"Warning");
        ASSERT_TRUE(warning);
        const std::wstring files = gsWindowText(::GetDlgItem(warning, 1042));
        // The cleared part stands on a line of its own, and its parents follow on lines that begin
        // with a tab.
        EXPECT_EQ(files.rfind(partRecord.folder + L"\\" + partRecord.name + L"\r\n", 0), 0u) << "the part first";
        EXPECT_NE(files.find(L"\t" + assemblyRecord.folder + L"\\" + assemblyRecord.name + L"\r\n"), std::wstring::npos);
        EXPECT_NE(gsWindowText(::GetDlgItem(warning, 1043)).find(L"You cleared one or more parts"), std::wstring::npos);
        gsSaveScreenshot(warning, L"warning");
        WizardDriver::Answer(warning, IDCANCEL);
        // The dialog closes while the list is still handling the click. Checked before that is
        // over, the boxes could look unchanged just because nothing had happened yet.
        list.Settle();
        EXPECT_TRUE(partRecord.upgrade && assemblyRecord.upgrade);

        // Yes clears both.
        list.ClickUpgradeCell(part);
        warning = d.WaitDialog(L"Warning");
        ASSERT_TRUE(warning);
        WizardDriver::Answer(warning, IDYES);
        list.Settle();
        // Clearing goes upwards: an assembly must not be upgraded when its part is left out.
        EXPECT_TRUE(gbWaitUntil([&] { return !partRecord.upgrade && !assemblyRecord.upgrade; }));
        gsSaveScreenshot(d.Sheet(), L"both-cleared");

        // Ticking the part leaves its parents as they are.
        list.ClickUpgradeCell(part);
        list.Settle();
        EXPECT_TRUE(gbWaitUntil([&] { return partRecord.upgrade; }));
        EXPECT_FALSE(assemblyRecord.upgrade);

        // Cleared together with every file that uses it: no question.
        CListView(d.Control(IDC_FILES_RESULTS)).SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
        // The part is ticked and its assembly is not, and every row is selected, so the click
        // leaves no ticked parent to warn about.
        list.ClickUpgradeCell(part);
        list.Settle();
        EXPECT_TRUE(gbWaitUntil([&] { return !partRecord.upgrade; }));
        // Half a second is enough here: the box has been cleared by now, and a question would have
        // come before that.
        EXPECT_FALSE(d.WaitDialog(L"Warning", 500));
    });
}

TEST_F(SearchFilesTest, SelectByPatternAndSortKeepTheSelection)
{
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToSearchPage(d);
        GoToFilesPage(d);
        FileList list(d.Control(IDC_FILES_RESULTS));
        ASSERT_GT(list.Rows(), 10);
        // Read through the list itself, on the UI thread, so a sort is never read half done.
        CListView view(d.Control(IDC_FILES_RESULTS));
        // Lowered, so that comparing the texts gives the same order as a sort that ignores letter
        // case.
        auto texts = [&](int column) {
            std::vector<std::wstring> out;
            for (int row = 0; row < list.Rows(); ++row)
                out.push_back(Lowered(view.GetItemText(row, column)));
            return out;
        };
        // Worked out anew at each call, because a sort moves the assemblies to other rows.
        // Comparing it with the selection shows that the selection went with the files and did not
        // stay on the row numbers.
        auto assemblyRows = [&] {
            std::set<int> rows;
            const std::vector<std::wstring> names = texts(0);
            for (size_t i = 0; i < names.size(); ++i)
                if (::PathMatchSpecW(names[i].c_str(), L"*.vtnasm"))
                    rows.insert(static_cast<int>(i));
            return rows;
        };
        auto sorted = [&](int column, bool ascending) {
            const std::vector<std::wstring> keys = texts(column);
            // Equal neighbours pass in both directions, which the Path column needs, where many
            // files share a folder.
            return ascending ? std::is_sorted(keys.begin(), keys.end())
                             : std::is_sorted(keys.begin(), keys.end(), std::greater<std::wstring>());
        };
        // Gives the pattern an earlier selection to replace: row 0 may stay selected only if it
        // matches.
        list.Select({0});

        ASSERT_TRUE(list.PickFromMenu(L'f'));
        HWND filter = d.WaitDialog(L"Select Files");
        ASSERT_TRUE(filter);
        EXPECT_EQ(gsWindowText(::GetDlgItem(filter, IDC_FILTER_PATTERN)), L"*.*");
        ::SetWindowTextW(::GetDlgItem(filter, IDC_FILTER_PATTERN), L"*.VTNASM");
        gsSaveScreenshot(filter, L"pattern");
        WizardDriver::Answer(filter, IDOK);
        list.Settle();
        // The pattern was typed in capitals. PathMatchSpecW ignores letter case, so this set is
        // also what the dialog has to select.
        const std::set<int> assemblies = assemblyRows();
        ASSERT_FALSE(assemblies.empty());
        EXPECT_TRUE(gbWaitUntil([&] { return list.Selected() == assemblies; }));
        for (int row = 0; row < list.Rows(); ++row)
            EXPECT_TRUE(FileList::Ticked(row)) << "selecting changes no box";
        view.EnsureVisible(*assemblies.begin());
        gsSaveScreenshot(d.Sheet(), L"selected");

        // The first click on Filename sorts descending; the assemblies stay selected.
        ASSERT_FALSE(sorted(0, false));
        list.ClickHeader(0);
        EXPECT_TRUE(gbWaitUntil([&] { return sorted(0, false); }));
        EXPECT_EQ(list.Selected(), assemblyRows());
        gsSaveScreenshot(d.Sheet(), L"by-name");
        // A first click on Path keeps that direction; Path again turns it.
        list.ClickHeader(2);
        EXPECT_TRUE(gbWaitUntil([&] { return sorted(2, false); }));
        EXPECT_EQ(list.Selected(), assemblyRows());
        list.ClickHeader(2);
        EXPECT_TRUE(gbWaitUntil([&] { return sorted(2, true); }));
        EXPECT_EQ(list.Selected(), assemblyRows());
        gsSaveScreenshot(d.Sheet(), L"by-path");
        // Dragging the divider after Upgrade: the button goes up on the new
        // divider, the left edge of Path, and that is a click on Path.
        HWND header = view.GetHeader().GetHwnd();
        RECT upgrade = {};
        // Measured before the drag. The divider lies at the right edge of the item, and the new
        // width is checked against this one.
        CHeaderCtrl(header).GetItemRect(1, upgrade);
        const int middle = (upgrade.top + upgrade.bottom) / 2;
        ::PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(upgrade.right, middle));
        ::PostMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(upgrade.right + 20, middle));
        ::PostMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(upgrade.right + 20, middle));
        // Path was sorted ascending, so the click turns it to descending.
        EXPECT_TRUE(gbWaitUntil([&] { return sorted(2, false); }));
        // The drag itself counts as well: the column is wider by exactly the 20 pixels the mouse
        // moved.
        EXPECT_TRUE(gbWaitUntil([&] { return view.GetColumnWidth(1) == upgrade.right - upgrade.left + 20; }));
        EXPECT_EQ(list.Selected(), assemblyRows());

        ASSERT_TRUE(list.PickFromMenu(L'a'));
        list.Settle();
        EXPECT_EQ(static_cast<int>(list.Selected().size()), list.Rows());
    });
}

// The selection by pattern from every kind of earlier selection (none, a few
// rows, every row), so the list gets each way of changing its selection: row
// by row, cleared then filled in, or all selected then thinned out.
TEST_F(SearchFilesTest, SelectByPatternFromAnyEarlierSelection)
{
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToSearchPage(d);
        GoToFilesPage(d);
        FileList list(d.Control(IDC_FILES_RESULTS));
        const int rows = list.Rows();
        ASSERT_GT(rows, 10);
        // The expected rows come from the records' names, independently of the selection in the
        // control. A semicolon in the pattern separates alternatives, as PathMatchSpecW defines
        // it.
        auto matching = [&](const wchar_t* pattern) {
            std::set<int> out;
            for (int row = 0; row < rows; ++row)
                if (::PathMatchSpecW(Manager().mpoGetSearchResult(row)->name.c_str(), pattern))
                    out.insert(row);
            return out;
        };
        std::set<int> all;
        for (int row = 0; row < rows; ++row)
            all.insert(row);
        // Reports failure by its result, since an ASSERT returns without a value and cannot stand
        // in a lambda that returns bool.
        auto selectByPattern = [&](const wchar_t* pattern) {
            if (!list.PickFromMenu(L'f'))
                return false;
            HWND filter = d.WaitDialog(L"Select Files");
            if (!filter)
                return false;
            ::SetWindowTextW(::GetDlgItem(filter, IDC_FILTER_PATTERN), pattern);
            WizardDriver::Answer(filter, IDOK);
            list.Settle();
            return true;
        };
        // From nothing to some rows, from a few to others, from one to all, from all to some, from
        // all to none, by two patterns at once, and to the very set that was selected before.
        const struct {
            std::set<int> before;
            const wchar_t* pattern;
        } cases[] = {
            {{}, L"*.vtnasm"},
            {{0, 1, 2}, L"*.vtnasm"},
            {{1}, L"*.*"},
            {all, L"*.vtnprt"},
            {all, L"*.none"},
            {{0, 3}, L"part*;*.vtndrw"},
            {matching(L"*.vtnasm"), L"*.vtnasm"},
        };
        for (const auto& c : cases) {
            list.Select(c.before);
            // Makes sure the starting selection is in place, or a case would not test the change
            // it is meant for.
            ASSERT_EQ(list.Selected(), c.before);
            ASSERT_TRUE(selectByPattern(c.pattern)) << c.pattern;
            EXPECT_EQ(list.Selected(), matching(c.pattern)) << c.pattern << " after " << c.before.size() << " rows";
        }
        // These two keep the cases honest: the one for parts must select something, and the one
        // for "*.none" must really end with nothing.
        EXPECT_FALSE(matching(L"*.vtnprt").empty());
        EXPECT_TRUE(matching(L"*.none").empty());

        // Sorting with every row selected keeps them all, and the focus on its record.
        ASSERT_TRUE(list.PickFromMenu(L'a'));
        list.Settle();
        CListView view(d.Control(IDC_FILES_RESULTS));
        view.SetItemState(rows / 2, LVIS_FOCUSED, LVIS_FOCUSED);
        // The results are a list of pointers and a sort moves the pointers, not the records. The
        // same address therefore finds the record again at its new row.
        const Record* focused = Manager().mpoGetSearchResult(rows / 2);
        list.ClickHeader(2);
        list.Settle();
        EXPECT_EQ(list.Selected(), all);
        const int focusRow = view.GetNextItem(-1, LVNI_FOCUSED);
        ASSERT_GE(focusRow, 0);
        EXPECT_EQ(Manager().mpoGetSearchResult(focusRow), focused);
    });
}

TEST_F(SearchFilesTest, AVaultFailureDuringTheSearchLeavesAConsistentList)
{
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToSearchPage(d);
        GoToFilesPage(d);
        const int all = CListView(d.Control(IDC_FILES_RESULTS)).GetItemCount();
        // Leaves results after the tenth, so that a list cut off there differs from a full one.
        ASSERT_GT(all, 12);

        // The vault fails the tenth result it lists.
        const std::int64_t tenth = giKvdInt(m_db->mvScalar(
            L"SELECT d.DocumentID FROM DocumentsInFolders df JOIN Documents d ON d.DocumentID = df.DocumentID JOIN "
            L"Folders f ON f.FolderID = df.FolderID ORDER BY f.Path, d.Name LIMIT 1 OFFSET 9"));
        // The fault is tied to one document. Ordered by folder and name, as the vault lists them,
        // OFFSET 9 picks the tenth, which leaves nine results before the failure.
        gvKvdSetFault(*m_db, tenth, L"SearchResult", static_cast<HRESULT>(0x80040E14), 1);
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SEARCH));
        ASSERT_EQ(d.ClickToBox(kNext, L"error"), L"GetNextResult() failed with error code 0x80040E14.");
        // Unlike a failed folder check, a failure in the middle of the search does not keep the
        // page: after the box the wizard goes on to the Files page with what it has.
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_FILES));
        FileList list(d.Control(IDC_FILES_RESULTS));
        EXPECT_EQ(Manager().miGetSearchResultCount(), 9);
        EXPECT_EQ(list.Rows(), 9) << "the rows are the manager's results, not the earlier count";
        // Every row draws from a record.
        list.Cell(8, 0);
        ::RedrawWindow(d.Control(IDC_FILES_RESULTS), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        // Row 8 is the last of the nine. The call of Cell scrolled it into view, so the redraw had
        // to draw it.
        EXPECT_EQ(CListView(d.Control(IDC_FILES_RESULTS)).GetItemText(8, 0), Manager().mpoGetSearchResult(8)->name);
        gsSaveScreenshot(d.Sheet(), L"partial");

        // The fault is spent: the search again lists everything.
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SEARCH));
        GoToFilesPage(d);
        // The count from before the failure is reached again, so the nine partial results were
        // replaced and not added to.
        EXPECT_EQ(list.Rows(), all);
        EXPECT_EQ(gsWindowText(d.Control(IDC_FILES_COUNT_TEXT)), ResultText(all));
    });
}

}  // namespace
