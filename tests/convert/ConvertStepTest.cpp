// The conversion step over a manager whose CAD answers are scripted: restarts
// (memory, file count, requests, back-off), the retry loop, the result switch
// and the shared-file protocol over a scripted dictionary. (Marking the users
// of a failed file aborted needs the vault's where-used; the run tests show it.)
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "convert/ConvertStep.h"
#include "manager/UpgradeMgr.h"
#include "progress/ProgressReporter.h"
#include "ui/Event.h"
#include "util/LogFile.h"

namespace {

// Stands in for the CAD side of the manager. Starts and conversions take their answers from the
// front of a queue, and an empty queue means success, so a test scripts just the answers that
// differ. The counters show how often the step called each operation.
class ScriptedCadMgr : public CUpgradeMgr {
public:
    std::int32_t miGetTargetVersion() override { return 2025; }
    void mvSetTargetVersion(std::int32_t) override {}
    bool mbStartCadApp(const wchar_t*, bool, bool) override
    {
        ++starts;
        bool ok = startResults.empty() ? true : startResults.front();
        if (!startResults.empty()) startResults.pop_front();
        return ok;
    }
    bool mbCloseCadApp(bool force) override
    {
        ++closes;
        // A close that is not forced fails the test that caused it, so the restart path must pass
        // true here.
        EXPECT_TRUE(force);
        return closeResult;
    }
    bool mbIsCadOwnerFile(const std::wstring&) override { return false; }
    bool mbIsTargetVersionInstalled() override { return true; }
    bool mbGetCadExePath(std::wstring&) override { return false; }
    void mvDetectCadBuild() override {}
    void mvWarnEnabledAddIns() override {}
    std::wstring msGetTargetDisplayName() override { return L"2025"; }
    ConvertResult miConvertFile(_CONVFILEINFO*, _FILEVERSION*) override
    {
        ++conversions;
        // The queue is consumed call by call: with RetryRequested then Converted scripted, the
        // first call asks for a retry, the second succeeds, and a third would again report
        // Converted from the empty queue.
        ConvertResult r = results.empty() ? ConvertResult::Converted : results.front();
        if (!results.empty()) results.pop_front();
        return r;
    }

    // Adds a document with the given number of versions, ready to be converted. The defaults fit
    // the entries built by Entry, so a test changes just the fields it is about.
    _CONVFILEINFO* AddRecord(std::int32_t id, std::int16_t versions, const std::wstring& path = L"C:\\nowhere\\a.vtnprt")
    {
        m_recordsOwned = true;
        auto* record = new _CONVFILEINFO();
        record->documentId = id;
        record->folderId = 1;
        record->name = L"doc" + std::to_wstring(id) + L".vtnprt";
        record->latestVersion = versions;
        // Version n sits at index n - 1. With two versions, an entry for version 2 is checked
        // through versions[1].
        record->versions.resize(static_cast<std::size_t>(versions));
        // Without this the step treats the document as having nothing to convert and never calls
        // miConvertFile.
        record->checkedOutHere = true;
        // The key 1 has to match the folder id of this record and the one Entry sets, because the
        // path is filed by folder.
        record->folderPaths[1] = path;
        m_files[id] = record;
        return record;
    }
    // The memory test reads this process: a tiny baseline doubles, a huge one does not.
    void MemoryDoubled(bool doubled)
    {
        // A real, running process is needed so that its memory can be read. The id 0 used in some
        // tests cannot be opened.
        m_cadProcessId = ::GetCurrentProcessId();
        // With a baseline of 1 byte a running process is far beyond double. With 2 to the power of
        // 50 bytes, about a million gigabytes, it cannot get there.
        m_cadWorkingSetBaseline = doubled ? 1 : (1ull << 50);
    }

