#include "BatchingFixture.h"
#include "batching/LevelBuilder.h"

namespace {

class LevelBuildingTest : public BatchingTest {
protected:
    CUpgradeMgr::Lot Build(std::int32_t main)
    {
        CUpgradeMgr::Lot lot(1);
        std::uint32_t batch = 0;
        LevelBuilder(manager, host).mvBuildLevels(main, batch, lot);
        return lot;
    }
};

// Two main files of one lot share a part: the new-version modes put every
// document once into the single level, referenced documents first.
TEST_F(LevelBuildingTest, NewVersionModesPlaceEveryDocumentOnceReferencesFirst)
{
    for (UpgradeMode mode : {UpgradeMode::NewVersion, UpgradeMode::NewVersionMoveRevision,
                             UpgradeMode::NewVersionIncrementRevision}) {
        Reset();
        Add(1, 1, 'a');
        Add(2, 2, 'a');
        Add(3, 2);  // shared part, referenced at its older version
        Add(4, 1);
        Ref(1, 1, 4, 1);
        Ref(1, 1, 3, 1);
        Ref(2, 2, 3, 2);
        Ref(4, 1, 3, 1);
        SetMode(mode);
        CUpgradeMgr::Lot lot(1);
        std::uint32_t batch = 0;
        LevelBuilder builder(manager, host);
        builder.mvBuildLevels(1, batch, lot);
        builder.mvBuildLevels(2, batch, lot);
        EXPECT_EQ(Describe(lot), "3.2,4.1,1.1,2.2") << static_cast<int>(mode);
        EXPECT_EQ(batch, 0u);
        EXPECT_EQ(manager.m_files[3]->placements.size(), 1u);
    }
}

TEST_F(LevelBuildingTest, OverwriteAllVersionsGivesOneLevelPerVersionWithItsReferencesFirst)
{
    Add(1, 3, 'a');
    Add(2, 3);
    for (int v = 1; v <= 3; ++v)
        Ref(1, v, 2, v);
    SetMode(UpgradeMode::OverwriteAllVersions);
    host.fileType = L"%.vtnasm";  // no expansion of referenced versions
    EXPECT_EQ(Describe(Build(1)), "2.1,1.1|2.2,1.2|2.3,1.3");
}

// The keep-highest rule: a document stands in a level at the highest version
// asked for, whichever request comes first.
TEST_F(LevelBuildingTest, KeepHighestRuleKeepsTheHighestRequestedVersion)
{
    struct Case {
        int firstRequest;   // version of 2 that 1 asks for directly
        int secondRequest;  // version of 2 that 3 asks for
    };
    for (Case c : {Case{1, 2}, Case{2, 1}}) {
        Reset();
        Add(1, 1, 'a');
        Add(2, 2);
        Add(3, 1, 'a');
        Ref(1, 1, 2, c.firstRequest);
        Ref(1, 1, 3, 1);
        Ref(3, 1, 2, c.secondRequest);
        SetMode(UpgradeMode::OverwriteAllVersions);
        host.fileType = L"%.vtndrw";
        CUpgradeMgr::Lot lot = Build(1);
        ASSERT_FALSE(lot.empty());
        EXPECT_EQ(Describe({lot.front()}), "2.2,3.1,1.1") << c.firstRequest;
        for (const auto& p : manager.m_files[2]->placements) {
            if (p.first == 0) {
                EXPECT_EQ(p.second, 2);
            }
        }
    }
}

// Raising a document to a higher version walks that version's references
// after the document's entry; the level is put back into reference order.
TEST_F(LevelBuildingTest, RaisedVersionStillFollowsItsOwnReferences)
{
    Add(1, 1, 'a');
    Add(2, 2, 'a');
    Add(3, 1, 'a');
    Add(4, 1);
    Ref(1, 1, 2, 1);
    Ref(1, 1, 3, 1);
    Ref(3, 1, 2, 2);
    Ref(2, 2, 4, 1);  // only version 2 of document 2 uses document 4
    SetMode(UpgradeMode::OverwriteAllVersions);
    manager.m_workInstructionFileCount = 1;
    host.fileType = L"%.vtndrw";
    host.concatenationSet = true;
    host.concatenationValue = 1;
    ASSERT_TRUE(gbCalcBatches(manager, host));
    ASSERT_FALSE(manager.m_lots.empty());
    EXPECT_EQ(Describe({manager.m_lots[0].front()}), "4.1,2.2,3.1,1.1");
}

TEST_F(LevelBuildingTest, OverwriteOneVersionWithoutVariantPlacesNothing)
{
    Add(1, 2, 'a');
    Add(2, 1);
    Ref(1, 2, 2, 1);
    SetMode(UpgradeMode::OverwriteVersion);
    manager.m_workInstructionFileCount = 1;
    EXPECT_FALSE(gbCalcBatches(manager, host));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(L"Nothing to upgrade."), std::wstring::npos);
    EXPECT_TRUE(manager.m_internalBatches.empty());
}

