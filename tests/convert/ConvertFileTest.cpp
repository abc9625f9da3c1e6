// Converting file versions in the real CAD stand-in: the result is read from
// the saved document itself, from the application's state and its journal.
#include <gtest/gtest.h>
#include <memory>
#include <Bstr.h>
#include <CadProcess.h>
#include "CadTestManager.h"
#include "CadTestSupport.h"
#include "convert/ConvertStep.h"

namespace {

// The tests share one manager and one running CAD application. SetUp puts the options back and
// starts the application again if the test before left none. Anything else a test changes, such as
// the step timings, it has to put back itself.
class ConvertFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // COM has to be up before the manager starts the application and must stay up until the
        // manager has let go of its interface pointers, so this is created first and deleted last.
        s_com = new ComInit();
        s_folder = new CadTestFolder(L"convertfile");
        s_mgr = new CTestCadMgr(2026);
        s_cad = new CadProcesses();
        ASSERT_TRUE(s_mgr->mbStartCadApp(L"", false, true));
        Track();
    }
    static void TearDownTestSuite()
    {
        // The manager closes the application in the regular way first. EndAll then deals with
        // tracked processes that are still there, before the folder with their documents goes.
        s_mgr->mbCloseCadApp(true);
        delete s_mgr;
        s_cad->EndAll();
        delete s_cad;
        delete s_folder;
        delete s_com;
    }
    static void Track()
    {
        // A conversion may restart the application and so give it a new process. Convert therefore
        // calls this after each run, or EndAll would not know of the later processes. Without a
        // process there is nothing to track.
        if (s_mgr->mhGetCadProcess()) s_cad->Track(s_mgr->mhGetCadProcess());
    }
    void SetUp() override
    {
        // The empty list keeps directives of an earlier test, such as a Save3 that always fails,
        // from reaching this one.
        s_folder->Control({});
        // An earlier test may have left the manager without an application; the tests call it
        // through this pointer.
        if (!s_mgr->mpoGetCadApp()) {
            ASSERT_TRUE(s_mgr->mbStartCadApp(L"", false, true));
            Track();
        }
        CTestCadMgr& m = *s_mgr;
        m.msMirror.clear();
        m.OpenLog(s_folder->File(L"main.log"));
        // Appears in the expected log lines as "<Batch No: 4>".
        m.m_batchStamp = 4;
        m.m_forceRebuild = false;
        m.m_ignoreMissingRefs = false;
        m.m_processTargetFormat = false;
        m.m_activateAllConfigurations = false;
        m.m_upgradeCosmeticThreads = false;
        m.m_resaveMissingBomData = false;
        m.m_autoUpdateBom = false;
        // The last two values of these three options are 0 here. The tests that use an option
        // change these two and keep the first.
        m.m_customProperties = {1, 0, 0};
        m.m_rebuildMark = {2, 0, 0};
        m.m_displayDataMark = {3, 0, 0};
        // A retry left pending by an earlier test must not influence how the first failure in this
        // one is judged.
        m.m_retryPending = false;
    }

    // A record for the document at path (version 1 of 1, folder 1).
    CUpgradeMgr::_CONVFILEINFO* Record(const std::wstring& path, std::int16_t versions = 1)
    {
        // The records are made with new and handed over to the manager's m_files; no test deletes
        // them.
        s_mgr->m_recordsOwned = true;
        auto* record = new CUpgradeMgr::_CONVFILEINFO();
        // The ids start at 101 and are not reset between tests, so no two records share a key in
        // m_files. After a call s_nextId is the id of the newest record, which the expected log
        // lines rely on: make no further record between a conversion and its check.
        record->documentId = ++s_nextId;
        record->folderId = 1;
        // Without a backslash the search gives npos, and npos + 1 is 0, so the whole path becomes
        // the name.
        record->name = path.substr(path.find_last_of(L'\\') + 1);
        record->latestVersion = versions;
        record->versions.resize(static_cast<std::size_t>(versions));
        // The key must equal the folder id of the record and of the version passed to Convert, as
        // the path is found through it.
        record->folderPaths[1] = path;
        s_mgr->m_files[record->documentId] = record;
        return record;
    }
    // Takes an existing record, so a test can convert the same document a second time, as the
    // repeated attempt after a retry request requires.
    ConvertResult Convert(CUpgradeMgr::_CONVFILEINFO* record, CUpgradeMgr::_FILEVERSION& version)
    {
        ConvertResult r = s_mgr->miConvertFile(record, &version);
        Track();
        return r;
    }
    // Makes a new record on each call, so converting one path twice counts as two documents. Use
    // the other overload for a repeated attempt.
    ConvertResult Convert(const std::wstring& path, CUpgradeMgr::_FILEVERSION* out = nullptr)
    {
        CUpgradeMgr::_FILEVERSION version;
        version.version = 1;
        version.folderId = 1;
        ConvertResult r = Convert(Record(path), version);
        if (out) *out = version;
        return r;
    }
    static CadDocument Read(const std::wstring& path)
    {
        // Reads the file on disk, not the application's memory. If reading fails the test is
        // marked as failed but goes on with an empty document.
        CadDocument doc;
        EXPECT_TRUE(gbReadCadDocument(path, doc));
        return doc;
    }
    static bool AppToggle(long toggle)
    {
        VARIANT_BOOL value = VARIANT_FALSE;
        EXPECT_EQ(s_mgr->mpoGetCadApp()->GetUserPreferenceToggle(toggle, &value), S_OK);
        return value != VARIANT_FALSE;
    }
    static std::wstring AppSearchFolders()
    {
        Bstr folders;
        EXPECT_EQ(s_mgr->mpoGetCadApp()->GetSearchFolders(0, folders.Put()), S_OK);
        return folders.Str();
    }
    static std::wstring AppWorkingDirectory()
    {
        Bstr folder;
        EXPECT_EQ(s_mgr->mpoGetCadApp()->GetCurrentWorkingDirectory(folder.Put()), S_OK);
        return folder.Str();
    }
    // Counts the opens of exactly this path over the whole journal and not just for the last
    // conversion, so tests need file names of their own.
    size_t Opens(const std::wstring& path) const
    {
        size_t n = 0;
        for (const auto& e : s_folder->Calls(L"OpenDoc6"))
            if (!e.mvArgs.empty() && e.mvArgs[0] == path) ++n;
        return n;
    }
    // Searches the text collected since the mirror was last cleared, by SetUp or by a test's own
    // loop. Log reads the file instead.
    bool Logged(const std::wstring& text) const { return s_mgr->msMirror.find(text) != std::wstring::npos; }
    std::wstring Log() const { return gsReadTextFile(s_mgr->m_mainLog->msGetPath()); }

    static ComInit* s_com;
    static CadTestFolder* s_folder;
    static CTestCadMgr* s_mgr;
    static CadProcesses* s_cad;
    static std::int32_t s_nextId;
};

