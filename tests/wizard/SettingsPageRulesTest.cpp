/*
 * Checks the rules behind three settings pages of the upgrade wizard without opening a window. A
 * fake host supplies the files, folders and answers the rules ask for, and records what they would
 * have shown, created or focused. The first two pages start from valid input; a test changes some
 * of it and calls Next, which gives 0 to go on or -1 to stay. Accepted values end up in the
 * upgrade manager and the wizard state, where the tests read them. The remaining tests cover
 * dividing the work, scope codes, CAD options, a registry switch and the row layout.
 */
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "NoCadUpgradeMgr.h"
#include "SettingsPageRules.h"
#include "TestKey.h"
#include "WizardResource.h"
#include "state/WizardState.h"

namespace {

// Records what the rules show and ask; files and folders exist when listed.
class FakeHost : public SettingsPageHost {
public:
    void mvWarn(const std::wstring& text) override { warnings.push_back(text); }
    bool mbAskYesNo(const std::wstring& text) override
    {
        questions.push_back(text);
        return answerYes;
    }
    // Paths are compared character by character, so a folder with and without a trailing backslash
    // makes two different entries.
    bool mbFileExists(const std::wstring& path) override { return files.count(path) != 0; }
    bool mbFolderExists(const std::wstring& path) override { return folders.count(path) != 0; }
    bool mbCreateFolder(const std::wstring& path) override
    {
        // The attempt is recorded even when creation fails. Only a success adds the folder, so
        // that a later existence check finds it.
        created.push_back(path);
        if (createWorks)
            folders.insert(path);
        return createWorks;
    }
    void mvFocus(int id) override { focus.push_back(id); }

    std::set<std::wstring> files, folders;
    // One answer serves every question until a test changes it.
    bool answerYes = true;
    bool createWorks = true;
    std::vector<std::wstring> warnings, questions, created;
    std::vector<int> focus;
};

// The one warning the host showed (none for an empty text) and the one
// field it focused (none for 0).
void ExpectShown(const FakeHost& host, const std::wstring& warning, int focus, const char* name)
{
    // The whole lists are compared, so an extra warning or a second focus change fails as well.
    EXPECT_EQ(host.warnings, warning.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{warning})
        << name;
    EXPECT_EQ(host.focus, focus ? std::vector<int>{focus} : std::vector<int>{}) << name;
}

constexpr wchar_t kCad[] = L"C:\\Program Files\\VORTAN 2026\\VORTAPP.exe";
constexpr wchar_t kLogs[] = L"C:\\Vault\\Logs";

// The first page with every field valid.
struct Page1 {
    Page1()
    {
        // For the host only listed paths exist. A test that replaces the host loses these entries
        // and must list again what it needs.
        host.files.insert(kCad);
        host.folders.insert(kLogs);
        fields.cadPath = kCad;
        fields.comment = L"Upgrade to 2026";
        fields.logFolder = kLogs;
    }
    LRESULT Next() { return giSettingsPage1Next(host, fields, wizard, manager, kept); }