    std::deque<ConvertResult> results;
    std::deque<bool> startResults;
    bool closeResult = true;
    int starts = 0, closes = 0, conversions = 0;
};

// Builds the batch item for one version: the document id is the key, and version and folder are in
// the value that the step later updates.
BatchEntry Entry(std::int32_t id, std::int16_t version)
{
    BatchEntry e;
    e.first = id;
    e.second.version = version;
    e.second.folderId = 1;
    return e;
}

// Base fixture with one manager and one context per test. Sleeps are recorded in waits instead of
// being carried out, so back-off and polling can be compared exactly and cost no time.
class ConvertStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConvertStepTimings t;
        // The lambda captures this fixture while the timings are global, so TearDown must put the
        // defaults back before the fixture goes away.
        t.sleep = [this](DWORD ms) { waits.push_back(ms); };
        // Limit and poll interval together allow 5000 / 1000 = 5 waits, the number the timeout
        // tests expect.
        t.sharedWaitLimitMs = 5000;
        t.sharedPollMs = 1000;
        gvSetConvertStepTimings(t);
        // Starts each test with healthy memory, so a restart happens just when the test itself
        // gives a cause for it.
        mgr.MemoryDoubled(false);
        context.failureCode = FileStepStatus::ConvertFailed;
        context.abandonCode = FileStepStatus::ConvertAbandoned;
    }
    void TearDown() override
    {
        // Both settings outlive the test. A hook left in place would write to a destroyed fixture
        // from the next test.
        gvSetConvertStepTimings(ConvertStepTimings());
        gvSetSharedFileStoreFactory(nullptr);
    }
    // Runs the step with the fixture's manager and context. It also checks that the file is not
    // abandoned, which holds for failing files too: a false result and an abandon request are
    // separate answers.
    bool Run(BatchEntry& e)
    {
        bool abandon = false;
        bool ok = mgr.mbConvertFileVersion(abandon, e, e.second, context);
        EXPECT_FALSE(abandon);
        return ok;
    }

    ScriptedCadMgr mgr;
    FileStepContext context;
    std::vector<DWORD> waits;
};