ComInit* ConvertFile::s_com = nullptr;
CadTestFolder* ConvertFile::s_folder = nullptr;
CTestCadMgr* ConvertFile::s_mgr = nullptr;
CadProcesses* ConvertFile::s_cad = nullptr;
std::int32_t ConvertFile::s_nextId = 100;

TEST_F(ConvertFile, SavesAnOlderPartInTheTargetReleaseAndRestoresThePreferences)
{
    const std::wstring path = s_folder->Document(L"plain.vtnprt", CadDocType::Part, {L"15000"});
    // The journal may already hold closes from earlier work, so the test compares against this
    // count at the end.
    const size_t closesBefore = s_folder->Calls(L"CloseAllDocuments").size();
    CUpgradeMgr::_FILEVERSION version;
    EXPECT_EQ(Convert(path, &version), ConvertResult::Converted);
    const CadDocument doc = Read(path);
    // The save appends an entry for the target release. "15000" was the last one before.
    EXPECT_EQ(doc.mvHistory.back(), L"19000");
    EXPECT_EQ(doc.msLastRebuild, L"Plain");
    EXPECT_FALSE(version.conversionFailed);
    // The three preferences must be off again once the conversion is over.
    for (long toggle : {0L, 15L, 90L}) EXPECT_FALSE(AppToggle(toggle)) << toggle;
    const std::wstring log = Log();
    EXPECT_NE(log.find(L"INFO: <Batch No: 4> DocID: " + std::to_wstring(s_nextId) + L" File '" + path +
                       L"' Version: 1 opened at '"),
              std::wstring::npos)
        << std::string(log.begin(), log.end());
    EXPECT_NE(log.find(L"' Version: 1 saved at '"), std::wstring::npos);
    EXPECT_EQ(s_folder->Calls(L"CloseAllDocuments").size(), closesBefore + 1);
}

