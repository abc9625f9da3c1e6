// Check-in passes against an in-process fake of the batch check-in server.
#include <algorithm>
#include "CheckInFixture.h"
#include "FakeBatchUnlock.h"
#include "UniqueHandle.h"

namespace {

// Runs the manager's archive step and its staged-file check-in against the in-process fake server.
// A test adds records, scripts per-id results or a failure in the fake's log, and runs the step.
// It then compares the logged passes and result reads with the flags left on the records. Passes
// of one batch share a server object until its reuse limit, a lost server or a failed pass ends
// its use, so several tests also count objects and the waits between them.
class CheckInPassTest : public CheckInFixture {
protected:
    // As a member of the derived class it is registered after the fixture's m_com exists and
    // revoked before m_com goes, which COM registration needs.
    FakeBatchUnlockServer m_server;
    // Server objects share this log, so a script changed here also reaches objects that already
    // exist.
    FakeBatchUnlockLog& Log() { return m_server.Log(); }

    // Runs the check-in step over one entry per document, version 1.
    bool RunStep(const std::vector<std::int32_t>& ids)
    {
        upgrade::Batch batch;
        for (std::int32_t id : ids)
            batch.push_back(m_manager->mEntry(id, 1));
        return m_manager->mbRunArchiveStep(nullptr, batch);
    }
    // Keeps the list's order and any duplicates, so a plain comparison also catches a record
    // listed twice.
    std::vector<std::int32_t> CheckedInIds() const
    {
        std::vector<std::int32_t> ids;
        for (auto* r : m_manager->m_checkedInRecords)
            ids.push_back(r->documentId);
        return ids;
    }
};

TEST_F(CheckInPassTest, EachFileIsQueuedReadAndListedOnce)
{
    for (std::int32_t id : {11, 12, 13})
        m_manager->mpoAddRecord(id, 1);
    // Each result is unlock code, undo code, new version: 0, 0, 2 is a clean check-in that made
    // version 2.
    Log().results = {{11, {0, 0, 2}}, {12, {0, 0, 2}}, {13, {0, 0, 2}}};
    ASSERT_TRUE(RunStep({11, 12, 13}));

    ASSERT_EQ(3u, Log().commits.size()) << "one pass after every file";
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::vector<long>{11 + static_cast<long>(i)}, Log().commits[i].unlockIds);
        EXPECT_TRUE(Log().commits[i].undoIds.empty());
    }
    // Staged records pile up over the batch. Reading the whole list after each pass would give 11,
    // 11, 12, 11, 12, 13 instead.
    EXPECT_EQ((std::vector<long>{11, 12, 13}), Log().resultReads) << "no record read twice";
    EXPECT_EQ((std::vector<std::int32_t>{11, 12, 13}), CheckedInIds());
    for (std::int32_t id : {11, 12, 13}) {
        EXPECT_FALSE(m_manager->mpoFindFile(id)->checkedOutHere);
        EXPECT_EQ(2, m_manager->mpoFindFile(id)->checkedInVersion);
    }
    EXPECT_FALSE(m_manager->m_errorsOccurred);
}

// A server whose process ended is not used again: the failed pass drops it and
// runs once more on a new object, after the wait before a replacement.
TEST_F(CheckInPassTest, AServerThatEndedIsReplacedAndThePassRunsAgain)
{
    for (std::int32_t id : {31, 32, 33})
        m_manager->mpoAddRecord(id, 1);
    Log().results = {{31, {0, 0, 2}}, {32, {0, 0, 2}}, {33, {0, 0, 2}}};
    // Object 1 commits 31 and its result can still be read. The pass for 32 then finds it gone and
    // runs on object 2, and 33 moves on to object 3 in the same way.
    Log().objectDiesAfterCommits = 1;
    ASSERT_TRUE(RunStep({31, 32, 33}));

    ASSERT_EQ(3u, Log().commits.size());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<int>(i) + 1, Log().commits[i].object);
        EXPECT_EQ(std::vector<long>{31 + static_cast<long>(i)}, Log().commits[i].unlockIds);
    }
    // The failed tries on a dead object leave neither a gap nor a duplicate in the list.
    EXPECT_EQ((std::vector<std::int32_t>{31, 32, 33}), CheckedInIds());
    EXPECT_EQ(2, std::count(m_waits.begin(), m_waits.end(), 2000u)) << "each replacement waits";
    // Objects 1 and 2 were released when they were replaced; the manager still holds the third.
    EXPECT_EQ(1, Log().objectsAlive);
    for (std::int32_t id : {31, 32, 33})
        EXPECT_FALSE(m_manager->mpoFindFile(id)->unlockFailed);
}