// Each row gets its own manager and context, so counters and the file count of one row cannot
// reach the next.
TEST_F(ConvertStep, RestartsOnlyForMemoryDoublingRequestsOrMoreThanAHundredFiles)
{
    struct Case {
        const char* name;
        bool doubled;
        bool unreadable;
        bool requested;
        std::uint32_t filesSinceRestart;
        // The count is the number of files before this one. 100 is still allowed and 101 restarts.
        // Memory that cannot be read is no cause for a restart.
        bool restart;
    } cases[] = {
        {"healthy", false, false, false, 0, false},
        {"memory doubled", true, false, false, 5, true},
        {"restart requested", false, false, true, 5, true},
        {"one hundred files", false, false, false, 100, false},
        {"one hundred and one files", false, false, false, 101, true},
        {"process unreadable", false, true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCadMgr local;
        local.MemoryDoubled(c.doubled);
        if (c.unreadable) local.m_cadProcessId = 0;
        local.AddRecord(1, 1);
        FileStepContext ctx;
        ctx.restartRequested = c.requested;
        ctx.filesSinceRestart = c.filesSinceRestart;
        BatchEntry e = Entry(1, 1);
        bool abandon = false;
        EXPECT_TRUE(local.mbConvertFileVersion(abandon, e, e.second, ctx));
        EXPECT_EQ(local.closes, c.restart ? 1 : 0);
        EXPECT_EQ(local.starts, c.restart ? 1 : 0);
        // A request is used up by a successful restart, so the following file does not restart
        // again.
        EXPECT_FALSE(ctx.restartRequested);
        // A restart sets the count back before this file is added: 101 becomes 1, while 100
        // without a restart becomes 101.
        EXPECT_EQ(ctx.filesSinceRestart, c.restart ? 1u : c.filesSinceRestart + 1);
        EXPECT_EQ(local.conversions, 1);
    }
}

// The four answers in turn: 0 when the baseline is stored, 1 while use stays under the doubling
// limit, 2 when it is beyond it, and 3 when the process cannot be read.
TEST_F(ConvertStep, MemoryTestReportsBaselineDoublingAndUnreadableProcess)
{
    mgr.m_cadProcessId = ::GetCurrentProcessId();
    EXPECT_EQ(mgr.miCheckCadMemory(true), 0);
    EXPECT_GT(mgr.m_cadWorkingSetBaseline, 0u);
    EXPECT_EQ(mgr.miCheckCadMemory(false), 1);
    // A third of the baseline makes present use about three times as large. That leaves a margin
    // over the factor of two if the working set shrinks a little between calls.
    mgr.m_cadWorkingSetBaseline /= 3;
    EXPECT_EQ(mgr.miCheckCadMemory(false), 2);
    mgr.m_cadProcessId = 0;
    EXPECT_EQ(mgr.miCheckCadMemory(false), 3);
}

// The wait starts at 2 seconds and doubles with each attempt. After the seventh failed start the
// restart gives up.
TEST_F(ConvertStep, RestartBacksOffFromTwoToOneHundredTwentyEightSeconds)
{
    mgr.startResults = {false, false, false, false, false, false, false};
    EXPECT_FALSE(mgr.mbRestartCadApp());
    EXPECT_EQ(waits, (std::vector<DWORD>{2000, 4000, 8000, 16000, 32000, 64000, 128000}));
    // CAD is closed again for each attempt, so a half-started instance from the previous one does
    // not stay.
    EXPECT_EQ(mgr.closes, 7);

    waits.clear();
    ScriptedCadMgr second;
    second.startResults = {false, false, true};
    EXPECT_TRUE(second.mbRestartCadApp());
    // The third start succeeds and there are three waits, so the successful attempt has its own
    // wait as well.
    EXPECT_EQ(waits, (std::vector<DWORD>{2000, 4000, 8000}));

    ScriptedCadMgr closing;
    // A failed close ends the restart at once: no start is tried while the old instance may still
    // be running.
    closing.closeResult = false;
    EXPECT_FALSE(closing.mbRestartCadApp());
    EXPECT_EQ(closing.starts, 0);
}

// A restart that fails before the conversion makes the step return false. The file is neither
// converted nor marked processed, and the request stays set so the next file tries the restart
// again.
TEST_F(ConvertStep, FailedRestartFailsTheFileAndKeepsTheRequestForTheNext)
{
    mgr.AddRecord(1, 1);
    mgr.closeResult = false;
    context.restartRequested = true;
    BatchEntry e = Entry(1, 1);
    EXPECT_FALSE(Run(e));
    EXPECT_TRUE(context.restartRequested);
    EXPECT_EQ(mgr.conversions, 0);
    EXPECT_FALSE(e.second.processed);
}

// The step returns true for each of these results, including the failures: the outcome is in the
// flags, not in the return value. CadFailure also asks for a restart before the next file.
TEST_F(ConvertStep, ResultsSetTheFlagsOfVersionRecordAndContext)
{
    struct Case {
        ConvertResult result;
        // Skipped counts as converted but needs no archive action, since nothing new was written.
        // MissingRefsIgnored leaves all four flags clear: not converted, yet no error.
        bool converted, noArchive, errors, restart;
    } cases[] = {
        {ConvertResult::Converted, true, false, false, false},
        {ConvertResult::Failed, false, false, true, false},
        {ConvertResult::CadFailure, false, false, true, true},
        {ConvertResult::MissingRefsIgnored, false, false, false, false},
        {ConvertResult::Skipped, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        ScriptedCadMgr local;
        local.MemoryDoubled(false);
        auto* record = local.AddRecord(1, 2);
        local.results = {c.result};
        FileStepContext ctx;
        BatchEntry e = Entry(1, 2);
        bool abandon = false;
        EXPECT_TRUE(local.mbConvertFileVersion(abandon, e, e.second, ctx));
        EXPECT_EQ(record->versions[1].converted, c.converted);
        EXPECT_EQ(record->versions[1].saved, c.converted);
        EXPECT_EQ(record->versions[1].noArchiveAction, c.noArchive);
        // The entry is for version 2, so version 1 of the same record must stay untouched.
        EXPECT_FALSE(record->versions[0].converted);
        EXPECT_EQ(local.m_errorsOccurred, c.errors);
        EXPECT_EQ(ctx.restartRequested, c.restart);
        EXPECT_EQ(record->stepStatus, FileStepStatus::None);
        EXPECT_TRUE(e.second.processed);
        // A failed conversion counts towards the restart limit just as a successful one does.
        EXPECT_EQ(ctx.filesSinceRestart, 1u);
    }
}

TEST_F(ConvertStep, SkippedEntryOlderThanTheLatestVersionMarksTheLatestToo)
{
    // An interrupted run checked version 3 in after the entry's version 2 was listed.
    auto* record = mgr.AddRecord(1, 3);
    mgr.results = {ConvertResult::Skipped};
    BatchEntry e = Entry(1, 2);
    EXPECT_TRUE(Run(e));
    EXPECT_TRUE(record->versions[1].noArchiveAction);
    EXPECT_TRUE(record->versions[2].noArchiveAction) << "the checked-out latest version gets no new version";
    // The mark goes to the entry's version 2 and the latest version 3, not to version 1.
    EXPECT_FALSE(record->versions[0].noArchiveAction);

    // A converted file still needs its check-in.
    auto* converted = mgr.AddRecord(2, 3);
    mgr.results = {ConvertResult::Converted};
    BatchEntry c = Entry(2, 2);
    EXPECT_TRUE(Run(c));
    EXPECT_FALSE(converted->versions[2].noArchiveAction);
}

// A retry closes and starts CAD once, then converts the same file again within one call of the
// step. The request alone is not recorded as an error when the second try succeeds.
TEST_F(ConvertStep, RetryRequestRestartsAndConvertsAgain)
{
    auto* record = mgr.AddRecord(1, 1);
    mgr.results = {ConvertResult::RetryRequested, ConvertResult::Converted};
    BatchEntry e = Entry(1, 1);
    EXPECT_TRUE(Run(e));
    EXPECT_EQ(mgr.conversions, 2);
    EXPECT_EQ(mgr.closes, 1);
    EXPECT_TRUE(record->versions[0].converted);
    EXPECT_FALSE(context.restartRequested);
    EXPECT_FALSE(mgr.m_errorsOccurred);
}

TEST_F(ConvertStep, RetriesStopAfterFiveRestartsOrAFailedRestart)
{
    mgr.AddRecord(1, 1);
    // Ten answers are more than the loop may use, so the count of five comes from the loop's own
    // limit and not from an empty queue.
    mgr.results.assign(10, ConvertResult::RetryRequested);
    BatchEntry e = Entry(1, 1);
    EXPECT_TRUE(Run(e));
    EXPECT_EQ(mgr.conversions, 5);
    // The fifth request is followed by a restart too, though no conversion comes after it.
    EXPECT_EQ(mgr.closes, 5);
    // The file ends as an error, and the request is left for the next file.
    EXPECT_TRUE(context.restartRequested);
    EXPECT_TRUE(mgr.m_errorsOccurred);

    ScriptedCadMgr failing;
    failing.MemoryDoubled(false);
    failing.AddRecord(1, 1);
    failing.results.assign(10, ConvertResult::RetryRequested);
    // Seven failures use up all attempts of one restart. With six, the empty queue would let the
    // seventh start succeed and the retries would go on.
    failing.startResults.assign(7, false);
    FileStepContext ctx;
    BatchEntry e2 = Entry(1, 1);
    bool abandon = false;
    // The result is true here because a conversion was already tried. A restart that fails before
    // the first conversion returns false instead.
    EXPECT_TRUE(failing.mbConvertFileVersion(abandon, e2, e2.second, ctx));
    EXPECT_EQ(failing.conversions, 1);
    EXPECT_TRUE(ctx.restartRequested);
}

// Document 1 is already converted and document 2 is not checked out here. Both end with the same
// flags, so later steps see them as done with nothing to check in. Neither is marked processed or
// counted towards a restart.
TEST_F(ConvertStep, AlreadyConvertedOrNotCheckedOutIsNotConvertedAgain)
{
    auto* converted = mgr.AddRecord(1, 1);
    converted->versions[0].converted = true;
    auto* foreign = mgr.AddRecord(2, 1);
    foreign->checkedOutHere = false;
    for (std::int32_t id : {1, 2}) {
        SCOPED_TRACE(id);
        BatchEntry e = Entry(id, 1);
        EXPECT_TRUE(Run(e));
        EXPECT_FALSE(e.second.processed);
        auto& v = mgr.mpoFindFile(id)->versions[0];
        EXPECT_TRUE(v.converted);
        EXPECT_TRUE(v.saved);
        EXPECT_TRUE(v.noArchiveAction);
    }
    EXPECT_EQ(mgr.conversions, 0);
    EXPECT_EQ(context.filesSinceRestart, 0u);
}

TEST_F(ConvertStep, OverwriteModesClearTheReadOnlyAttributeAndLogWhenThatFails)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps test processes that run at the same time from using the
    // same file.
    const std::wstring path = std::wstring(temp) + L"convert_readonly_" + std::to_wstring(::GetCurrentProcessId()) + L".vtnprt";
    // The archive attribute is set as a witness: it must survive, which shows that just the
    // read-only bit is taken away.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    std::wstring mirror;
    // The log also writes to the mirror string, where the test can look for the message.
    mgr.m_mainLog = std::make_unique<LogFile>(path + L".log", &mirror, false);
    mgr.m_upgradeMode = UpgradeMode::OverwriteAllVersions;
    mgr.AddRecord(1, 1, path);
    // This path is never created, so changing its attributes fails.
    mgr.AddRecord(2, 1, path + L".missing");
    BatchEntry e = Entry(1, 1);
    EXPECT_TRUE(Run(e));
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // If the attributes could not be read, the returned value would have all bits set and this
    // check would fail, so a lost file cannot pass unnoticed. The bit must also be gone for the
    // deletion at the end to work.
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(mirror.empty());

    BatchEntry missing = Entry(2, 1);
    EXPECT_TRUE(Run(missing));  // the conversion goes on
    EXPECT_EQ(mgr.conversions, 2);
    // The comparison stops at the opening quote of the error text, so what follows it is not fixed
    // by the test.
    EXPECT_NE(mirror.find(L"ERROR: Couldn't change attributes to the file '" + path + L".missing' : '"), std::wstring::npos)
        << std::string(mirror.begin(), mirror.end());
    ::DeleteFileW(path.c_str());
}

// A scripted shared-file dictionary and vault.
struct FakeStore {
    std::deque<long> states;  // successive reads; the last one repeats
    bool readFails = false;
    bool writeFails = false;
    bool checkOutOk = true;
    // Counts just when checkOutOk is false. A refusal without it is a plain failure with no holder
    // to wait for.
    bool lockedElsewhere = false;
    bool heldByStation = false;  // the refusing lock is a station's
    bool getOk = true;
    std::vector<long> writes;
    std::vector<long> gets;  // version fetched
    int reads = 0, cacheClears = 0;
    int tries = 0;      // single check-out attempts that report nothing
    int checkOuts = 0;  // check-outs with retries and reports
};

// Passes the calls to a FakeStore it does not own. The factory makes a new adapter on demand, so
// script and counters must live in the fixture to survive it.
class FakeStoreAdapter : public SharedFileStore {
public:
    explicit FakeStoreAdapter(FakeStore& s) : m_s(s) {}
    bool mbReadState(const std::wstring& dictionary, long, long, long& state) override
    {
        EXPECT_EQ(dictionary, L"TV_1F");
        ++m_s.reads;
        if (m_s.readFails) return false;
        // At least one state must be scripted before a successful read, because front on an empty
        // deque is undefined.
        state = m_s.states.front();
        // The last state stays, so {1} means in work for ever and {0, 1} means free once, then in
        // work.
        if (m_s.states.size() > 1) m_s.states.pop_front();
        return true;
    }
    bool mbWriteState(const std::wstring&, long, long, long state) override
    {
        // The value is recorded before the result is known, so a failed write appears in the list
        // too.
        m_s.writes.push_back(state);
        return !m_s.writeFails;
    }
    bool mbTryCheckOut(long, long, bool& lockedElsewhere) override
    {
        ++m_s.tries;
        lockedElsewhere = !m_s.checkOutOk && m_s.lockedElsewhere;
        return m_s.checkOutOk;
    }
    bool mbCheckOut(long, long, bool& lockedElsewhere) override
    {
        ++m_s.checkOuts;
        lockedElsewhere = !m_s.checkOutOk && m_s.lockedElsewhere;
        return m_s.checkOutOk;
    }
    bool mbIsHeldByStation(long) override { return m_s.heldByStation; }
    bool mbGetFileCopy(long, long, long version) override
    {
        m_s.gets.push_back(version);
        return m_s.getOk;
    }
    bool mbClearLocalCacheForFile(const std::wstring&) override
    {
        ++m_s.cacheClears;
        return true;
    }

private:
    FakeStore& m_s;
};

// Adds a shared document with two versions that is not checked out, so a test can see whether the
// protocol takes it. The base TearDown removes the factory, which captures this fixture.
class SharedFile : public ConvertStep {
protected:
    void SetUp() override
    {
        // The base setup comes first because it installs the recorded sleeps and the short wait
        // limit that the waiting tests rely on.
        ConvertStep::SetUp();
        gvSetSharedFileStoreFactory([this](CUpgradeMgr&) { return std::make_unique<FakeStoreAdapter>(store); });
        mgr.m_sharedFileDictionary = L"TV_1F";
        mgr.m_batchStamp = 3;
        record = mgr.AddRecord(7, 2);
        record->shared = true;
        record->checkedOutHere = false;
        entry = Entry(7, 2);
        mgr.m_mainLog = std::make_unique<LogFile>(L"", &mirror, false);
    }
    // Calls the protocol directly, without the conversion step around it. With no reporter there
    // is nothing that could cancel a wait.
    bool Acquire(ProgressReporter* reporter = nullptr) { return mgr.mbAcquireSharedFile(record, reporter, &entry.second); }

    FakeStore store;
    CUpgradeMgr::_CONVFILEINFO* record = nullptr;
    BatchEntry entry;
    std::wstring mirror;
};

// The free state is replaced by the in-work mark and one quiet attempt takes the file. The
// reported check-out is not needed.
TEST_F(SharedFile, FreeFileIsMarkedInWorkAndCheckedOut)
{
    store.states = {0};
    EXPECT_TRUE(Acquire());
    EXPECT_EQ(store.writes, std::vector<long>{1});
    EXPECT_EQ(store.tries, 1);
    EXPECT_EQ(store.checkOuts, 0);
    EXPECT_TRUE(record->checkedOutHere);
}

// The record counts as checked out although the vault was never asked, so the step can go on to
// convert it.
TEST_F(SharedFile, OverwriteModeMarksWithoutCheckOut)
{
    mgr.m_upgradeMode = UpgradeMode::OverwriteAllVersions;
    store.states = {0};
    EXPECT_TRUE(Acquire());
    EXPECT_EQ(store.tries + store.checkOuts, 0);
    EXPECT_TRUE(record->checkedOutHere);
}

TEST_F(SharedFile, FailuresRecordTheirReasons)
{
    struct Case {
        const char* name;
        std::function<void(FakeStore&)> setup;
        const wchar_t* reason;
        // The expected writes show how far each case got. A failed read writes nothing, a failed
        // mark leaves its one attempt, and a refused check-out writes 1 and then 0 to release the
        // file.
        std::vector<long> writes;
    } cases[] = {
        {"read fails", [](FakeStore& s) { s.readFails = true; }, L"Failed to read from Korvid dictionary", {}},
        {"mark fails", [](FakeStore& s) { s.states = {0}; s.writeFails = true; }, L"Failed to mark file as shared.", {1}},
        {"copy fails", [](FakeStore& s) { s.states = {2}; s.getOk = false; }, L"Failed to get the file copy (shared file).", {}},
        {"check-out fails", [](FakeStore& s) { s.states = {0}; s.checkOutOk = false; }, L"", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = FakeStore();
        c.setup(store);
        entry.second = upgrade::FileVersion();
        entry.second.version = 2;
        entry.second.folderId = 1;
        EXPECT_FALSE(Acquire());
        EXPECT_EQ(entry.second.conversionReason, c.reason);
        // A reason and the failed flag go together. The refused check-out has an empty reason, so
        // its flag must stay false.
        EXPECT_EQ(entry.second.conversionFailed, *c.reason != 0);
        EXPECT_EQ(store.writes, c.writes);
        EXPECT_FALSE(record->checkedOutHere);
    }
}

TEST_F(SharedFile, ConvertedElsewhereFetchesTheCopy)
{
    store.states = {2};
    EXPECT_TRUE(Acquire());
    EXPECT_EQ(store.gets, std::vector<long>{0});  // latest in the new-version modes
    EXPECT_EQ(store.cacheClears, 0);
    EXPECT_TRUE(record->versions[1].converted);
    EXPECT_TRUE(record->versions[1].replaced);
    // Records that the result came from another station, besides the flags for a converted and
    // replaced version.
    EXPECT_TRUE(record->versions[1].upgradedElsewhere);

    store = FakeStore();
    store.states = {2};
    // Clears the flags of the first half, so that the second acquisition starts from an
    // unconverted version.
    record->versions[1] = upgrade::VersionRefs();
    mgr.m_upgradeMode = UpgradeMode::OverwriteVersion;
    EXPECT_TRUE(Acquire());
    EXPECT_EQ(store.gets, std::vector<long>{2});  // the entry's version when overwriting
    EXPECT_EQ(store.cacheClears, 1);
}

TEST_F(SharedFile, InWorkElsewhereWaitsForTheOtherStation)
{
    // Three reads find the file in work and each is followed by one wait. The fourth read finds it
    // converted and the copy is fetched.
    store.states = {1, 1, 1, 2};
    EXPECT_TRUE(Acquire());
    EXPECT_EQ(waits, (std::vector<DWORD>{1000, 1000, 1000}));
    EXPECT_EQ(store.gets.size(), 1u);
    // The mark belongs to the other station, so waiting for it must not change the dictionary.
    EXPECT_TRUE(store.writes.empty());

    // The other station gave the file up: this one takes it.
    store = FakeStore();
    store.states = {1, 0};
    waits.clear();
    EXPECT_TRUE(Acquire());
    EXPECT_EQ(store.writes, std::vector<long>{1});
}

// The single state repeats, so the file never becomes free and the wait runs to its limit. The
// other station's mark is left as it was.
TEST_F(SharedFile, WaitLastsUpToTheWatchdogLimitThenFails)
{
    store.states = {1};
    EXPECT_FALSE(Acquire());
    EXPECT_EQ(waits.size(), 5u);  // limit 5000 ms, one read a second
    EXPECT_EQ(entry.second.conversionReason, L"Failed to retrieve shared file.");
    EXPECT_NE(mirror.find(L"ERROR: Failed to retrieve shared file 'doc7.vtnprt'."), std::wstring::npos);
    EXPECT_TRUE(store.writes.empty());
}

TEST_F(SharedFile, CancelDuringTheWaitEndsIt)
{
    CEvent cancel;
    cancel.SetEvent();
    ProgressReporter reporter(nullptr, &cancel);
    store.states = {1};
    EXPECT_FALSE(Acquire(&reporter));
    // The event is set beforehand and no wait is recorded, so cancellation is looked at before the
    // first sleep.
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(entry.second.conversionReason, L"Operation canceled by user.");
}

TEST_F(SharedFile, CheckOutRefusedForAnotherStationsLockWaitsAndKeepsItsMark)
{
    // The first read shows a free file, so this station marks it and is then refused the
    // check-out. The later reads show the holder in work twice and then finished.
    store.states = {0, 1, 1, 2};
    store.checkOutOk = false;
    store.lockedElsewhere = true;
    store.heldByStation = true;
    EXPECT_TRUE(Acquire());
    EXPECT_EQ(store.writes, std::vector<long>{1});  // the other station's result ends it
    // One quiet attempt: no reported failure, and no retry that could take the
    // file once the holder has checked it in.
    EXPECT_EQ(store.tries, 1);
    EXPECT_EQ(store.checkOuts, 0);
    EXPECT_EQ(store.gets.size(), 1u);
    EXPECT_TRUE(record->versions[1].converted);
}

// Every way out that leaves the file unconverted resets this station's own
// mark, so no station and no restart waits for a mark that nobody works on.
TEST_F(SharedFile, CheckOutRefusedLeavesNoMarkBehind)
{
    struct Case {
        const char* name;
        bool heldByStation;
        bool cancel;
        // A station's lock is waited for up to 5000 / 1000 = 5 polls, or none once cancelled. A
        // person's lock has no such end to wait for, so it fails at once.
        std::size_t waits;
        int reportedCheckOuts;  // a person's lock gets the reported check-out
    } cases[] = {
        {"held by a person: no wait", false, false, 0, 1},
        {"held by a station past the wait limit", true, false, 5, 0},
        {"held by a station, cancelled while waiting", true, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = FakeStore();
        // Free at the first read, so the mark is written, then in work for as long as the test
        // reads on.
        store.states = {0, 1};
        store.checkOutOk = false;
        store.lockedElsewhere = true;
        store.heldByStation = c.heldByStation;
        waits.clear();
        // The record is shared by the rows, so its state is set again for each.
        record->checkedOutHere = false;
        CEvent cancel;
        if (c.cancel)
            cancel.SetEvent();
        ProgressReporter reporter(nullptr, &cancel);
        EXPECT_FALSE(Acquire(&reporter));
        // The 0 after the 1 is the reset. It comes after the wait where there is one, so a timeout
        // and a cancellation both release the file.
        EXPECT_EQ(store.writes, (std::vector<long>{1, 0}));
        EXPECT_EQ(waits.size(), c.waits);
        EXPECT_EQ(store.checkOuts, c.reportedCheckOuts);
        EXPECT_FALSE(record->checkedOutHere);
    }
}

// Runs the whole step on a file already converted elsewhere. The fetched copy counts as the
// conversion, and the archive action is switched off because there is no new version to check in
// from here.
TEST_F(SharedFile, StepTakesTheOtherStationsCopyWithoutConvertingOrArchiving)
{
    store.states = {2};
    EXPECT_TRUE(Run(entry));
    EXPECT_EQ(mgr.conversions, 0);
    EXPECT_TRUE(record->versions[1].converted);
    EXPECT_TRUE(record->versions[1].replaced);
    EXPECT_TRUE(record->versions[1].noArchiveAction);
}

// A failed acquisition makes the step return false before CAD is asked to convert anything.
TEST_F(SharedFile, StepFailsTheFileWhenTheProtocolFails)
{
    store.readFails = true;
    EXPECT_FALSE(Run(entry));
    EXPECT_EQ(mgr.conversions, 0);
}

}  // namespace