TEST_F(ConvertFile, TheLastHistoryEntryDecidesTheTargetFormat)
{
    // An entry of "19000" comes first, but the last one, "18999", lies below the target, so the
    // file is opened and converted. The file further down has its entries in rising order and is
    // skipped.
    const std::wstring older = s_folder->Document(L"older-last.vtnprt", CadDocType::Part, {L"19000", L"18999"});
    EXPECT_EQ(Convert(older), ConvertResult::Converted);
    EXPECT_EQ(Opens(older), 1u);

    const std::wstring current = s_folder->Document(L"current.vtnprt", CadDocType::Part, {L"18000", L"19000"});
    EXPECT_EQ(Convert(current), ConvertResult::Skipped);
    EXPECT_EQ(Opens(current), 0u);
    EXPECT_TRUE(Logged(L"INFO: <Batch No: 4> DocID: " + std::to_wstring(s_nextId) + L" File '" + current +
                       L"' Version: 1 already in target format."));

    // Processing files in the target format opens it all the same.
    s_mgr->m_processTargetFormat = true;
    EXPECT_EQ(Convert(current), ConvertResult::Converted);
    // The count is still 1 after two conversions of this file, because the first one skipped it
    // without opening it.
    EXPECT_EQ(Opens(current), 1u);
}

TEST_F(ConvertFile, InTargetFormatWithAReferenceConvertedInThisRunCountsAsConvertedUnopened)
{
    const std::wstring child = s_folder->Document(L"child.vtnprt", CadDocType::Part, {L"15000"});
    auto* childRecord = Record(child);
    // Marked by hand; the child is never converted in this test. Its file stays at "15000", so the
    // result for the parent rests on this mark.
    childRecord->versions[0].converted = true;
    const std::wstring parent = s_folder->Document(L"parent.vtnasm", CadDocType::Assembly, {L"19000"}, {L"child.vtnprt"});
    auto* parentRecord = Record(parent);
    BatchEntry ref;
    ref.first = childRecord->documentId;
    ref.second.version = 1;
    // By its own format the parent would be skipped. The reference, given as document id and
    // version, leads to the child's mark and turns the result into Converted.
    parentRecord->versions[0].references.push_back(ref);
    CUpgradeMgr::_FILEVERSION version;
    version.version = 1;
    version.folderId = 1;
    EXPECT_EQ(Convert(parentRecord, version), ConvertResult::Converted);
    EXPECT_EQ(Opens(parent), 0u);
}

