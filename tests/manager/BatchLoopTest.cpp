/*
 * Drives mbProcessBatches through whole station runs with fake steps and checks what they leave
 * behind: the journal of step calls, the mirrored progress text, the two log files, and the state
 * of the manager and the progress snapshot. Apart from the empty run, a test fills
 * m_internalBatches, may make a step fail or signal a cancel from inside one, and then runs the
 * loop. Together the cases separate failures that cost one batch from those that end the run, and
 * show what a second run does with batches already finished or stopped.
 */
#include "LoopFixture.h"

using upgrade::Batch;

TEST_F(LoopTest, NoInternalBatchIsDoneAtOnce)
{
    // An empty batch list counts as success, and the snapshot stays as SetUp reset it.
    EXPECT_TRUE(manager.mbProcessBatches(&reporter));
    EXPECT_TRUE(steps->journal.empty());  // no pipe, no save, no summary
    EXPECT_TRUE(mirror.empty());
    EXPECT_EQ(goGetProgressSnapshot().uState, 0u);
    EXPECT_EQ(manager.closes, 0);
}

TEST_F(LoopTest, TwoBatchesRunEveryStepAndEndWithProgressAndExitCode)
{
    // The inner lists are document ids: 1 and 2 form the first internal batch, 3 the second.
    mvMakeBatches({{1, 2}, {3}});
    ASSERT_TRUE(manager.mbProcessBatches(&reporter));

    // Within a batch each step goes over all files before the next step starts, so both check-outs
    // come before the first conversion. The progress save, the summary and the exit code come
    // once, after the last batch. The pipe is named after the work instruction file without its
    // folder and spaces: "Upgrade 1 Batch 1.wrkins" gives "Upgrade1Batch1.wrkins".
    const std::vector<std::wstring> expected = {
        L"pipe Upgrade1Batch1.wrkins",
        L"clear", L"checkout 1", L"checkout 2", L"convert 1", L"convert 2", L"archive",
        L"clear", L"checkout 3", L"convert 3", L"archive",
        L"save C:\\shared\\Upgrade 1 Batch 1.wrkins", L"summary", L"exit 1"};
    EXPECT_EQ(steps->journal, expected);
    EXPECT_EQ(manager.closes, 1);  // after the conversion of the last batch

    for (const wchar_t* line : {L"Internal batch 1: Clearing local cache...", L"Internal batch 1: Checking out files...",
                                L"Internal batch 1: Upgrading files...", L"Internal batch 1: Checking in files...",
                                L"Internal batch 2: Clearing local cache...", L"Finished upgrading batch 1 at",
                                L"Finished upgrading batch 2 at", L"Finished upgrading files."})
        EXPECT_NE(mirror.find(line), std::wstring::npos) << line;
    // Two batches with four steps each; no revision step runs in this mode.
    EXPECT_EQ(miOccurrences(mirror, L"Done!"), 8);
    EXPECT_EQ(mirror.find(L"Updating revision tags"), std::wstring::npos);

    const std::wstring main = msReadLog(L"main.log");
    EXPECT_NE(main.find(L"Upgrading files in batch 1."), std::wstring::npos);
    EXPECT_NE(main.find(L"2 files total in batch, of which 2 are to be upgraded:"), std::wstring::npos);
    // The log is compared as the bytes on disk, so the doubled carriage return belongs to the
    // expected line end.
    EXPECT_NE(main.find(L"<Batch no: 1> DocID: 1 Filename 'C:\\v\\doc1.vtnprt' - Version 1\r\r\n"), std::wstring::npos);
    // The fake archive step sets checkedInVersion to selectedVersion + 1, here 1 + 1, which gives
    // the version 2 of this result line.
    EXPECT_NE(main.find(L"<Batch no: 2> DocID: 3 Filename 'C:\\v\\doc3.vtnprt' - Version 2 was updated from version 1."),
              std::wstring::npos);
    // The batch heading goes to the errors log as well, even though no file of the batch failed.
    EXPECT_NE(msReadLog(L"errors.log").find(L"Upgrading files in batch 2."), std::wstring::npos);

    const ProgressSnapshot& s = goGetProgressSnapshot();
    EXPECT_EQ(s.uTotalFiles, 3u);
    EXPECT_EQ(s.uInternalBatches, 2u);
    EXPECT_EQ(s.uInternalBatchesDone, 2u);
    EXPECT_EQ(s.uFilesDone, 3u);
    EXPECT_EQ(s.meGetState(), UpgradeRunState::InProcess);
    EXPECT_GT(s.llStartTime, 0);
    EXPECT_EQ(manager.m_currentBatch, 2);
    EXPECT_EQ(manager.m_filesSoFar, 3);
    EXPECT_EQ(manager.m_batchStamp, 2u);
    for (const Batch& batch : manager.m_internalBatches)
        for (const BatchEntry& entry : batch)
            EXPECT_TRUE(entry.second.processed);
}