    FakeHost host;
    SettingsPage1Fields fields;
    UpgradeWizardState wizard;
    NoCadUpgradeMgr manager;
    // Differs from kLogs, so a test can tell whether the page replaced it.
    std::wstring kept = L"C:\\Vault";
};

// The first four rows each spoil two fields, and the warning shows which one is checked first.
// Together they fix the order: comment, CAD path, log folder, prefix, suffix.
TEST(SettingsPage1, ChecksInOrderAndFocusesTheFieldAtFault)
{
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own change.
        void (*change)(Page1&);
        const wchar_t* warning;  // null: a question or nothing
        int focus;               // 0: no focus change
        LRESULT result;
    };
    // Dots alone are refused as a prefix, while a dot between letters passes. A ticked but empty
    // prefix is accepted, and unticked texts are not checked, whatever they hold.
    const Case cases[] = {
        {"blank comment before a missing CAD path",
         [](Page1& t) { t.fields.comment = L" \t\r\n "; t.fields.cadPath = L"C:\\nowhere.exe"; },
         L"You haven't entered anything in the comment field. Write a comment for the upgrade before continuing.",
         IDC_S1_COMMENT, -1},
        {"missing CAD path before a blank log folder",
         [](Page1& t) { t.fields.cadPath = L"C:\\nowhere.exe"; t.fields.logFolder = L""; },
         L"Couldn't find the upgrade utility in the specified location. Check the entered path.", IDC_S1_CAD_PATH,
         -1},
        {"blank log folder before a bad prefix",
         [](Page1& t) { t.fields.logFolder = L"   "; t.fields.prefixTicked = true; t.fields.prefix = L"a|b"; },
         L"Log file path is not given. Specify path for log files before continuing.", IDC_S1_LOG_FOLDER, -1},
        {"bad prefix before a bad suffix",
         [](Page1& t) {
             t.fields.prefixTicked = true; t.fields.prefix = L"run:1";
             t.fields.suffixTicked = true; t.fields.suffix = L"?";
         },
         L"Prefix contains invalid characters.", IDC_S1_PREFIX, -1},
        {"prefix of dots", [](Page1& t) { t.fields.prefixTicked = true; t.fields.prefix = L"..."; },
         L"Prefix contains invalid characters.", IDC_S1_PREFIX, -1},
        {"bad suffix", [](Page1& t) { t.fields.suffixTicked = true; t.fields.suffix = L"a\vb"; },
         L"Suffux contains invalid characters.", IDC_S1_SUFFIX, -1},
        {"dot between letters", [](Page1& t) { t.fields.prefixTicked = true; t.fields.prefix = L"run.1"; },
         nullptr, 0, 0},
        {"empty prefix ticked", [](Page1& t) { t.fields.prefixTicked = true; }, nullptr, 0, 0},
        {"bad texts unticked",
         [](Page1& t) { t.fields.prefix = L"<"; t.fields.suffix = L">"; }, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        // A new page for each row keeps one row's change from reaching the next.
        Page1 t;
        c.change(t);
        EXPECT_EQ(t.Next(), c.result) << c.name;
        ExpectShown(t.host, c.warning ? c.warning : L"", c.focus, c.name);
    }
}

// Three tries on the same page with the same fields: the user says No, then Yes with a failing
// creation, then Yes with a working one.
TEST(SettingsPage1, MissingLogFolderOfUndividedWorkIsCreatedOnYes)
{
    Page1 t;
    const std::wstring folder = L"C:\\Vault\\New Logs";
    t.fields.logFolder = folder;
    const std::wstring question = L"Log file path " + folder + L" doesn't exists. Do you want to create it?";

    t.host.answerYes = false;
    EXPECT_EQ(t.Next(), -1);
    EXPECT_EQ(t.host.questions, std::vector<std::wstring>{question});
    EXPECT_TRUE(t.host.created.empty());
    EXPECT_EQ(t.host.focus, std::vector<int>{IDC_S1_LOG_FOLDER});

    // Yes, but the folder cannot be made (the host told the user): the page stays.
    t.host = FakeHost();
    // The new host knows no files. Without this entry the CAD path check, which comes before the
    // log folder, would stop the page first.
    t.host.files.insert(kCad);
    t.host.createWorks = false;
    EXPECT_EQ(t.Next(), -1);
    EXPECT_EQ(t.host.created, std::vector<std::wstring>{folder});
    EXPECT_EQ(t.host.focus, std::vector<int>{IDC_S1_LOG_FOLDER});

    // The failed try did not add the folder to the host's set, so this try finds it missing again
    // and creates it.
    t.host.createWorks = true;
    EXPECT_EQ(t.Next(), 0);
    EXPECT_EQ(t.kept, folder);
}

TEST(SettingsPage1, HandsItsFieldsOn)
{
    Page1 t;
    t.fields.prefixTicked = true;
    t.fields.prefix = L"pre";
    t.fields.suffixTicked = false;
    t.fields.suffix = L"ignored";
    // The blanks must be cut before the folder is looked up: the host knows only the trimmed path,
    // and the test expects no question.
    t.fields.logFolder = L"  C:\\Vault\\Logs ";
    // An unticked suffix has to clear the earlier one. The result is neither "old" nor the
    // "ignored" still in the field.
    t.wizard.m_logSuffix = L"old";
    ASSERT_EQ(t.Next(), 0);
    EXPECT_EQ(t.wizard.m_cadProgramPath, kCad);
    EXPECT_EQ(t.wizard.m_logPrefix, L"pre");
    EXPECT_EQ(t.wizard.m_logSuffix, L"");
    EXPECT_EQ(t.manager.m_cadProgramPath, kCad);
    EXPECT_EQ(t.manager.m_logFolder, kLogs);
    EXPECT_EQ(t.manager.m_userLogFolder, kLogs);
    EXPECT_EQ(t.manager.msGetComment(), L"Upgrade to 2026");
    EXPECT_EQ(t.kept, kLogs);
    EXPECT_TRUE(t.host.questions.empty());
}

TEST(SettingsPage1, LogFolderOfDividedWorkIsLeftToTheSecondPage)
{
    Page1 t;
    t.manager.mvSetDistributed(true);
    t.manager.mvSetUserLogFolder(L"C:\\Vault\\Mine");
    // This folder is not among the host's folders, so the lack of a question shows that its
    // existence is not checked on this page.
    t.fields.logFolder = L"\\\\srv\\share\\wif\\Logs";
    ASSERT_EQ(t.Next(), 0);
    EXPECT_TRUE(t.host.questions.empty());
    // The shared folder goes into m_logFolder only. The kept folder and the user's own log folder
    // hold their local paths.
    EXPECT_EQ(t.kept, L"C:\\Vault");
    EXPECT_EQ(t.manager.m_userLogFolder, L"C:\\Vault\\Mine");
    EXPECT_EQ(t.manager.m_logFolder, L"\\\\srv\\share\\wif\\Logs");
}

constexpr wchar_t kShared[] = L"\\\\srv\\share\\wif";

// The second page dividing the work into four files in an existing share.
struct Page2 {
    Page2()
    {
        host.folders.insert(kShared);
        host.folders.insert(L"\\\\srv\\share\\wif\\Logs");
        host.folders.insert(kLogs);
        fields.divided = true;
        fields.count = L"4";
        fields.sharedFolder = kShared;
        // The user's own log folder is what the manager goes back to when the division is turned
        // off.
        manager.mvSetUserLogFolder(kLogs);
        // Moves the manager's log folder to Logs below the share, which is why that folder is
        // listed in the host above.
        gvApplyDivision(manager, true, kShared);
    }
    // The rules write to the fields too: the shared folder comes back trimmed, or empty when the
    // work is undivided.
    LRESULT Next() { return giSettingsPage2Next(host, fields, manager); }