TEST_F(ConvertFile, OpenResultBitsGiveTheirTextsAndReasons)
{
    // One row per outcome of the open. Warning 2 passes without an expected message, 4 makes the
    // conversion fail, and 0x2000 is logged while the file still converts. The error 0x10001 has
    // two bits set, 0x10000 and 0x1, so its reason is two texts joined without a space. When no
    // document comes back, the conversion fails with an empty reason.
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, std::wstring>> directives;
        ConvertResult result;
        std::wstring reason;
        std::wstring logged;
    } cases[] = {
        {"read-only warning only", {{L"open.warnings", L"2"}}, ConvertResult::Converted, L"", L""},
        {"used by another user", {{L"open.warnings", L"4"}}, ConvertResult::Failed,
         L"The document is being used by another user.", L"The document is being used by another user."},
        {"generic error and same name", {{L"open.errors", L"0x10001"}}, ConvertResult::Failed,
         L"Generic error.A document with same name is already open.", L"A document with same name is already open."},
        {"no document", {{L"open.null", L"1"}}, ConvertResult::Failed, L"", L"Failed to convert file '"},
        {"reportable warning", {{L"open.warnings", L"0x2000"}}, ConvertResult::Converted, L"",
         L"Some sheets contain drawing views that are out of date with their external models."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise a text logged by an earlier row could satisfy the check of this one.
        s_mgr->msMirror.clear();
        const std::wstring path = s_folder->Document(L"open" + std::to_wstring(++n) + L".vtnprt", CadDocType::Part,
                                                     {L"15000"}, {}, c.directives);
        CUpgradeMgr::_FILEVERSION version;
        EXPECT_EQ(Convert(path, &version), c.result);
        EXPECT_EQ(version.conversionReason, c.reason);
        EXPECT_EQ(version.conversionFailed, c.result == ConvertResult::Failed);
        // An empty text is found in any string, so checking it would prove nothing.
        if (!c.logged.empty()) EXPECT_TRUE(Logged(c.logged)) << std::string(s_mgr->msMirror.begin(), s_mgr->msMirror.end());
        if (c.result == ConvertResult::Failed)
            EXPECT_TRUE(Logged(L"ERROR: <Batch No: 4> DocID: " + std::to_wstring(s_nextId) + L" Failed to convert file '" +
                               path + L"' Version: 1. Reason: "));
        // Warnings that do not stop the conversion are logged as WARNING with the document's id,
        // not as ERROR.
        if (c.name == std::string("reportable warning"))
            EXPECT_TRUE(Logged(L"WARNING: <Batch No: 4> DocID: " + std::to_wstring(s_nextId) + L" While opening file '"));
        EXPECT_FALSE(AppToggle(90));  // restored also when the open failed
    }
}

TEST_F(ConvertFile, SaveResultBitsGiveTheirTextsAndReasons)
{
    // The save can fail in two ways: through an error bit, which gives a reason, or through a
    // false result without bits, which leaves the reason empty. Warnings alone do not fail it; the
    // value 3 has two bits set, so two texts are expected in the log.
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, std::wstring>> directives;
        ConvertResult result;
        std::wstring reason;
    } cases[] = {
        {"lock error", {{L"save.errors", L"0x10"}}, ConvertResult::Failed, L"vnFileLockError"},
        {"false without bits", {{L"save.result", L"0"}}, ConvertResult::Failed, L""},
        {"rebuild warnings", {{L"save.warnings", L"3"}}, ConvertResult::Converted, L""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_mgr->msMirror.clear();
        const std::wstring path = s_folder->Document(L"save" + std::to_wstring(++n) + L".vtnprt", CadDocType::Part,
                                                     {L"15000"}, {}, c.directives);
        CUpgradeMgr::_FILEVERSION version;
        EXPECT_EQ(Convert(path, &version), c.result);
        EXPECT_EQ(version.conversionReason, c.reason);
        EXPECT_EQ(version.conversionFailed, c.result == ConvertResult::Failed);
        // The row with the warnings is the one that converts, so these three checks belong to it.
        if (c.result == ConvertResult::Converted) {
            EXPECT_TRUE(Logged(L"WARNING: <Batch No: 4> DocID: " + std::to_wstring(s_nextId) + L" While saving file '"));
            EXPECT_TRUE(Logged(L"Rebuild error."));
            EXPECT_TRUE(Logged(L"The document needs to be rebuilt."));
        }
        EXPECT_FALSE(AppToggle(15));
    }
}

TEST_F(ConvertFile, MissingReferenceIsIgnoredOnlyWhenAsked)
{
    // The assembly names gone.vtnprt, which the test never creates.
    const std::wstring path =
        s_folder->Document(L"broken.vtnasm", CadDocType::Assembly, {L"15000"}, {L"gone.vtnprt"});
    s_mgr->m_ignoreMissingRefs = true;
    CUpgradeMgr::_FILEVERSION version;
    EXPECT_EQ(Convert(path, &version), ConvertResult::MissingRefsIgnored);
    EXPECT_EQ(version.conversionReason, L"File is ignored because of missing references.");
    EXPECT_TRUE(Logged(L"Version: 1 ignored because of missing references."));

    // Otherwise the open's "file not found" bit is dropped and the file converts.
    s_mgr->m_ignoreMissingRefs = false;
    // Also proves that the ignored attempt did not save the file: had its history ended in "19000"
    // by then, the result would be Skipped.
    EXPECT_EQ(Convert(path, &version), ConvertResult::Converted);
    EXPECT_EQ(Read(path).mvHistory.back(), L"19000");
}

