/*
 * Joins levels of a lot and checks that neither a repeated document nor a reference is violated by
 * it. Two levels may be joined when they have no document of the same folder in common, and a
 * level may not move ahead of one it depends on that stays behind. The references come through a
 * callback, so these tests need no vault records, only entries and a map. Large lots are cut into
 * groups that are merged independently, which the last tests compare with merging the halves one
 * by one.
 */
#include <map>
#include "BatchingFixture.h"
#include "batching/LevelMerge.h"

namespace {

// Documents 1..: reference lists by (document, version).
class MergeTest : public BatchingTest {
protected:
    std::map<std::pair<std::int32_t, int>, std::vector<std::int32_t>> refs;

    // Reads the refs member at the time of the call and appends to out; a version without an entry
    // adds nothing. The lookup may run on several threads at once, so refs must not change during
    // a merge.
    ReferencedDocuments References()
    {
        return [this](std::int32_t d, std::int16_t v, std::vector<std::int32_t>& out) {
            auto it = refs.find({d, v});
            if (it != refs.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
        };
    }
};

TEST_F(MergeTest, LevelsWithoutCommonDocumentsAreJoined)
{
    // A=1, B=2, C=3: [A1,B1],[C1],[A2] -> [A1,B1,C1],[A2]
    CUpgradeMgr::Lot lot{{Entry(1, 1), Entry(2, 1)}, {Entry(3, 1)}, {Entry(1, 2)}};
    gvMergeLevelsOfLot(lot, 1, References());
    EXPECT_EQ(Describe(lot), "1.1,2.1,3.1|1.2");
}

TEST_F(MergeTest, SameDocumentInAnotherFolderIsNoCommonEntry)
{
    // The third argument is the folder, which the description leaves out; hence the two equal
    // names in one level.
    CUpgradeMgr::Lot lot{{Entry(1, 1, 1)}, {Entry(1, 1, 2)}};
    gvMergeLevelsOfLot(lot, 1, References());
    EXPECT_EQ(Describe(lot), "1.1,1.1");
}

// A level is not joined past a level it depends on that stays behind.
TEST_F(MergeTest, MergeKeepsReferenceOrder)
{
    struct Case {
        const char* what;
        CUpgradeMgr::Lot lot;
        std::map<std::pair<std::int32_t, int>, std::vector<std::int32_t>> refs;
        const char* expected;
    };
    // In the first case 1.2 cannot join 1.1, the same document, and stays as a second level.
    // Document 3 uses document 1, so it may not pass that level and ends there instead of in the
    // first. The last case goes one step further: 4 uses 3, which now stands in the second level,
    // and follows it there.
    const Case cases[] = {
        {"uses a document of a level left standing", {{Entry(1, 1)}, {Entry(1, 2)}, {Entry(3, 1)}},
         {{{3, 1}, {1}}}, "1.1|1.2,3.1"},
        {"every level between was joined too", {{Entry(1, 1)}, {Entry(2, 1)}, {Entry(3, 1)}},
         {{{3, 1}, {2}}}, "1.1,2.1,3.1"},
        {"uses nothing of the level left standing", {{Entry(1, 1)}, {Entry(1, 2)}, {Entry(3, 1)}},
         {{{3, 1}, {4}}}, "1.1,3.1|1.2"},
        {"the standing level's own user stays after it", {{Entry(1, 1)}, {Entry(1, 2)}, {Entry(3, 1)}, {Entry(4, 1)}},
         {{{4, 1}, {3}}, {{3, 1}, {1}}}, "1.1|1.2,3.1,4.1"},
    };
    for (const Case& c : cases) {
        // Must be set before the merge, since the callback looks into the member and not into the
        // case.
        refs = c.refs;
        CUpgradeMgr::Lot lot = c.lot;
        gvMergeLevelsOfLot(lot, 1, References());
        EXPECT_EQ(Describe(lot), c.expected) << c.what;
    }
}

TEST(MergeGroups, GroupCountFollowsLevelsAndThreads)
{
    struct Case {
        std::size_t levels;
        unsigned threads;
        std::size_t groups;
    };
    // The results fit levels / 10000 in whole numbers, capped by the thread count and at least 1:
    // 25000 gives 2, 100000 would give 10 but stops at 8 threads, and 0 threads still gives 1.
    for (Case c : {Case{19999, 8, 1}, Case{25000, 8, 2}, Case{25000, 1, 1}, Case{50000, 8, 5},
                   Case{100000, 8, 8}, Case{100000, 0, 1}, Case{9, 8, 1}})
        EXPECT_EQ(giMergeGroupCount(c.levels, c.threads), c.groups) << c.levels << " " << c.threads;
}

// 25000 levels of distinct documents on 8 threads: two groups of 12500, each
// merged into one level; nothing crosses from the second half into the first.
TEST_F(MergeTest, LargeLotIsMergedInGroupsThatStayApart)
{
    CUpgradeMgr::Lot lot;
    for (int i = 0; i < 25000; ++i)
        lot.push_back({Entry(i + 1, 1)});
    gvMergeLevelsOfLot(lot, 8, References());
    ASSERT_EQ(lot.size(), 2u);
    ASSERT_EQ(lot[0].size(), 12500u);
    ASSERT_EQ(lot[1].size(), 12500u);
    for (int i = 0; i < 12500; ++i) {
        EXPECT_EQ(lot[0][static_cast<size_t>(i)].first, i + 1);
        EXPECT_EQ(lot[1][static_cast<size_t>(i)].first, 12501 + i);
    }
}

TEST_F(MergeTest, ParallelMergeEqualsGroupwiseSequentialMerge)
{
    // Levels that collide in a pattern: document i % 7 and a reference to the
    // document of the level before.
    CUpgradeMgr::Lot lot;
    for (int i = 0; i < 21000; ++i) {
        // One of seven recurring documents blocks many joins, the unique one carries the reference
        // chain.
        lot.push_back({Entry(i % 7 + 1, i % 3 + 1), Entry(100 + i, 1)});
        refs[{100 + i, 1}] = {99 + i};
    }
    CUpgradeMgr::Lot parallel = lot;
    gvMergeLevelsOfLot(parallel, 8, References());
    // The same cut by hand: 21000 levels make two groups of 10500.
    CUpgradeMgr::Lot first(lot.begin(), lot.begin() + 10500), second(lot.begin() + 10500, lot.end());
    gvMergeLevelsOfLot(first, 1, References());
    gvMergeLevelsOfLot(second, 1, References());
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(Describe(parallel), Describe(first));
}

}  // namespace