// Hands all four records over in one call, so undo and check-in requests share a single commit.
TEST_F(CheckInPassTest, QueuesUndoForAbortedAndNoArchiveFilesAndSkipsFilesNotCheckedOutHere)
{
    m_manager->mpoAddRecord(21, 1)->aborted = true;
    m_manager->mpoAddRecord(22, 2)->versions.back().noArchiveAction = true;  // no vault: local version counts as set
    auto* notHere = m_manager->mpoAddRecord(23, 3);
    notHere->checkedOutHere = false;
    // Selected version 3 against checked-in version 1: the larger, 3, must end up as the
    // checked-in version although the server is never asked about 23.
    notHere->selectedVersion = 3;
    notHere->checkedInVersion = 1;
    m_manager->mpoAddRecord(24, 1);
    Log().results = {{21, {0, 0, 0}}, {22, {0, 0, 0}}, {24, {0, 0, 2}}};

    std::vector<upgrade::ConvFileInfo*> staged;
    for (std::int32_t id : {21, 22, 23, 24})
        staged.push_back(m_manager->mpoFindFile(id));
    ASSERT_TRUE(m_manager->mbCheckInStagedFiles(L"Upgraded", staged));

    ASSERT_EQ(1u, Log().commits.size());
    EXPECT_EQ((std::vector<long>{21, 22}), Log().commits[0].undoIds);
    EXPECT_EQ(std::vector<long>{24}, Log().commits[0].unlockIds);
    EXPECT_EQ((std::vector<long>{21, 22, 24}), Log().resultReads) << "23 was not queued";
    // Undone check-outs made no version, and 23 was not checked in here: only 24 counts.
    EXPECT_EQ((std::vector<std::int32_t>{24}), CheckedInIds());
    EXPECT_EQ(3, notHere->checkedInVersion) << "the larger of selected and checked-in version";
    EXPECT_FALSE(m_manager->mpoFindFile(21)->checkedOutHere);
    // The error comes from 21: it is aborted and its version lacks noArchiveAction. Undoing 22 is
    // no error in itself.
    EXPECT_TRUE(m_manager->m_errorsOccurred) << "an aborted file whose version needed archiving";
}

// The unlock code decides whether a file counts as checked in, and the undo code whether a failed
// file is still checked out. S_FALSE passes a SUCCEEDED test, so only a comparison with zero tells
// case 32 from a real check-in.
TEST_F(CheckInPassTest, OnlyZeroResultsCountAsCheckedIn)
{
    const struct {
        std::int32_t id;
        bool known;
        FakeResult result;
        bool checkedIn;
        bool stillCheckedOut;
    } cases[] = {
        {31, true, {0, 0, 4}, true, false},
        {32, false, {}, false, true},                                       // never handled: 1 and 1
        {33, true, {static_cast<long>(0x80040215), 0, 0}, false, false},    // check-in failed, undone
        {34, true, {static_cast<long>(0x80040215), static_cast<long>(0x80040210), 0}, false, true},
    };
    std::vector<upgrade::ConvFileInfo*> staged;
    for (const auto& c : cases) {
        staged.push_back(m_manager->mpoAddRecord(c.id, 1));
        // An id left out of the results makes the fake answer S_FALSE for both codes.
        if (c.known)
            Log().results[c.id] = c.result;
    }
    // Failures of single files do not fail the pass; they show only in the record flags and
    // m_errorsOccurred.
    ASSERT_TRUE(m_manager->mbCheckInStagedFiles(L"Upgraded", staged));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto* r = m_manager->mpoFindFile(c.id);
        auto ids = CheckedInIds();
        EXPECT_EQ(c.checkedIn, std::find(ids.begin(), ids.end(), c.id) != ids.end());
        EXPECT_EQ(!c.checkedIn, r->unlockFailed);
        EXPECT_EQ(c.stillCheckedOut, r->checkedOutHere);
    }
    EXPECT_TRUE(m_manager->m_errorsOccurred);
}