TEST_F(ConvertFile, TheUsersWorkingDirectoryIsPutBackOnEveryWayOut)
{
    wchar_t windows[MAX_PATH] = {};
    // A folder that exists on any Windows and is not the documents' folder, so a directory left
    // changed by the conversion would show.
    ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring users = windows;
    VARIANT_BOOL done = VARIANT_FALSE;
    Bstr set(users);
    ASSERT_EQ(s_mgr->mpoGetCadApp()->SetCurrentWorkingDirectory(set.Get(), &done), S_OK);
    // Makes sure the application took the folder over, since the comparisons below would mean
    // nothing without it.
    ASSERT_EQ(AppWorkingDirectory(), users);

    const std::wstring converted = s_folder->Document(L"cwd1.vtnprt", CadDocType::Part, {L"15000"});
    EXPECT_EQ(Convert(converted), ConvertResult::Converted);
    EXPECT_EQ(AppWorkingDirectory(), users);

    const std::wstring refused =
        s_folder->Document(L"cwd2.vtnprt", CadDocType::Part, {L"15000"}, {}, {{L"open.warnings", L"4"}});
    EXPECT_EQ(Convert(refused), ConvertResult::Failed);
    EXPECT_EQ(AppWorkingDirectory(), users);

    const std::wstring comFailure = s_folder->Document(L"cwd3.vtnprt", CadDocType::Part, {L"15000"});
    // The directive names the call, the error code it returns and how often it fails. This gives a
    // way out in the middle of a conversion, after the document was opened.
    s_folder->Control({L"fail=Save3:0x80004005:1"});
    EXPECT_EQ(Convert(comFailure), ConvertResult::RetryRequested);
    EXPECT_EQ(AppWorkingDirectory(), users);
    s_mgr->m_retryPending = false;
}

TEST_F(ConvertFile, ComFailureAsksForARetryThenReportsACadFailure)
{
    const std::wstring path = s_folder->Document(L"comfail1.vtnprt", CadDocType::Part, {L"15000"});
    // Two failures, one for the first attempt and one for its repetition. With one, the second
    // attempt would succeed, as in the last part of this test.
    s_folder->Control({L"fail=Save3:0x80004005:2"});
    auto* record = Record(path);
    CUpgradeMgr::_FILEVERSION version;
    version.version = 1;
    version.folderId = 1;
    // The first failure sets m_retryPending and reports no final result. The same record has to be
    // passed again for the call to count as the repeated attempt.
    EXPECT_EQ(Convert(record, version), ConvertResult::RetryRequested);
    EXPECT_TRUE(s_mgr->m_retryPending);
    EXPECT_TRUE(Logged(L"RETRY: Trying to convert file '" + path + L"' again."));
    EXPECT_FALSE(AppToggle(90));  // preferences put back after the failure too
    EXPECT_FALSE(AppToggle(15));
    // The second failure of the same document ends the matter: the pending retry is cleared, and
    // the reason is kept in the version as well as logged.
    EXPECT_EQ(Convert(record, version), ConvertResult::CadFailure);
    EXPECT_FALSE(s_mgr->m_retryPending);
    EXPECT_EQ(version.conversionReason, L"Save3() failed with error code 0x80004005");
    EXPECT_TRUE(Logged(L"ERROR: Failed to convert file '" + path + L"'. Reason: "));
    EXPECT_TRUE(Logged(L"Save3() failed with error code 0x80004005."));

    // A success on the repeated attempt gives the normal result.
    s_folder->Control({L"fail=OpenDoc6:0x80004005:1"});
    const std::wstring other = s_folder->Document(L"comfail2.vtnprt", CadDocType::Part, {L"15000"});
    auto* second = Record(other);
    CUpgradeMgr::_FILEVERSION v2;
    v2.version = 1;
    v2.folderId = 1;
    EXPECT_EQ(Convert(second, v2), ConvertResult::RetryRequested);
    EXPECT_EQ(Convert(second, v2), ConvertResult::Converted);
    EXPECT_FALSE(s_mgr->m_retryPending);
}