TEST_F(LoopTest, SingleBatchHasNoPrefixAndContinuedRunForgetsRememberedFile)
{
    mvMakeBatches({{1}});
    manager.mvSetContinuedUpgrade(true);
    ASSERT_TRUE(manager.mbProcessBatches(&reporter));
    EXPECT_EQ(mirror.find(L"Internal batch"), std::wstring::npos);
    // The bracket shows that the step text follows directly on the start of the line, with no
    // batch number between them.
    EXPECT_NE(mirror.find(L"] Clearing local cache..."), std::wstring::npos);
    EXPECT_TRUE(steps->mbHas(L"forget"));
}

// Step 5 runs only in the modes that move or increment revisions.
TEST_F(LoopTest, RevisionStepOnlyInModesOneAndTwo)
{
    struct Case { UpgradeMode mode; const wchar_t* revisionCall; const wchar_t* step2; const wchar_t* step4; };
    // When overwriting, files are fetched and replaced instead of checked out and in, so steps 2
    // and 4 are announced with other texts.
    const Case cases[] = {
        {UpgradeMode::NewVersion, nullptr, L"Checking out files...", L"Checking in files..."},
        {UpgradeMode::NewVersionMoveRevision, L"move", L"Checking out files...", L"Checking in files..."},
        {UpgradeMode::NewVersionIncrementRevision, L"increase", L"Checking out files...", L"Checking in files..."},
        {UpgradeMode::OverwriteAllVersions, nullptr, L"Getting files...", L"Overwriting files..."},
        {UpgradeMode::OverwriteVersion, nullptr, L"Getting files...", L"Overwriting files..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The loop only adds to the mirror and the journal, and mvMakeBatches to the batch list,
        // so without these three resets a case would also see the results of the one before. The
        // records are not reset: from the second case on, documents 1 and 2 are already marked
        // converted.
        mirror.clear();
        steps->journal.clear();
        manager.m_internalBatches.clear();
        mvMakeBatches({{1}, {2}});
        mvSetMode(c.mode);
        ASSERT_TRUE(manager.mbProcessBatches(&reporter));
        const bool revisions = c.revisionCall != nullptr;
        EXPECT_EQ(mirror.find(L"Updating revision tags...") != std::wstring::npos, revisions);
        // The flag is tested first because building a std::wstring from the null revisionCall
        // would be undefined behaviour.
        EXPECT_EQ(steps->mbHas(L"move"), revisions && std::wstring(c.revisionCall) == L"move");
        EXPECT_EQ(steps->mbHas(L"increase"), revisions && std::wstring(c.revisionCall) == L"increase");
        EXPECT_NE(mirror.find(c.step2), std::wstring::npos);
        EXPECT_NE(mirror.find(c.step4), std::wstring::npos);
        EXPECT_EQ(miOccurrences(mirror, L"Finished upgrading batch"), 2);
    }
}

TEST_F(LoopTest, FailedRevisionStepStillWritesResultsButKeepsTheCount)
{
    mvMakeBatches({{1}, {2}});
    mvSetMode(UpgradeMode::NewVersionIncrementRevision);
    steps->revisionResult = false;
    ASSERT_TRUE(manager.mbProcessBatches(&reporter));
    // The number moves on only when a batch is counted as done. Here the count stays 0, so
    // document 1 and document 2 are both reported as batch 1.
    EXPECT_EQ(miOccurrences(mirror, L"Finished upgrading batch 1 at"), 2);  // both under number 1
    EXPECT_EQ(goGetProgressSnapshot().uInternalBatchesDone, 0u);
    // Their archive step ran: a restart does not run them again.
    for (const Batch& batch : manager.m_internalBatches)
        EXPECT_TRUE(manager.mbIsBatchDone(batch));
}

// A batch whose archive step abandons it writes no result; the next batch is
// announced under the same number while its stamp moves on.
TEST_F(LoopTest, AbandonedBatchKeepsItsNumber)
{
    mvMakeBatches({{1}, {2}, {3}});
    mvSetMode(UpgradeMode::NewVersionIncrementRevision);
    // The hook gets the call number starting at 1, so only the first batch is abandoned. Document
    // 1 then runs as number 1 with stamp 1, document 2 as number 1 with stamp 2, and document 3 as
    // number 2 with stamp 3. The file list in the main log carries the stamp, the result line the
    // number.
    steps->onArchive = [](int call) { return call != 1; };
    ASSERT_TRUE(manager.mbProcessBatches(&reporter));

    EXPECT_EQ(miOccurrences(mirror, L"Internal batch 1: Clearing local cache..."), 2);
    EXPECT_EQ(miOccurrences(mirror, L"Internal batch 2: Clearing local cache..."), 1);
    EXPECT_EQ(miOccurrences(mirror, L"Internal batch 3:"), 0);
    EXPECT_EQ(miOccurrences(mirror, L"Finished upgrading batch 1 at"), 1);
    EXPECT_EQ(miOccurrences(mirror, L"Finished upgrading batch 2 at"), 1);
    const std::wstring main = msReadLog(L"main.log");
    EXPECT_NE(main.find(L"<Batch no: 2> DocID: 2 Filename"), std::wstring::npos);  // stamp 2 under number 1
    EXPECT_NE(main.find(L"<Batch no: 1> DocID: 2 Filename"), std::wstring::npos);  // its result line
    // The revision step runs after a failed archive step too.
    EXPECT_EQ(steps->miCount(L"increase"), 3);
    // An earlier batch stopped: the CAD stays open for the worker to close.
    EXPECT_EQ(manager.closes, 0);
    // Document 1 was converted, but a batch counts as done only once its archive step has
    // succeeded too.
    EXPECT_FALSE(manager.mbIsBatchDone(manager.m_internalBatches[0]));
    EXPECT_EQ(goGetProgressSnapshot().uInternalBatchesDone, 2u);
}

TEST_F(LoopTest, FailingCheckOutOrConversionStepEndsOnlyItsBatch)
{
    mvMakeBatches({{1, 2}, {3}});
    // A cancel during the check-out of the first batch: its step fails, the
    // next batch's cache step sees the cancel and ends the loop.
    steps->onEvent = [this](const std::wstring& e) { if (e == L"checkout 1") cancel.SetEvent(); };
    EXPECT_FALSE(manager.mbProcessBatches(&reporter));
    // The event is set inside the call for document 1, which still completes and keeps its status
    // None. The cancel is noticed before document 2 is checked out, so that one is marked
    // Cancelled.
    EXPECT_EQ(manager.mpoFindFile(2)->stepStatus, FileStepStatus::Cancelled);
    EXPECT_EQ(manager.mpoFindFile(1)->stepStatus, FileStepStatus::None);
    EXPECT_FALSE(steps->mbHas(L"convert 1"));
    EXPECT_EQ(steps->miCount(L"clear"), 1);
    EXPECT_NE(mirror.find(L"Failed!"), std::wstring::npos);
    EXPECT_EQ(mirror.find(L"Finished upgrading"), std::wstring::npos);
    EXPECT_FALSE(steps->mbHas(L"summary"));
}

TEST_F(LoopTest, FailedCacheStepEndsTheLoop)
{
    mvMakeBatches({{1}, {2}});
    steps->clearResult = false;
    // A failed archive step lets the loop go on to the next batch; a failed cache step makes the
    // whole call return false, and no progress is saved.
    EXPECT_FALSE(manager.mbProcessBatches(&reporter));
    EXPECT_EQ(steps->miCount(L"clear"), 1);
    EXPECT_FALSE(steps->mbHas(L"checkout 1"));
    EXPECT_NE(mirror.find(L"Failed!"), std::wstring::npos);
    EXPECT_FALSE(steps->mbHas(L"save C:\\shared\\Upgrade 1 Batch 1.wrkins"));
}

// A restart where the first two batches were done: only their result lines,
// and the third batch continues under number 3.
TEST_F(LoopTest, RestartLogsOnlyResultsForFinishedBatches)
{
    mvMakeBatches({{1}, {2}, {3}});
    for (int b = 0; b < 2; ++b)
        for (BatchEntry& entry : manager.m_internalBatches[b]) {
            // Only the batch entries are marked here, as a restart would find them. The loop has
            // to carry the converted mark over to the records, which is checked on their versions
            // below.
            entry.second.processed = true;
            entry.second.converted = true;
        }
    manager.m_internalBatches[1].push_back(moEntry(99));  // unknown id: skipped
    // Marked like its neighbour, so that batch 2 still counts as finished.
    manager.m_internalBatches[1].back().second.processed = true;

    ASSERT_TRUE(manager.mbProcessBatches(&reporter));
    EXPECT_EQ(steps->miCount(L"clear"), 1);
    EXPECT_FALSE(steps->mbHas(L"checkout 1"));
    EXPECT_FALSE(steps->mbHas(L"checkout 2"));
    EXPECT_TRUE(steps->mbHas(L"checkout 3"));
    EXPECT_TRUE(manager.mpoFindFile(1)->versions[0].converted);
    EXPECT_TRUE(manager.mpoFindFile(2)->versions[0].converted);
    EXPECT_EQ(manager.mpoFindFile(99), nullptr);
    EXPECT_EQ(miOccurrences(mirror, L"Done!"), 4);  // the four steps of batch 3 only
    EXPECT_NE(mirror.find(L"Internal batch 3: Clearing local cache..."), std::wstring::npos);
    EXPECT_NE(mirror.find(L"Finished upgrading batch 1 at"), std::wstring::npos);
    EXPECT_NE(mirror.find(L"Finished upgrading batch 2 at"), std::wstring::npos);
    const std::wstring main = msReadLog(L"main.log");
    EXPECT_EQ(main.find(L"Upgrading files in batch 1."), std::wstring::npos);
    EXPECT_NE(main.find(L"Upgrading files in batch 3."), std::wstring::npos);
    EXPECT_EQ(manager.closes, 1);
}

// Mended: a cancel in the last internal batch is a cancelled run, not a completed one.
TEST_F(LoopTest, CancelInLastBatchIsNotACompletedRun)
{
    mvMakeBatches({{1}, {2, 3}});
    // Document 2 finishes its conversion although the event is set during it; document 3 is the
    // first to see the cancel. The archive step of the second batch is therefore not reached, and
    // archiveCalls stays at the 1 from the first batch.
    steps->onEvent = [this](const std::wstring& e) { if (e == L"convert 2") cancel.SetEvent(); };
    EXPECT_FALSE(manager.mbProcessBatches(&reporter));
    EXPECT_EQ(manager.mpoFindFile(3)->stepStatus, FileStepStatus::Cancelled);
    EXPECT_EQ(steps->archiveCalls, 1);
    for (const wchar_t* e : {L"save C:\\shared\\Upgrade 1 Batch 1.wrkins", L"summary", L"exit 1"})
        EXPECT_FALSE(steps->mbHas(e)) << e;
    EXPECT_EQ(mirror.find(L"Finished upgrading files."), std::wstring::npos);
    EXPECT_NE(mirror.find(L"Finished upgrading batch 1 at"), std::wstring::npos);
    EXPECT_TRUE(manager.mbIsBatchDone(manager.m_internalBatches[0]));
    // Document 2 was converted but not checked in, so its entry must not stay marked, or a restart
    // would pass over it.
    EXPECT_FALSE(manager.m_internalBatches[1][0].second.processed);
}

// Mended: a batch converted but not checked in is run again on a restart.
TEST_F(LoopTest, BatchStoppedBeforeItsArchiveStepRunsAgainOnRestart)
{
    mvMakeBatches({{1, 2}});
    steps->onArchive = [](int call) { return call != 1; };
    // An abandoned batch alone does not make the call return false.
    ASSERT_TRUE(manager.mbProcessBatches(&reporter));
    EXPECT_TRUE(steps->mbHas(L"convert 1"));
    for (const BatchEntry& entry : manager.m_internalBatches[0])
        EXPECT_FALSE(entry.second.processed);  // what the work instruction file saves

    // The restart: the batch is run again and checked in.
    steps->journal.clear();
    mirror.clear();
    // archiveCalls is not reset with the journal, so the archive step of this pass is call 2 and
    // the hook lets it succeed.
    ASSERT_TRUE(manager.mbProcessBatches(&reporter));
    EXPECT_TRUE(steps->mbHas(L"get 1/1"));  // converted in the first pass: only its copy
    EXPECT_TRUE(steps->mbHas(L"archive"));
    EXPECT_NE(mirror.find(L"Finished upgrading batch 1 at"), std::wstring::npos);
    EXPECT_TRUE(manager.mbIsBatchDone(manager.m_internalBatches[0]));
}

TEST_F(LoopTest, FailedProgressSaveIsNotAFinishedRun)
{
    mvMakeBatches({{1}});
    // Saving comes before the summary and the exit code, so when it fails neither of them is
    // reached and the run is not reported as finished.
    steps->saveResult = false;
    EXPECT_FALSE(manager.mbProcessBatches(&reporter));
    EXPECT_TRUE(steps->mbHas(L"save C:\\shared\\Upgrade 1 Batch 1.wrkins"));
    EXPECT_FALSE(steps->mbHas(L"exit 1"));
    EXPECT_FALSE(steps->mbHas(L"summary"));
    EXPECT_EQ(mirror.find(L"Finished upgrading files."), std::wstring::npos);
}