// The commit for 41 is logged and then fails. It is not repeated, 42 and 43 are never queued, and
// all three records are marked abandoned.
TEST_F(CheckInPassTest, FailedCommitReadsNothingAndAbandonsTheBatch)
{
    for (std::int32_t id : {41, 42, 43})
        m_manager->mpoAddRecord(id, 1);
    Log().hrCommit = static_cast<HRESULT>(0x80040226);
    EXPECT_FALSE(RunStep({41, 42, 43}));
    ASSERT_EQ(1u, Log().commits.size());
    EXPECT_TRUE(Log().resultReads.empty());
    EXPECT_TRUE(m_manager->m_checkedInRecords.empty());
    for (std::int32_t id : {41, 42, 43})
        EXPECT_EQ(FileStepStatus::ArchiveAbandoned, m_manager->mpoFindFile(id)->stepStatus) << id;
    EXPECT_FALSE(m_manager->mpoFindFile(41)->unlockFailed) << "its result was never read";
    // Checked while the manager still exists, so the release comes from the failed pass and not
    // from the manager's destructor.
    EXPECT_EQ(0, Log().objectsAlive) << "a failed pass gives its server object up";
}

// The check-in of 51 fails and its undo succeeds, which settles the file. A retry would show up as
// 51 beside 52 in the second pass.
TEST_F(CheckInPassTest, AFailedFileIsNotQueuedAgain)
{
    for (std::int32_t id : {51, 52})
        m_manager->mpoAddRecord(id, 1);
    Log().results = {{51, {static_cast<long>(0x80040215), 0, 0}}, {52, {0, 0, 2}}};
    ASSERT_TRUE(RunStep({51, 52}));
    ASSERT_EQ(2u, Log().commits.size());
    EXPECT_EQ(std::vector<long>{51}, Log().commits[0].unlockIds);
    EXPECT_EQ(std::vector<long>{52}, Log().commits[1].unlockIds);
    EXPECT_EQ(std::vector<std::int32_t>{52}, CheckedInIds());
}

// One pass per file makes the counts predictable. With a limit of 4, nine files split into 4, 4
// and 1: three objects and two waits. With the default of 10, twelve files split into 10 and 2.
TEST_F(CheckInPassTest, ReuseLimitReplacesTheServerObjectAfterAWait)
{
    const struct {
        std::optional<DWORD> registry;
        int files;
        int objects;
        int waits;
    } cases[] = {
        {std::nullopt, 12, 2, 1},  // default 10
        {0u, 10, 1, 0},            // 0 means 10
        {1u, 3, 3, 2},             // a new object every pass, a wait before each but the first
        {4u, 9, 3, 2},
    };
    // Ids run on across the cases, so results scripted for one case never answer for another.
    std::int32_t next = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        // Destroying the previous manager releases its server object, so each case starts without
        // one. This manager has not been through SetUp, hence the comment set below.
        m_manager = std::make_unique<CheckInManager>();
        m_manager->m_checkInComment = L"Upgraded";
        Log().commits.clear();
        Log().objectsCreated = 0;
        m_waits.clear();
        gvSetReuseCount(c.registry);
        std::vector<std::int32_t> ids;
        for (int i = 0; i < c.files; ++i) {
            m_manager->mpoAddRecord(next, 1);
            Log().results[next] = {0, 0, 2};
            ids.push_back(next++);
        }
        ASSERT_TRUE(RunStep(ids));
        EXPECT_EQ(c.objects, Log().objectsCreated);
        // Compares the whole list, so a wait of any other length fails too.
        EXPECT_EQ(std::vector<DWORD>(static_cast<std::size_t>(c.waits), 2000u), m_waits);
        EXPECT_EQ(static_cast<std::size_t>(c.files), m_manager->m_checkedInRecords.size());
    }
    // objectsAlive is not reset between cases, so zero here covers the objects of all four.
    m_manager.reset();
    EXPECT_EQ(0, Log().objectsAlive) << "the manager releases its object";
}

// The limit is read again while an object is in use. That object has 3 uses against a new limit of
// 2, so a test for equality would miss it and keep it forever.
TEST_F(CheckInPassTest, LoweredLimitStillReplacesAnObjectInUse)
{
    gvSetReuseCount(5u);
    for (std::int32_t id = 61; id <= 64; ++id) {
        m_manager->mpoAddRecord(id, 1);
        Log().results[id] = {0, 0, 2};
    }
    ASSERT_TRUE(RunStep({61, 62, 63}));
    gvSetReuseCount(2u);  // the object has served 3 passes already
    ASSERT_TRUE(RunStep({64}));
    EXPECT_EQ(2, Log().objectsCreated);
    EXPECT_EQ(std::vector<DWORD>{2000u}, m_waits);
}