TEST_F(ConvertFile, RetryPendingForOneFileIsNotTheRepeatedAttemptOfTheNext)
{
    s_folder->Control({L"fail=Save3:0x80004005:always"});
    const std::wstring a = s_folder->Document(L"retry-a.vtnprt", CadDocType::Part, {L"15000"});
    const std::wstring b = s_folder->Document(L"retry-b.vtnprt", CadDocType::Part, {L"15000"});
    EXPECT_EQ(Convert(a), ConvertResult::RetryRequested);
    // The retry asked for by the first file is still pending here. A decision by that flag alone
    // would give CadFailure for this file, though it has failed only once.
    EXPECT_EQ(Convert(b), ConvertResult::RetryRequested);
}

TEST_F(ConvertFile, SecondSaveWhenTheFileFormatLibraryReportsMissingBomData)
{
    CadDocument doc;
    doc.meType = CadDocType::Part;
    doc.mvHistory = {L"15000"};
    doc.mbBomDataMissing = true;
    const std::wstring path = s_folder->File(L"bom.vtnprt");
    ASSERT_TRUE(gbWriteCadDocument(path, doc));
    // The same content as the other file, converted with the option off to show that the missing
    // data is then left as it is.
    const std::wstring untouched = s_folder->File(L"bom-kept.vtnprt");
    ASSERT_TRUE(gbWriteCadDocument(untouched, doc));

    EXPECT_EQ(Convert(untouched), ConvertResult::Converted);
    EXPECT_TRUE(Read(untouched).mbBomDataMissing);

    s_mgr->m_resaveMissingBomData = true;
    // Entries from here on belong to the conversion under test; the one above has left its own
    // open and save in the journal.
    const size_t before = s_folder->Entries().size();
    EXPECT_EQ(Convert(path), ConvertResult::Converted);
    // The second open is the one for the repeated save; without missing data or with the option
    // off there is just one.
    EXPECT_EQ(Opens(path), 2u);
    // Open, save, open again, bill of materials refreshed, save again.
    std::vector<std::wstring> calls;
    const auto entries = s_folder->Entries();
    for (size_t i = before; i < entries.size(); ++i)
        if (entries[i].msCall == L"OpenDoc6" || entries[i].msCall == L"Save3" || entries[i].msCall == L"RefreshBom")
            calls.push_back(entries[i].msCall);
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"OpenDoc6", L"Save3", L"OpenDoc6", L"RefreshBom", L"Save3"}));
    const std::wstring log = Log();
    EXPECT_NE(log.find(L"INFO: File '" + path + L"' Re-opened at '"), std::wstring::npos);
    EXPECT_NE(log.find(L"INFO: File '" + path + L"' Re-saved at '"), std::wstring::npos);
}

TEST_F(ConvertFile, FailingCloseAllRestartsTheApplicationQuietly)
{
    const std::wstring path = s_folder->Document(L"closeall.vtnprt", CadDocType::Part, {L"15000"});
    const DWORD before = s_mgr->m_cadProcessId;
    // The close comes after the save, so its failure must not change the result. The manager
    // starts a new instance instead.
    s_folder->Control({L"fail=CloseAllDocuments:0x80010108"});
    EXPECT_EQ(Convert(path), ConvertResult::Converted);
    EXPECT_TRUE(Logged(L"CloseAllDocuments() failed with error code 0x80010108."));
    EXPECT_TRUE(Logged(L"Restarting VORTAN instance."));
    ASSERT_TRUE(s_mgr->mpoGetCadApp());
    // A different process id shows that the application was really replaced; the old process has
    // to disappear within ten seconds.
    EXPECT_NE(s_mgr->m_cadProcessId, before);
    EXPECT_TRUE(s_cad->Gone(before, 10000));
}