// Only the versions the where-used query names are placed, with what they use.
TEST_F(LevelBuildingTest, WhereUsedPassPlacesTheQueriedVersions)
{
    Add(1, 2, 'a');
    Add(2, 2);
    Ref(1, 1, 2, 1);
    Ref(1, 2, 2, 2);
    SetMode(UpgradeMode::OverwriteVersion, true);
    host.whereUsed = {{1, 2}};
    EXPECT_EQ(Describe(Build(1)), "2.2,1.2");
    EXPECT_EQ(host.queried, std::vector<std::int32_t>{1});
}

// Latest parent: a pass that places nothing writes the corner-case line and
// leaves the main file; the loop does not run for ever.
TEST_F(LevelBuildingTest, LatestParentCompletionWithoutProgressStops)
{
    Add(1, 1, 'a');
    Add(2, 2, 'a', 1, false);  // not selected, used at its older version
    Add(3, 1);                 // selected, used only by the latest version of 2
    Ref(1, 1, 2, 1);
    Ref(2, 2, 3, 1);
    SetMode(UpgradeMode::OverwriteVersion, false, true);
    CUpgradeMgr::Lot lot = Build(1);
    EXPECT_TRUE(host.mbDebugContains(L"Hitting a corner case for the file, fix already in place: C:\\Vault\\F1\\D1"));
    EXPECT_EQ(Describe(lot), "2.1,1.1|");
}

TEST_F(LevelBuildingTest, LatestParentCompletesSelectedReferencesAtTheirLatestVersion)
{
    Add(1, 1, 'a');
    Add(2, 2);  // selected part used at version 1
    Ref(1, 1, 2, 1);
    SetMode(UpgradeMode::OverwriteVersion, false, true);
    CUpgradeMgr::Lot lot = Build(1);
    EXPECT_EQ(Describe(lot), "2.1,1.1|2.2");
    EXPECT_FALSE(host.mbDebugContains(L"Hitting a corner case"));
    EXPECT_TRUE(host.mbDebugContains(L"Batch Start"));
}

// With "%.vtnasm" the expansion of referenced versions takes only the first
// assembly reference not yet expanded.
TEST_F(LevelBuildingTest, AssemblySearchExpandsOnlyTheFirstAssemblyReference)
{
    Add(1, 1, 'd');
    Add(2, 1);
    Add(3, 2, 'a');
    Add(4, 2, 'a');
    Ref(1, 1, 2, 1);
    Ref(1, 1, 3, 2);
    Ref(1, 1, 4, 2);
    SetMode(UpgradeMode::OverwriteAllVersions);
    host.fileType = L"%.vtnasm";
    Build(1);
    EXPECT_FALSE(manager.m_files[2]->expanded);
    EXPECT_TRUE(manager.m_files[3]->expanded);
    EXPECT_FALSE(manager.m_files[4]->expanded);
}

TEST_F(LevelBuildingTest, MissedSelectedFilesGetLevelsOfTheirOwn)
{
    Add(1, 1, 'a');
    Add(5, 1);  // selected, used by nothing the walks reach
    Add(6, 1);
    manager.m_files[5]->referencingParents = 1;
    manager.m_files[6]->referencingParents = 1;
    SetMode(UpgradeMode::OverwriteVersion, false, true);
    CUpgradeMgr::Lot lot(1);
    std::uint32_t batch = 0;
    LevelBuilder builder(manager, host);
    builder.mvBuildLevels(1, batch, lot);
    ++batch;
    builder.mvPlaceMissedFiles(batch, lot);
    EXPECT_EQ(Describe(lot), "1.1|5.1|6.1");
    EXPECT_EQ(batch, 3u);
}

}  // namespace
