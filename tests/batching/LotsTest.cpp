/*
 * Follows main files from their weights, through the dealing into lots, to the levels and internal
 * batches that result. The first tests call the dealing and the weighing directly; the later ones
 * run gbCalcBatches on small vaults and read the lots, the shared marks and the list of documents
 * not placed. The internal batches are formed from the first lot, so a test with a single work
 * instruction file sees everything there. Several tests turn concatenation off to keep levels
 * visible that would otherwise be joined.
 */
#include <chrono>
#include <limits>
#include "BatchingFixture.h"

namespace {

using MainFiles = std::vector<std::pair<std::int32_t, std::int32_t>>;
using Dealt = std::vector<std::vector<std::int32_t>>;

// The cases agree with a target of total / lots in whole numbers, where a main file opens the next
// lot once the current one has reached the target. With total 3 and five lots the target is 0,
// which the empty first lot has already reached, so document 1 goes to the second. With 10 in
// three lots the target is 3: the first 5 still enters lot one, the second 5 opens lot two, and
// lot three stays empty.
TEST(LotDealing, DealsHeaviestFirstByTarget)
{
    struct Case {
        const char* what;
        MainFiles sorted;
        std::size_t lots;
        Dealt expected;
    };
    const Case cases[] = {
        {"total below the lot count: the first lot stays empty", {{1, 1}, {2, 1}, {3, 1}}, 5, {{}, {1}, {2}, {3}, {}}},
        {"weights 5 and 5 in three lots", {{1, 5}, {2, 5}}, 3, {{1}, {2}, {}}},
        {"a heavy main file fills a lot alone, the rest stays in the last", {{1, 10}, {2, 1}, {3, 1}, {4, 1}},
         2, {{1}, {2, 3, 4}}},
        {"one lot takes everything", {{1, 3}, {2, 2}}, 1, {{1, 2}}},
    };
    for (const Case& c : cases) {
        std::int64_t total = 0;
        for (const auto& m : c.sorted)
            total += m.second;
        EXPECT_EQ(gvDealMainFiles(c.sorted, total, c.lots), c.expected) << c.what;
    }
}

class LotsTest : public BatchingTest {};

TEST_F(LotsTest, WeightIsOnePlusTheReferenceTotalCountingEveryPath)
{
    Add(1, 1, 'a');
    Add(2, 1, 'a');
    Add(3, 1, 'a');
    Add(4, 1, 'a');
    Add(5, 1);
    Ref(1, 1, 2, 1);
    Ref(1, 1, 3, 1);
    Ref(2, 1, 4, 1);
    Ref(3, 1, 4, 1);
    Ref(4, 1, 5, 1);
    Add(9, 1);  // a main file without references
    MainFiles mains;
    std::int64_t total = 0;
    // Each reference adds 1 plus the total of what it points to. Document 4 has total 1, documents
    // 2 and 3 have 2 each, so document 1 has (1 + 2) + (1 + 2) = 6 and weight 7. Documents 4 and 5
    // are counted on both paths. Document 9 adds 1, which makes 8 in all.
    gvGetMainFileWeights(manager, mains, total);
    EXPECT_EQ(mains, (MainFiles{{1, 7}, {9, 1}}));
    EXPECT_EQ(total, 8);
}

// Forty layers, each document using both documents of the next layer: 2^40
// paths. Each document's total is computed once and the weight saturates.
TEST_F(LotsTest, WeightOfADeepSharedStructureSaturatesQuickly)
{
    const int layers = 40;
    Add(1, 1, 'a');
    // Layer l holds documents 100 + 2l and 101 + 2l; the bottom layer is made of parts.
    for (int l = 0; l < layers; ++l)
        for (int k = 0; k < 2; ++k)
            Add(100 + 2 * l + k, 1, l + 1 == layers ? 'p' : 'a');
    Ref(1, 1, 100, 1);
    Ref(1, 1, 101, 1);
    for (int l = 0; l + 1 < layers; ++l)
        for (int k = 0; k < 2; ++k) {
            Ref(100 + 2 * l + k, 1, 100 + 2 * (l + 1), 1);
            Ref(100 + 2 * l + k, 1, 101 + 2 * (l + 1), 1);
        }
    const auto start = std::chrono::steady_clock::now();
    MainFiles mains;
    std::int64_t total = 0;
    gvGetMainFileWeights(manager, mains, total);
    // Generous for totals computed once per document, out of reach for a walk over every path.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(mains.size(), 1u);
    EXPECT_EQ(mains[0].second, std::numeric_limits<std::int32_t>::max());
}

TEST_F(LotsTest, EmptyFirstLotIsRemovedSoTheSecondBecomesTheCoordinators)
{
    Add(1, 1);
    Add(2, 1);
    // Two weights of 1 in three lots are dealt as empty, 1, 2. Without the removal the internal
    // batches, taken from the first lot, would be empty.
    manager.m_workInstructionFileCount = 3;
    ASSERT_TRUE(gbCalcBatches(manager, host));
    ASSERT_EQ(manager.m_lots.size(), 2u);
    EXPECT_EQ(Describe(manager.m_lots[0]), "1.1");
    EXPECT_EQ(Describe(manager.m_lots[1]), "2.1");
    EXPECT_EQ(Describe(manager.m_internalBatches), "1.1");
}

TEST_F(LotsTest, EqualWeightsInThreeLotsMakeTwoLots)
{
    // Documents 1 to 5 and 10 to 14, each main file with four parts and so weight 5. The third lot
    // receives nothing and is dropped.
    for (std::int32_t main : {1, 10}) {
        Add(main, 1, 'a');
        for (int k = 1; k <= 4; ++k) {
            Add(main + k, 1);
            Ref(main, 1, main + k, 1);
        }
    }
    manager.m_workInstructionFileCount = 3;
    ASSERT_TRUE(gbCalcBatches(manager, host));
    ASSERT_EQ(manager.m_lots.size(), 2u);
    EXPECT_EQ(Describe(manager.m_lots[0]), "2.1,3.1,4.1,5.1,1.1");
    EXPECT_EQ(Describe(manager.m_lots[1]), "11.1,12.1,13.1,14.1,10.1");
}

TEST_F(LotsTest, InternalFilesNeverReachALot)
{
    Add(1, 1, 'a');
    Add(2, 1, 'p', 0);  // internal: no vault folder
    Add(3, 1);
    Ref(1, 1, 2, 1);
    Ref(1, 1, 3, 1);
    Add(7, 1, 'p', 0);  // an internal main file: its level holds only it
    SetMode(UpgradeMode::OverwriteAllVersions);
    // With concatenation off, the level of document 7 is not joined to another one; left behind
    // empty after the removal, it would show as an extra separator in the description.
    host.concatenationSet = true;
    host.concatenationValue = 1;
    manager.m_workInstructionFileCount = 1;
    ASSERT_TRUE(gbCalcBatches(manager, host));
    for (const auto& lot : manager.m_lots)
        for (const auto& level : lot)
            for (const auto& entry : level)
                EXPECT_NE(manager.m_files[entry.first]->folderId, 0) << entry.first;
    EXPECT_EQ(Describe(manager.m_internalBatches), "3.1,1.1");
}

TEST_F(LotsTest, OnlyTheValueOneDisablesConcatenation)
{
    struct Case {
        bool set;
        std::uint32_t value;
        std::size_t batches;
    };
    // Two unrelated single-version files: joined they make one batch, kept apart two.
    for (Case c : {Case{false, 0, 1}, Case{true, 0, 1}, Case{true, 1, 2}, Case{true, 2, 1}}) {
        Reset();
        Add(1, 1);
        Add(2, 1);
        SetMode(UpgradeMode::OverwriteAllVersions);
        host.concatenationSet = c.set;
        host.concatenationValue = c.value;
        manager.m_workInstructionFileCount = 1;
        ASSERT_TRUE(gbCalcBatches(manager, host));
        EXPECT_EQ(manager.m_internalBatches.size(), c.batches) << c.set << " " << c.value;
    }
}

TEST_F(LotsTest, DocumentInTwoLotsIsMarkedShared)
{
    Add(5, 1);  // used by both main files
    for (std::int32_t main : {1, 2}) {
        Add(main, 1, 'a');
        Add(main + 10, 1);
        Ref(main, 1, main + 10, 1);
        Ref(main, 1, 5, 1);
    }
    // Each main file weighs 3, so the total of 6 in two lots gives each lot one main file, and
    // part 5 is placed in both.
    manager.m_workInstructionFileCount = 2;
    ASSERT_TRUE(gbCalcBatches(manager, host));
    ASSERT_EQ(manager.m_lots.size(), 2u);
    EXPECT_EQ(Describe(manager.m_lots[0]), "11.1,5.1,1.1");
    EXPECT_EQ(Describe(manager.m_lots[1]), "12.1,5.1,2.1");
    EXPECT_TRUE(manager.m_files[5]->shared);
    EXPECT_FALSE(manager.m_files[11]->shared);
    EXPECT_FALSE(manager.m_files[1]->shared);
    EXPECT_TRUE(manager.mbIsInSeveralLots(5));
    EXPECT_FALSE(manager.mbIsInSeveralLots(11));
    EXPECT_TRUE(manager.mbIsInLot(manager.m_lots[0], 11));
    EXPECT_FALSE(manager.mbIsInLot(manager.m_lots[1], 11));
}

TEST_F(LotsTest, ReferencedDocumentsInNoLevelAreListedAsNotPlaced)
{
    Add(1, 2, 'a');
    Add(2, 1, 'p', 1, false);
    Add(3, 1);
    // Version 1.2 is the one placed in this mode and it uses only 3. Document 2 is not selected
    // either, so nothing brings it into a level.
    Ref(1, 1, 2, 1);  // only the older version uses 2
    Ref(1, 2, 3, 1);
    SetMode(UpgradeMode::OverwriteVersion, false, true);
    manager.m_workInstructionFileCount = 1;
    ASSERT_TRUE(gbCalcBatches(manager, host));
    EXPECT_EQ(manager.m_notReferencedByLatestParent, std::set<std::wstring>{L"C:\\Vault\\F1\\D2.vtnprt"});
}

TEST_F(LotsTest, FailureInsideTheBatchingShowsText43)
{
    Add(1, 1);
    manager.m_workInstructionFileCount = 1;
    // Throws from a host call in the middle of the batching; the exception must not leave
    // gbCalcBatches but become a false result with exactly one message.
    struct ThrowingHost : FakeBatchingHost {
        std::wstring msGetSearchFileType() override { throw std::bad_alloc(); }
    } throwing;
    EXPECT_FALSE(gbCalcBatches(manager, throwing));
    ASSERT_EQ(throwing.messages.size(), 1u);
    EXPECT_EQ(throwing.messages[0], L"Failed to calculate batches.");
    EXPECT_EQ(throwing.types[0], static_cast<UINT>(MB_OK | MB_ICONSTOP));
}

}  // namespace