TEST_F(ConvertFile, OptionsApplyByScopeToEveryConfiguration)
{
    CadDocument doc;
    doc.meType = CadDocType::Part;
    doc.mvHistory = {L"15000"};
    doc.mvConfigurations = {{L"Default"}, {L"Long"}, {L"Short"}};
    // The configuration in the middle is the active one. Stopping at the first or the last after
    // the visit to all three would show up as a wrong active configuration.
    doc.msActiveConfiguration = L"Long";
    const std::wstring part = s_folder->File(L"options.vtnprt");
    ASSERT_TRUE(gbWriteCadDocument(part, doc));
    // Everything else in the document stays the same, so differences between the two results come
    // from the type and the option's scope.
    doc.meType = CadDocType::Assembly;
    const std::wstring assembly = s_folder->File(L"options.vtnasm");
    ASSERT_TRUE(gbWriteCadDocument(assembly, doc));

    s_mgr->m_customProperties = {1, 3, 1};   // parts
    s_mgr->m_rebuildMark = {2, 2, 1};        // parts and assemblies
    s_mgr->m_displayDataMark = {3, 4, 1};    // assemblies
    s_mgr->m_upgradeCosmeticThreads = true;
    s_mgr->m_forceRebuild = true;
    // The marks are expected on all three configurations and not just on the active one.
    s_mgr->m_activateAllConfigurations = true;
    EXPECT_EQ(Convert(part), ConvertResult::Converted);
    EXPECT_EQ(Convert(assembly), ConvertResult::Converted);

    const CadDocument p = Read(part), a = Read(assembly);
    EXPECT_TRUE(p.mbCustomPropertiesUpgraded);
    EXPECT_FALSE(a.mbCustomPropertiesUpgraded);
    EXPECT_TRUE(p.mbCosmeticThreadsUpgraded);
    EXPECT_EQ(p.msLastRebuild, L"Forced");
    // The rebuild mark covers both document types and the display data mark assemblies only, so a
    // part must carry the first and not the second.
    for (const auto& c : p.mvConfigurations) {
        EXPECT_TRUE(c.mbRebuildMark) << std::string(c.msName.begin(), c.msName.end());
        EXPECT_FALSE(c.mbDisplayDataMark);
    }
    for (const auto& c : a.mvConfigurations) {
        EXPECT_TRUE(c.mbRebuildMark);
        EXPECT_TRUE(c.mbDisplayDataMark);
    }
    EXPECT_EQ(p.msActiveConfiguration, L"Long");  // the active one is shown again at the end
    EXPECT_EQ(a.msActiveConfiguration, L"Long");
}

TEST_F(ConvertFile, DrawingVisitsEverySheetAndRestoresTheCurrentOne)
{
    CadDocument doc;
    doc.meType = CadDocType::Drawing;
    doc.mvHistory = {L"15000"};
    doc.mvSheets = {L"S1", L"S2", L"S3"};
    // The visit ends on S3, so the current sheet is right at the end only if it is activated once
    // more. That is the fourth call in the expected list.
    doc.msActiveSheet = L"S2";
    // The extension is in capitals on purpose: the document must be treated as a drawing all the
    // same.
    const std::wstring path = s_folder->File(L"sheets.VTNDRW");
    ASSERT_TRUE(gbWriteCadDocument(path, doc));
    s_mgr->m_forceRebuild = true;
    s_mgr->m_rebuildMark = {2, 1, 1};  // drawings have no configurations: nothing to mark
    EXPECT_EQ(Convert(path), ConvertResult::Converted);
    std::vector<std::wstring> activated;
    for (const auto& e : s_folder->Calls(L"ActivateSheet")) activated.push_back(e.mvArgs.at(0));
    EXPECT_EQ(activated, (std::vector<std::wstring>{L"S1", L"S2", L"S3", L"S2"}));
    const CadDocument saved = Read(path);
    EXPECT_EQ(saved.msActiveSheet, L"S2");
    EXPECT_EQ(saved.msLastRebuild, L"Forced");
    const auto saves = s_folder->Calls(L"Save3");
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back().mvArgs.at(0), L"17");  // 0x11 for drawings
    const auto opens = s_folder->Calls(L"OpenDoc6");
    EXPECT_EQ(opens.back().mvArgs.at(1), L"3");
}

