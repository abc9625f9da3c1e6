/*
 * Tests the parts a batch run is made of: the runner that applies one step to each entry, the
 * overall progress text, the check-out step and the result lines. A step reports a failed file by
 * its return value and stops the batch through its abandon flag, and the runner turns both into
 * the stepStatus of the records. A record marked aborted is passed over by later steps, while the
 * batch entry keeps the reason of a failed check-out or get. One test follows a failed get through
 * the whole loop to its result line.
 */
#include "LoopFixture.h"

using upgrade::Batch;

namespace {

// A per-file step of a test: abandons at document 2, fails document 4.
class StepManager : public FakeManager {
public:
    // Has the parameters of a file step, so that mbRunFileStep can call it through a member
    // pointer. Document 2 returns true and sets abandon, document 4 returns false and leaves it
    // alone, which keeps the two outcomes apart.
    bool mbTestStep(bool& abandon, BatchEntry& entry, _FILEVERSION&, FileStepContext&)
    {
        called.push_back(entry.first);
        if (entry.first == 2)
            abandon = true;
        return entry.first != 4;
    }
    std::vector<std::int32_t> called;
};

}  // namespace

TEST(FileStep, AbandonMarksTheCurrentAndLaterEntriesAndAbortedRecordsAreSkipped)
{
    StepManager m;
    upgrade::ConvFileInfo records[5];
    Batch batch;
    for (int id = 0; id < 5; ++id) {
        records[id].documentId = id;
        m.m_files[id] = &records[id];
    }
    records[1].aborted = true;
    // The order matters: 1 is skipped as aborted, 4 fails but the run goes on, 0 succeeds, 2
    // abandons, and 3 is not called any more but still gets the abandon status.
    for (int id : {1, 4, 0, 2, 3})
        batch.push_back({id, {}});
    FileStepContext context;
    // The runner takes its status codes from the context, so the same runner can serve steps with
    // different failure codes.
    context.failureCode = FileStepStatus::ArchiveFailed;
    context.abandonCode = FileStepStatus::ArchiveAbandoned;

    // Casting a member pointer of the derived class to one of the base is valid only if the call
    // is made on an object that has the member, as m does.
    EXPECT_FALSE(m.mbRunFileStep(nullptr, batch, static_cast<CUpgradeMgr::FileStep>(&StepManager::mbTestStep), context));
    EXPECT_EQ(m.called, (std::vector<std::int32_t>{4, 0, 2}));
    EXPECT_EQ(records[1].stepStatus, FileStepStatus::SkippedAborted);
    EXPECT_EQ(records[4].stepStatus, FileStepStatus::ArchiveFailed);
    EXPECT_EQ(records[0].stepStatus, FileStepStatus::None);
    EXPECT_EQ(records[2].stepStatus, FileStepStatus::ArchiveAbandoned);
    EXPECT_EQ(records[3].stepStatus, FileStepStatus::ArchiveAbandoned);

    Batch empty;
    EXPECT_TRUE(m.mbRunFileStep(nullptr, empty, static_cast<CUpgradeMgr::FileStep>(&StepManager::mbTestStep), context));
    // The array of records is declared after m and so is destroyed before it; emptying the map
    // keeps the manager from being left with pointers to records that are gone.
    m.m_files.clear();
}

TEST_F(LoopTest, OverallProgressTextSetsOrAddsFilesDone)
{
    ProgressSnapshot& s = goGetProgressSnapshot();
    s.uInternalBatches = 2;
    s.uInternalBatchesDone = 0;
    s.uTotalFiles = 5;
    // The batch shown is the one in progress, so 0 done gives 1/2. With true the number replaces
    // the count of files done, 3; with false it is added, 3 + 1 = 4. The call also stores the new
    // count in the snapshot.
    EXPECT_EQ(manager.msGetOverallProgressText(3, true), L"Overall progress: Batch: 1/2 File: 3/5");
    EXPECT_EQ(manager.msGetOverallProgressText(1, false), L"Overall progress: Batch: 1/2 File: 4/5");
    EXPECT_EQ(s.uFilesDone, 4u);
}