TEST_F(CheckInPassTest, ThousandthStagedRecordStartsTheListAfresh)
{
    // The context lives across all calls, as it must for the staged list to grow from one file to
    // the next.
    FileStepContext context;
    bool abandon = false;
    for (std::int32_t id = 1; id <= 1001; ++id) {
        m_manager->mpoAddRecord(id, 1);
        Log().results[id] = {0, 0, 2};
        BatchEntry entry = m_manager->mEntry(id, 1);
        ASSERT_TRUE(m_manager->mbArchiveFileVersion(abandon, entry, entry.second, context));
        if (id == 999)
            EXPECT_EQ(999u, context.stagedRecords.size());
        // The list is emptied within the 1000th call, after that record was staged, so 1001 is
        // alone in it afterwards.
        if (id == 1000)
            EXPECT_TRUE(context.stagedRecords.empty());
    }
    EXPECT_EQ(1u, context.stagedRecords.size());
    EXPECT_EQ(1001u, Log().resultReads.size()) << "every record read exactly once";
    EXPECT_EQ(1001u, m_manager->m_checkedInRecords.size());
}

// Does without the fixture so that no fake server is registered during the first half.
TEST(CheckInServerLost, LostObjectIsReplacedAndAFailingPassAbandonsTheBatch)
{
    ComInit com;
    UpgradeWizardState wizard;
    gvSetWizard(&wizard);
    CheckInManager manager;
    manager.mpoAddRecord(71, 1);
    manager.mpoAddRecord(72, 1);
    upgrade::Batch batch{manager.mEntry(71, 1), manager.mEntry(72, 1)};
    HRESULT hr = S_OK;
    // The uses count says an object is alive, but none is held.
    manager.m_batchCheckInUses = 1;
    // A use count without an object yields null and S_FALSE; hr starts as S_OK, so the change is
    // visible.
    EXPECT_FALSE(manager.mpoGetBatchUnlockHelper(hr));
    EXPECT_EQ(S_FALSE, hr);
    // The pass gives the lost object up and runs again on a new server, whose
    // commit fails: the batch is abandoned.
    FakeBatchUnlockServer server;
    server.Log().hrCommit = static_cast<HRESULT>(0x80040226);
    // Replaces the real wait before a new object. The hook is global and must be set back to null
    // for later tests.
    grArchiveTiming().fnSleep = [](DWORD) {};
    EXPECT_FALSE(manager.mbRunArchiveStep(nullptr, batch));
    grArchiveTiming().fnSleep = nullptr;
    EXPECT_EQ(1, server.Log().objectsCreated);
    EXPECT_EQ(1u, server.Log().commits.size());
    EXPECT_EQ(FileStepStatus::ArchiveAbandoned, manager.mpoFindFile(71)->stepStatus);
    EXPECT_EQ(FileStepStatus::ArchiveAbandoned, manager.mpoFindFile(72)->stepStatus);
    EXPECT_TRUE(manager.m_checkedInRecords.empty());
    // The global must not keep pointing at the local wizard. The checks above are EXPECTs, which
    // do not return early, so this line is reached even when one fails.
    gvSetWizard(nullptr);
}

// An overwrite with no utility factory on the vault cannot replace anything:
// the version is not replaced and says why (the local file is there, so no
// later step gives the reason).
TEST_F(CheckInPassTest, AReplaceWithNoUtilityFactoryCountsAsNotReplaced)
{
    m_manager->m_upgradeMode = UpgradeMode::OverwriteAllVersions;
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    // The process id keeps test processes running side by side off each other's file.
    const std::wstring path = std::wstring(temp) + L"noutility" + std::to_wstring(::GetCurrentProcessId()) + L".vtnprt";
    // Only an empty file is needed; the handle belongs to a temporary that ends with this
    // statement.
    UniqueFileHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    auto* record = m_manager->mpoAddRecord(31, 1);
    record->checkedOutHere = false;
    record->folderPaths[1] = path;
    record->versions[0].saved = true;
    upgrade::Batch batch{m_manager->mEntry(31, 1)};

    // The step succeeds although nothing was replaced: the failure is reported in the batch entry,
    // which the step changes in place.
    EXPECT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    EXPECT_TRUE(batch[0].second.notReplaced);
    EXPECT_TRUE(batch[0].second.replaceFailed);
    EXPECT_EQ(L"Failed to replace the file on archive server.", batch[0].second.replaceReason);
    EXPECT_FALSE(record->versions[0].replaced);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(path.c_str());
}

}  // namespace
