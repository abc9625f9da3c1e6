/*
 * Turns one lot into the manager's internal batches and checks the size estimate, the messages and
 * the debug listing that come with it. The lots are set by hand, so no level building or merging
 * runs before the code under test. The fake host answers the free space query and collects
 * messages and debug lines, which the tests then read back. The last test enters through the
 * agent's preparation, which first takes over loaded state and then forms the batches in the same
 * way.
 */
#include "BatchingFixture.h"

namespace {

class InternalBatchesTest : public BatchingTest {};

TEST_F(InternalBatchesTest, VersionInTwoLevelsIsSizedOnceAndUnknownSizesAreSkipped)
{
    // Three such sizes add up to 12079595520, well past 32 bits, so a sum kept in a DWORD would
    // show here.
    Add(1, 2)->size = 0xF0000000u;
    Add(2, 1)->size = 0xF0000000u;
    Add(3, 1)->size = 0xFFFFFFFFu;  // unknown
    Add(4, 1)->size = 10;
    // Version 1.1 stands in two levels but counts once: 1.1, 2.1 and 1.2 give three large sizes,
    // 4.1 adds 10, and 3.1 adds nothing. The empty third level yields no batch, which leaves three
    // batches and three free space reads.
    manager.m_lots = {{{Entry(1, 1), Entry(3, 1)}, {Entry(1, 1), Entry(2, 1)}, {}, {Entry(1, 2), Entry(4, 1)}}};
    ASSERT_TRUE(gbCalcInternalBatches(manager, host, manager.m_lots[0]));
    EXPECT_EQ(manager.m_takenVersionsSize, 3ull * 0xF0000000u + 10);
    EXPECT_EQ(Describe(manager.m_internalBatches), "1.1,3.1|1.1,2.1|1.2,4.1");
    EXPECT_EQ(host.freeSpaceReads, 3);
    EXPECT_TRUE(manager.m_files[1]->placements.empty());
    // Formed again, the same estimate.
    ASSERT_TRUE(gbCalcInternalBatches(manager, host, manager.m_lots[0]));
    // The sum starts afresh on each forming; carried over, it would be 24159191060.
    EXPECT_EQ(manager.m_takenVersionsSize, 3ull * 0xF0000000u + 10);
}

TEST_F(InternalBatchesTest, FailedFreeSpaceQueryEndsTheForming)
{
    Add(1, 1);
    manager.m_lots = {{{Entry(1, 1)}}};
    host.freeSpaceOk = false;
    EXPECT_FALSE(gbCalcInternalBatches(manager, host, manager.m_lots[0]));
    EXPECT_TRUE(manager.m_internalBatches.empty());
}

TEST_F(InternalBatchesTest, NoLotOrOnlyEmptyLevelsIsNothingToUpgrade)
{
    CUpgradeMgr::Lot none;
    EXPECT_FALSE(gbCalcInternalBatches(manager, host, none));
    manager.m_lots = {{{}, {}}};
    EXPECT_FALSE(gbCalcInternalBatches(manager, host, manager.m_lots[0]));
    ASSERT_EQ(host.messages.size(), 2u);
    for (const auto& m : host.messages)
        EXPECT_EQ(m, L"All files were excluded from the upgrading process. Nothing to upgrade.");
}

TEST_F(InternalBatchesTest, DebugListingMarksSelectionAndIgnoredOlderVersions)
{
    SetMode(UpgradeMode::OverwriteVersion, false, true);
    // Version 1 lies below the where-used version 2 and gets the ignored note, version 2 does not.
    // The note itself names the latest version, 3.
    Add(1, 3)->whereUsedVersion = 2;
    Add(2, 1, 'p', 1, false);
    manager.m_lots = {{{Entry(1, 1), Entry(1, 2), Entry(2, 1)}}};
    ASSERT_TRUE(gbCalcInternalBatches(manager, host, manager.m_lots[0]));
    EXPECT_TRUE(host.mbDebugContains(L"BATCH no: 1 and it contains following files:-"));
    EXPECT_TRUE(host.mbDebugContains(L"DocID: 1, Version: 1, FilePath: C:\\Vault\\F1\\D1.vtnprt || SELECTED|| Will be "
                                     L"ignored from upgrade because it is not referenced as its latest version. "
                                     L"Latest Version: 3"));
    EXPECT_TRUE(host.mbDebugContains(L"DocID: 1, Version: 2, FilePath: C:\\Vault\\F1\\D1.vtnprt || SELECTED"));
    // The check before this one would also match a line with the note appended, so its absence is
    // tested separately.
    EXPECT_FALSE(host.mbDebugContains(L"DocID: 1, Version: 2, FilePath: C:\\Vault\\F1\\D1.vtnprt || SELECTED|| Will"));
    EXPECT_TRUE(host.mbDebugContains(L"DocID: 2, Version: 1, FilePath: C:\\Vault\\F1\\D2.vtnprt || NOT SELECTED"));
    EXPECT_TRUE(host.mbDebugContains(L"These are the files which will be ignored during upgrade"));

    // Without a debug log the listing is not formed; the stage lines still go out.
    host.debug.clear();
    host.debugWanted = false;
    ASSERT_TRUE(gbCalcInternalBatches(manager, host, manager.m_lots[0]));
    EXPECT_FALSE(host.mbDebugContains(L"BATCH no:"));
    EXPECT_TRUE(host.mbDebugContains(L"STAGE END: mbCalcInternalBatches"));
}

TEST_F(InternalBatchesTest, AgentPreparationTakesOverTheLoadedStateAndDropsUnknownDocuments)
{
    Add(1, 2);
    Add(2, 2);
    // What the work instruction reader rebuilt: separate records.
    auto* loaded1 = new CUpgradeMgr::_CONVFILEINFO();
    loaded1->documentId = 1;
    loaded1->shared = true;
    loaded1->versions.resize(2);
    // Index 1 is version 2; only that version may come out converted in the manager's own record.
    loaded1->versions[1].converted = true;
    auto* loaded9 = new CUpgradeMgr::_CONVFILEINFO();
    loaded9->documentId = 9;
    manager.m_searchResults = {loaded1, loaded9};
    manager.m_files[2]->shared = true;
    // Document 9 has a loaded record but none in m_files. Dropping it empties the first level,
    // which then gives no batch, and closes the gap between 1.2 and 2.1 in the second.
    manager.m_lots = {{{Entry(9, 1)}, {Entry(1, 2), Entry(9, 1), Entry(2, 1)}}};
    ASSERT_TRUE(gbPrepareAgentBatches(manager, host, L"\\\\srv\\share\\Upgrade 6512A3F0 Batch 2.wrkins"));
    EXPECT_TRUE(manager.m_files[1]->shared);
    EXPECT_TRUE(manager.m_files[1]->versions[1].converted);
    EXPECT_FALSE(manager.m_files[1]->versions[0].converted);
    EXPECT_EQ(Describe(manager.m_internalBatches), "1.2,2.1");
    EXPECT_EQ(manager.m_sharedFileDictionary, L"TV_6512A3F0");
}

}  // namespace