TEST_F(LoopTest, CheckOutStepInTheNewVersionModes)
{
    auto* plain = mpoAddRecord(1, L"a.vtnprt");
    auto* failing = mpoAddRecord(2, L"b.vtnprt");
    auto* shared = mpoAddRecord(3, L"c.vtnprt");
    // A shared record is not checked out: the journal has no call for document 3, and
    // checkedOutHere stays false.
    shared->shared = true;
    auto* converted = mpoAddRecord(4, L"d.vtnprt");
    converted->versions[0].converted = true;
    auto* convertedGetFails = mpoAddRecord(5, L"e.vtnprt");
    convertedGetFails->versions[0].converted = true;
    steps->checkOutFails = {2};
    steps->getFails = {5};
    manager.m_batchStamp = 1;
    Batch batch = {moEntry(1), moEntry(2), moEntry(3), moEntry(4), moEntry(5)};

    // The result is true although document 2 fails, since a failure of one file does not stop the
    // step for the others.
    EXPECT_TRUE(manager.mbRunCheckOutStep(&reporter, batch));
    const std::vector<std::wstring> expected = {L"checkout 1", L"checkout 2", L"abort 2", L"get 4/1", L"get 5/1"};
    EXPECT_EQ(steps->journal, expected);
    EXPECT_TRUE(plain->checkedOutHere);
    EXPECT_FALSE(shared->checkedOutHere);
    EXPECT_EQ(failing->stepStatus, FileStepStatus::CheckOutFailed);
    EXPECT_TRUE(failing->aborted);
    // Entries are found by position, so batch[1] is document 2 and batch[4] is document 5. The
    // reason is kept on the entry, the status and the aborted mark on the record.
    EXPECT_EQ(batch[1].second.checkOutReason, L"Failed to check-out file.");
    EXPECT_TRUE(batch[1].second.checkOutFailed);
    // An already converted version only needs its copy; a failed get is noted and the file goes on.
    EXPECT_EQ(convertedGetFails->stepStatus, FileStepStatus::None);
    EXPECT_FALSE(convertedGetFails->aborted);
    EXPECT_EQ(batch[4].second.checkOutReason, L"Failed to Get the latest version of file to work with.");
    EXPECT_TRUE(manager.m_errorsOccurred);
    EXPECT_EQ(manager.m_currentFileName, L"e.vtnprt");
}

TEST_F(LoopTest, RecordMissingFromTheFilesMapFailsItsCheckOut)
{
    // There is an entry but no record, so the outside step is not called, and the entry is the
    // only place where the failure can be noted.
    Batch batch = {moEntry(77)};
    manager.m_batchStamp = 1;
    EXPECT_TRUE(manager.mbRunCheckOutStep(&reporter, batch));
    EXPECT_TRUE(steps->journal.empty());
    EXPECT_EQ(batch[0].second.checkOutReason, L"Failed to check-out file.");
}

// Mended: overwriting, a failed get stops the file before conversion and archive.
TEST_F(LoopTest, FailedGetStopsTheFileWhenOverwriting)
{
    mvMakeBatches({{1, 2, 3}});
    mvSetMode(UpgradeMode::OverwriteAllVersions);
    // In the test of the new version modes a failed get leaves the record free to go on; here the
    // same failure must abort it, or a file without a fresh copy would be converted and written
    // back.
    steps->getFails = {2};
    ASSERT_TRUE(manager.mbProcessBatches(&reporter));

    EXPECT_TRUE(steps->mbHas(L"clearfile C:\\v\\doc2.vtnprt"));
    EXPECT_TRUE(steps->mbHas(L"convert 1"));
    EXPECT_FALSE(steps->mbHas(L"convert 2"));
    EXPECT_TRUE(steps->mbHas(L"convert 3"));
    auto* record = manager.mpoFindFile(2);
    EXPECT_TRUE(record->aborted);
    EXPECT_TRUE(manager.m_errorsOccurred);
    // A later step passed over the aborted record and set this status, so the cause has to be read
    // from the entry.
    EXPECT_EQ(record->stepStatus, FileStepStatus::SkippedAborted);
    const upgrade::FileVersion& entry = manager.m_internalBatches[0][1].second;
    EXPECT_EQ(entry.checkOutReason, L"Failed to Get the latest version of file to work with.");
    const std::wstring main = msReadLog(L"main.log");
    EXPECT_NE(main.find(L"DocID: 2 Filename 'C:\\v\\doc2.vtnprt' - Version 1 migration was aborted due to error."),
              std::wstring::npos);
    EXPECT_NE(main.find(L"DocID: 1 Filename 'C:\\v\\doc1.vtnprt' - Version 1 was updated and replaced"),
              std::wstring::npos);
}