    FakeHost host;
    SettingsPage2Fields fields;
    NoCadUpgradeMgr manager;
};

TEST(SettingsPage2, ChecksInOrderAndFocusesTheFieldAtFault)
{
    const std::wstring notUnc = L" is not UNC path. Please specify shared network path before continuing.";
    const std::wstring countText = L"The number of work instruction files must be from 1 to 32767.";
    struct Case {
        const char* name;
        const wchar_t* shared;
        const wchar_t* count;
        std::wstring warning;  // empty: none
        int focus;
        LRESULT result;
    };
    // A UNC path needs a share as well as a server, so \\srv alone fails. The count is tried on
    // both sides of its limits: 0 and 32768 fail, 1 and 32767 pass. The twenty-digit count does
    // not fit into 64 bits and must be refused, not wrapped into the valid range.
    const Case cases[] = {
        {"blank folder before a bad count", L"  ", L"0",
         L"Work instruction file location is not given. Specify path for work instruction files before continuing.",
         IDC_S2_SHARED_FOLDER, -1},
        {"drive path", L"C:\\shared\\wif", L"4", L"Work instruction file location C:\\shared\\wif" + notUnc,
         IDC_S2_SHARED_FOLDER, -1},
        {"bare server", L"\\\\srv", L"4", L"Work instruction file location \\\\srv" + notUnc, IDC_S2_SHARED_FOLDER,
         -1},
        {"count 0", kShared, L"0", countText, IDC_S2_COUNT, -1},
        {"count empty", kShared, L"", countText, IDC_S2_COUNT, -1},
        {"count above 32767", kShared, L"32768", countText, IDC_S2_COUNT, -1},
        {"count far too long", kShared, L"99999999999999999999", countText, IDC_S2_COUNT, -1},
        {"count not digits", kShared, L"4a", countText, IDC_S2_COUNT, -1},
        {"count 32767", kShared, L"32767", L"", 0, 0},
        {"count 1 with blanks", kShared, L" 1 ", L"", 0, 0},
        {"share root itself", L"\\\\srv\\share\\wif\\", L"2", L"", 0, 0},
    };
    for (const Case& c : cases) {
        Page2 t;
        // The last row needs this entry, because the host treats the path with a trailing
        // backslash as another folder.
        t.host.folders.insert(L"\\\\srv\\share\\wif\\");
        // Only the field changes here. The manager's log folder stays \\srv\share\wif\Logs, which
        // exists, so no row fails on it.
        t.fields.sharedFolder = c.shared;
        t.fields.count = c.count;
        EXPECT_EQ(t.Next(), c.result) << c.name;
        ExpectShown(t.host, c.warning, c.focus, c.name);
    }
}

TEST(SettingsPage2, HandsTheDividedWorkOn)
{
    Page2 t;
    t.fields.sharedFolder = L" \\\\srv\\share\\wif ";
    t.fields.count = L"12";
    t.fields.notify = true;
    ASSERT_EQ(t.Next(), 0);
    EXPECT_EQ(t.fields.sharedFolder, kShared);
    EXPECT_EQ(t.manager.m_workInstructionLocation, kShared);
    EXPECT_EQ(t.manager.m_workInstructionFileCount, 12);
    EXPECT_TRUE(t.manager.mbIsNotifyUsers());
    EXPECT_TRUE(t.manager.mbIsDistributed());
}

TEST(SettingsPage2, UndividedWorkHasNoFolderNorCountAndItsLogFolderIsNotChecked)
{
    Page2 t;
    gvApplyDivision(t.manager, false, kShared);
    // With this folder gone, a log folder check would ask a question, and a count of 0 would be
    // refused for divided work. Neither happens once the work is undivided.
    t.host.folders.erase(kLogs);
    t.fields.divided = false;
    t.fields.count = L"0";
    ASSERT_EQ(t.Next(), 0);
    EXPECT_TRUE(t.host.questions.empty());
    EXPECT_TRUE(t.host.warnings.empty());
    EXPECT_EQ(t.fields.sharedFolder, L"");
    EXPECT_EQ(t.manager.m_workInstructionLocation, L"");
    EXPECT_EQ(t.manager.m_workInstructionFileCount, 0);
    EXPECT_FALSE(t.manager.mbIsDistributed());
    EXPECT_EQ(t.manager.m_logFolder, kLogs);
}

TEST(SettingsPage2, SharedFolderAndItsLogFolderAreCreatedOnYes)
{
    Page2 t;
    const std::wstring fresh = L"\\\\srv\\share\\fresh";
    t.fields.sharedFolder = fresh;
    // Moves the manager's log folder to Logs below the fresh folder, so two folders are missing
    // and two questions are due.
    gvApplySharedFolderChange(t.manager, true, fresh);

    // A No to the first question ends the check, so the log folder is not asked about yet.
    t.host.answerYes = false;
    EXPECT_EQ(t.Next(), -1);
    EXPECT_EQ(t.host.questions,
              std::vector<std::wstring>{L"Work instruction file location " + fresh +
                                        L" doesn't exists. Do you want to create it?"});
    EXPECT_EQ(t.host.focus, std::vector<int>{IDC_S2_SHARED_FOLDER});

    // Yes to both: the folder, then its log folder.
    t.host.questions.clear();
    t.host.focus.clear();
    t.host.answerYes = true;
    EXPECT_EQ(t.Next(), 0);
    EXPECT_EQ(t.host.created, (std::vector<std::wstring>{fresh, fresh + L"\\Logs"}));
    // Stops the test here if the second question is missing, since the next line reads it by
    // index.
    ASSERT_EQ(t.host.questions.size(), 2u);
    EXPECT_EQ(t.host.questions[1], L"Log file path " + fresh + L"\\Logs doesn't exists. Do you want to create it?");
    EXPECT_TRUE(t.host.focus.empty());
}

TEST(SettingsPage2, LogFolderFailuresKeepThePageWithoutMovingTheFocus)
{
    Page2 t;
    // The log folder is entered on the first page, so this page warns about it but has no field of
    // its own to focus.
    t.manager.mvSetLogFolder(L" ");
    EXPECT_EQ(t.Next(), -1);
    EXPECT_EQ(t.host.warnings, std::vector<std::wstring>{L"Log file path is not given. Specify path for log files before continuing."});
    EXPECT_TRUE(t.host.focus.empty());

    t.host = FakeHost();
    // The share exists but its Logs folder does not, so the single question is about the log
    // folder.
    t.host.folders.insert(kShared);
    t.manager.mvSetLogFolder(L"\\\\srv\\share\\wif\\Logs");
    t.host.answerYes = false;
    EXPECT_EQ(t.Next(), -1);
    EXPECT_EQ(t.host.questions.size(), 1u);
    EXPECT_TRUE(t.host.focus.empty());
    // Nothing is handed over while the page stays: the field says 4, yet the manager's count is
    // still 0.
    EXPECT_EQ(t.manager.m_workInstructionFileCount, 0);
}

TEST(SettingsDivision, TickedWorkLogsIntoTheSharedFolder)
{
    NoCadUpgradeMgr manager;
    manager.mvSetUserLogFolder(kLogs);
    // The trailing backslash is not doubled when Logs is added.
    gvApplyDivision(manager, true, L"\\\\srv\\share\\");
    EXPECT_TRUE(manager.mbIsDistributed());
    EXPECT_EQ(manager.m_logFolder, L"\\\\srv\\share\\Logs");

    gvApplySharedFolderChange(manager, true, L"\\\\srv\\other");
    EXPECT_EQ(manager.m_logFolder, L"\\\\srv\\other\\Logs");

    // Unticked, a change of the folder only clears the flag.
    manager.mvSetDistributed(true);
    gvApplySharedFolderChange(manager, false, L"\\\\srv\\third");
    EXPECT_FALSE(manager.mbIsDistributed());
    EXPECT_EQ(manager.m_logFolder, L"\\\\srv\\other\\Logs");

    // Without division the given folder plays no part; the log folder returns to the user's own
    // one set at the start.
    gvApplyDivision(manager, false, L"\\\\srv\\third");
    EXPECT_FALSE(manager.mbIsDistributed());
    EXPECT_EQ(manager.m_logFolder, kLogs);
}

TEST(SettingsScopes, ButtonsGiveScopeCodes)
{
    struct Case {
        std::int32_t (*scope)(int);
        int button;
        std::int32_t code;
    };
    // A button that a function does not know gets the same code as its last one: 5 for custom
    // properties, 4 for the two marks. The last row passes a rebuild mark button to the display
    // mark function and so gets 4, not 2.
    const Case cases[] = {
        {giCustomPropertiesScope, IDC_S3_CP_ALL, 1},        {giCustomPropertiesScope, IDC_S3_CP_PARTS, 3},
        {giCustomPropertiesScope, IDC_S3_CP_ASSEMBLIES, 4}, {giCustomPropertiesScope, IDC_S3_CP_DRAWINGS, 5},
        {giCustomPropertiesScope, 0, 5},                    {giRebuildMarkScope, IDC_S3_RM_ALL, 2},
        {giRebuildMarkScope, IDC_S3_RM_PARTS, 3},           {giRebuildMarkScope, IDC_S3_RM_ASSEMBLIES, 4},
        {giRebuildMarkScope, 0, 4},                         {giDisplayMarkScope, IDC_S3_DM_ALL, 2},
        {giDisplayMarkScope, IDC_S3_DM_PARTS, 3},           {giDisplayMarkScope, IDC_S3_DM_ASSEMBLIES, 4},
        {giDisplayMarkScope, IDC_S3_RM_ALL, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.scope(c.button), c.code) << c.button;
}

TEST(SettingsCadOptions, TickedOptionsTakeTheirScopeUntickedKeepTheLast)
{
    NoCadUpgradeMgr manager;
    SettingsPage3Options options;
    SettingsPage3Fields fields;
    fields.customProperties = true;
    fields.customPropertiesScopeButton = IDC_S3_CP_DRAWINGS;
    fields.rebuildMark = true;
    fields.rebuildMarkScopeButton = IDC_S3_RM_PARTS;
    // The display mark itself stays unticked, so this button, whose code would be 4, must have no
    // effect.
    fields.displayMarkScopeButton = IDC_S3_DM_ASSEMBLIES;
    fields.resaveMissingBom = true;
    fields.cosmeticThreads = true;
    fields.ignoreMissingRefs = true;
    fields.processTargetFormat = true;
    fields.activateAllConfigurations = true;
    fields.completeRebuild = false;
    // The same options and manager go into both calls of this test, so a scope chosen in the first
    // can last into the second.
    gvApplyCadOptions(fields, true, options, manager);
    EXPECT_EQ(manager.m_customProperties.kind, 1);
    EXPECT_EQ(manager.m_customProperties.scope, 5);
    EXPECT_EQ(manager.m_customProperties.enabled, 1);
    EXPECT_EQ(manager.m_rebuildMark.kind, 2);
    EXPECT_EQ(manager.m_rebuildMark.scope, 3);
    EXPECT_EQ(manager.m_rebuildMark.enabled, 1);
    // Unticked: the record's own scope, not the button's.
    EXPECT_EQ(manager.m_displayDataMark.kind, 3);
    EXPECT_EQ(manager.m_displayDataMark.scope, 2);
    EXPECT_EQ(manager.m_displayDataMark.enabled, 0);
    EXPECT_TRUE(manager.m_resaveMissingBomData);
    EXPECT_TRUE(manager.m_upgradeCosmeticThreads);
    EXPECT_TRUE(manager.mbIsAutoUpdateBOM());
    EXPECT_TRUE(manager.mbIsIgnoreMissingRefs());
    EXPECT_FALSE(manager.m_forceRebuild);
    EXPECT_TRUE(manager.m_processTargetFormat);
    EXPECT_TRUE(manager.m_activateAllConfigurations);

    // Unticked again later: the scope chosen before stays.
    fields.customProperties = false;
    fields.customPropertiesScopeButton = IDC_S3_CP_PARTS;
    gvApplyCadOptions(fields, true, options, manager);
    // The parts button would give 3; the 5 comes from the drawings button of the first call.
    EXPECT_EQ(manager.m_customProperties.scope, 5);
    EXPECT_EQ(manager.m_customProperties.enabled, 0);
}

TEST(SettingsCadOptions, HiddenNewerOptionsAreNeverEnabled)
{
    NoCadUpgradeMgr manager;
    SettingsPage3Options options;
    SettingsPage3Fields fields;
    // The ticks are set on purpose. The false passed to gvApplyCadOptions below means the newer
    // options are hidden, and that outweighs them.
    fields.customProperties = fields.rebuildMark = fields.displayMark = fields.resaveMissingBom = true;
    fields.customPropertiesScopeButton = IDC_S3_CP_PARTS;
    fields.cosmeticThreads = true;
    gvApplyCadOptions(fields, false, options, manager);
    EXPECT_EQ(manager.m_customProperties.enabled, 0);
    EXPECT_EQ(manager.m_rebuildMark.enabled, 0);
    EXPECT_EQ(manager.m_displayDataMark.enabled, 0);
    // The parts button would give 3, but the record keeps its own scope of 1.
    EXPECT_EQ(manager.m_customProperties.scope, 1);
    EXPECT_FALSE(manager.m_resaveMissingBomData);
    // The four remaining options still go over.
    EXPECT_TRUE(manager.m_upgradeCosmeticThreads);
    EXPECT_TRUE(manager.mbIsAutoUpdateBOM());
    EXPECT_TRUE(manager.m_forceRebuild);
}

// The options are shown by default. Of the stored values tried, 1 shows them, while 0 and 2 hide
// them.
TEST(SettingsNewerOptions, ShownOnlyForOneOrWithoutAValue)
{
    TestKey key(L"NewerOptions");
    EXPECT_TRUE(gbNewerOptionsShown(key.Path()));  // no key
    key.SetString(L"", L"Other", L"x");
    EXPECT_TRUE(gbNewerOptionsShown(key.Path()));  // no value
    for (auto [value, shown] : {std::pair{1u, true}, std::pair{0u, false}, std::pair{2u, false}}) {
        HKEY handle = nullptr;
        // This opens the key without creating it, so the string value set above must already have
        // made it.
        ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key.Path().c_str(), 0, KEY_SET_VALUE, &handle), ERROR_SUCCESS);
        // A DWORD of its own supplies the four bytes that a REG_DWORD value holds.
        DWORD data = value;
        ::RegSetValueExW(handle, L"TRVTNewOptions", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
        ::RegCloseKey(handle);
        EXPECT_EQ(gbNewerOptionsShown(key.Path()), shown) << value;
    }
}

TEST(SettingsLayout, RowsFollowAtTheFirstRowsDistance)
{
    const RECT first = {21, 16, 500, 32};
    const RECT second = {21, 32, 480, 46};
    // The step is the distance between the two tops, 32 - 16 = 16. Left, right and height come
    // from the second row, whose height is 46 - 32 = 14.
    const std::vector<RECT> rows = gvStackedRows(first, second, 4);
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].left, 21);
        EXPECT_EQ(rows[i].right, 480);
        // The tops are 48, 64, 80 and 96: the result starts below the second row and does not
        // include the two given ones.
        EXPECT_EQ(rows[i].top, 32 + 16 * (i + 1));
        EXPECT_EQ(rows[i].bottom - rows[i].top, 14);
    }
}

}  // namespace