TEST_F(ConvertFile, SearchFoldersOfASharedDocumentAreAddedForTheOpenAndPutBack)
{
    const std::wstring child = s_folder->Document(L"shared-child.vtnprt", CadDocType::Part, {L"15000"});
    const std::wstring path = s_folder->Document(L"shared.vtnasm", CadDocType::Assembly, {L"15000"}, {L"shared-child.vtnprt"});
    auto* childRecord = Record(child);
    auto* record = Record(path);
    // A second folder for the same document makes it a shared one, and this folder has to appear
    // in the search list along with the test's own.
    record->folderPaths[2] = L"C:\\other\\place\\shared.vtnasm";
    BatchEntry ref;
    ref.first = childRecord->documentId;
    ref.second.version = 1;
    record->versions[0].references.push_back(ref);
    // Read before the conversion, because the application's own list has to be back afterwards,
    // whatever it holds.
    const std::wstring before = AppSearchFolders();
    CUpgradeMgr::_FILEVERSION version;
    version.version = 1;
    version.folderId = 1;
    EXPECT_EQ(Convert(record, version), ConvertResult::Converted);
    const auto sets = s_folder->Calls(L"SetSearchFolders");
    ASSERT_GE(sets.size(), 2u);
    // The last call puts the old list back, so the one before it holds the folders that were in
    // force during the open.
    const std::wstring during = sets[sets.size() - 2].mvArgs.at(1);
    EXPECT_NE(during.find(L"C:\\other\\place"), std::wstring::npos);
    EXPECT_NE(during.find(s_folder->Path()), std::wstring::npos);
    // The list must not begin with an empty entry, which joining to an empty earlier list could
    // produce.
    EXPECT_NE(during.front(), L';');
    EXPECT_EQ(AppSearchFolders(), before);
    EXPECT_FALSE(AppToggle(0));
}

TEST_F(ConvertFile, StepRestartsTheApplicationWhenItsMemoryDoubles)
{
    ConvertStepTimings timings;
    // Shortens the base wait of a restart to 1 ms. The timings apply beyond this fixture, so the
    // defaults are set again at the end.
    timings.restartBaseWaitMs = 1;
    gvSetConvertStepTimings(timings);
    s_folder->Control({L"grow=256"});
    const std::wstring a = s_folder->Document(L"grow-a.vtnprt", CadDocType::Part, {L"15000"});
    const std::wstring b = s_folder->Document(L"grow-b.vtnprt", CadDocType::Part, {L"15000"});
    const DWORD before = s_mgr->m_cadProcessId;
    s_mgr->m_baselinePending = false;
    // Takes the memory baseline while the application has not converted anything in this test;
    // later growth is measured against it, so this must come before the loop.
    ASSERT_EQ(s_mgr->miCheckCadMemory(true), 0);
    FileStepContext context;
    bool abandon = false;
    // One context serves both files, as the step counts in it from file to file. This goes through
    // mbConvertFileVersion, since the conversion alone does not make this check.
    for (const std::wstring& path : {a, b}) {
        auto* record = Record(path);
        record->checkedOutHere = true;
        BatchEntry entry;
        entry.first = record->documentId;
        entry.second.version = 1;
        entry.second.folderId = 1;
        EXPECT_TRUE(s_mgr->mbConvertFileVersion(abandon, entry, entry.second, context));
        Track();
        EXPECT_TRUE(record->versions[0].converted);
    }
    EXPECT_NE(s_mgr->m_cadProcessId, before);
    // Two files were converted, so a count of 1 means that it began anew between them and that the
    // second file ran in the new process.
    EXPECT_EQ(context.filesSinceRestart, 1u);
    gvSetConvertStepTimings(ConvertStepTimings());
}

}  // namespace