// What the conversion step leaves on a version whose copy it took from the
// station that upgraded it.
static void mvTakeFromOtherStation(upgrade::VersionRefs& v)
{
    // When overwriting, noArchiveAction alone leads to the "was not upgraded" line, so
    // upgradedElsewhere has to be looked at before it.
    v.converted = v.saved = v.replaced = v.noArchiveAction = true;
    v.upgradedElsewhere = true;
}

// The result phrasings of mvLogBatchResults, the first rule that applies.
TEST_F(LoopTest, ResultPhrasings)
{
    // The set function prepares the record and its batch entry before logging; error tells whether
    // the file must also appear in the errors log.
    struct Case {
        UpgradeMode mode;
        std::function<void(upgrade::ConvFileInfo&, upgrade::FileVersion&)> set;
        const wchar_t* line;
        bool error;
    };
    // Some cases meet more than one rule to fix their order: aborted wins over unlockFailed, and
    // notReplaced wins over a checkedInVersion of 9.
    const Case cases[] = {
        {UpgradeMode::NewVersion, [](auto& r, auto&) { r.aborted = true; r.unlockFailed = true; },
         L"Version 1 migration was aborted due to error.", true},
        {UpgradeMode::NewVersion, [](auto& r, auto&) { r.unlockFailed = true; },
         L"Version 1 failed to unlock, file was not migrated.", true},
        {UpgradeMode::NewVersion, [](auto&, auto&) {}, L"Version 1 was not updated.", true},
        {UpgradeMode::NewVersionMoveRevision, [](auto& r, auto&) { r.checkedInVersion = 4; },
         L"Version 4 was updated from version 1.", false},
        {UpgradeMode::OverwriteVersion, [](auto& r, auto& v) { r.checkedInVersion = 9; v.notReplaced = true; },
         L"Version 1 failed to unlock, file was not migrated.", true},
        {UpgradeMode::OverwriteAllVersions, [](auto&, auto&) {},
         L"Version 1 was updated and replaced on the archive server.", false},
        {UpgradeMode::OverwriteAllVersions, [](auto&, auto& v) { v.conversionFailed = true; },
         L"Version 1 was not upgraded and didn't get replaced on the archive server.", false},
        {UpgradeMode::OverwriteAllVersions, [](auto& r, auto&) { r.versions[0].noArchiveAction = true; },
         L"Version 1 was not upgraded and didn't get replaced on the archive server.", false},
        // A shared version that another station upgraded is no error of this one.
        {UpgradeMode::NewVersion, [](auto& r, auto&) { mvTakeFromOtherStation(r.versions[0]); },
         L"Version 1 was upgraded by another station.", false},
        {UpgradeMode::OverwriteAllVersions, [](auto& r, auto&) { mvTakeFromOtherStation(r.versions[0]); },
         L"Version 1 was upgraded by another station.", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Both logs keep growing over the cases, so each case gets its own id and file name, from
        // 100 and r100 on, and cannot match a line of an earlier one.
        const std::int32_t id = 100 + n++;
        auto* record = mpoAddRecord(id, L"r" + std::to_wstring(id) + L".vtnasm");
        // Equal to the selected version 1, which means that no new version was made; a case that
        // sets 4 gets "Version 4 was updated from version 1."
        record->checkedInVersion = 1;
        Batch batch = {moEntry(id)};
        c.set(*record, batch[0].second);
        mvSetMode(c.mode);
        manager.mvLogBatchResults(batch, 7);
        const std::wstring path = L"C:\\v\\r" + std::to_wstring(id) + L".vtnasm";
        const std::wstring line = L"<Batch no: 7> DocID: " + std::to_wstring(id) + L" Filename '" + path + L"' - " +
                                  c.line + L"\r\r\n";
        EXPECT_NE(msReadLog(L"main.log").find(line), std::wstring::npos) << line;
        const std::wstring errors = msReadLog(L"errors.log");
        // In the errors log the path is followed directly by the version text, without the closing
        // quote of the main log, so this search fits only that form. It checks both ways: a case
        // that is no error must not appear there.
        EXPECT_EQ(errors.find(path + L" - Version ") != std::wstring::npos, c.error);
    }
    EXPECT_EQ(miOccurrences(mirror, L"Finished upgrading batch 7 at"), static_cast<int>(std::size(cases)));
    EXPECT_EQ(mirror.find(L"DocID"), std::wstring::npos);  // the file lines are not mirrored
}
