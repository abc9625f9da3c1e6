// Step 4 in the overwrite modes: replace on the archive server, the version's
// comment, the read-only attribute and the stations' overwrite flag.
#include <memory>
#include "StationFixture.h"
#include "checkin/OverwriteTurn.h"

namespace {

// The assertions on the flag read the dictionary entry that the step writes, so these two names
// must stay the same as the step's own.
const wchar_t kFlagDictionary[] = L"OverwriteStatus";
const wchar_t kFlagKey[] = L"OverwriteFlag";

bool IsReadOnly(const std::wstring& path)
{
    DWORD a = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would
    // count as read-only.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

class OverwriteStepTest : public StationFixture {
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        m_manager->m_upgradeMode = UpgradeMode::OverwriteAllVersions;
        // The stations' folder, where their overwrite turn lies.
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // The process id keeps test processes that run side by side out of each other's turn.
        // Tests within one process use the same name one after another.
        m_stations = std::wstring(temp) + L"trv-turn-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(m_stations.c_str(), nullptr);
        // The step finds the overwrite turn in the folder of this path, so it competes with an
        // OverwriteTurn that a test makes on m_stations. The fixture creates no file of this name.
        m_wizard.m_workInstructionPath = m_stations + L"\\Upgrade 1 Batch 1.wrkins";
    }
    void TearDown() override
    {
        // The base goes first, so that the manager is gone before the folder is removed.
        // RemoveDirectoryW deletes only an empty folder.
        StationFixture::TearDown();
        ::RemoveDirectoryW(m_stations.c_str());
    }
    // Records of converted, saved versions (got, not checked out).
    upgrade::Batch ConvertedBatch(std::size_t count)
    {
        upgrade::Batch batch;
        // OpenVault must have run with at least count documents before this: Id goes through
        // m_vault and throws when the index is past the end.
        for (std::size_t i = 0; i < count; ++i) {
            long id = Id(i);
            auto* r = Record(id, false);
            r->versions[0].saved = true;
            // Takes over the comment that version 1 has in the vault now. The step's comment is
            // expected to extend that text, not to replace it.
            r->versions[0].versionText = m_vault->VersionComment(id, 1);
            m_vault->GetConvertedCopy(id);
            batch.push_back(Entry(id));
        }
        return batch;
    }

    std::wstring m_stations;
};

TEST_F(OverwriteStepTest, SingleStationReplacesCommentsAndMarksReadOnlyWithoutTheFlag)
{
    OpenVault(3);
    upgrade::Batch batch = ConvertedBatch(2);
    // The third: skipped by the CAD, nothing to archive.
    auto* skipped = Record(Id(2), false);
    // Leaves this version out of the replace, while the step still has to set its local file
    // read-only.
    skipped->versions[0].noArchiveAction = true;
    m_vault->GetConvertedCopy(Id(2));
    batch.push_back(Entry(Id(2)));
    // Must be read before the step runs, because the step rewrites the comment of this same
    // version.
    const std::wstring before = m_vault->VersionComment(Id(0), 1);

    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    for (long id : {Id(0), Id(1)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(1, m_vault->ReplacedCount(id, 1));
        EXPECT_TRUE(m_manager->mpoFindFile(id)->versions[0].replaced);
        EXPECT_TRUE(IsReadOnly(m_vault->LocalPath(id)));
        EXPECT_EQ(1, m_vault->LatestVersion(id)) << "no new version";
    }
    // An existing comment "abc" becomes "abc - Upgraded"; an empty one becomes "Upgraded" without
    // the separator.
    EXPECT_EQ(before.empty() ? L"Upgraded" : before + L" - Upgraded", m_vault->VersionComment(Id(0), 1));
    EXPECT_EQ(0, m_vault->ReplacedCount(Id(2), 1));
    // A version with nothing to archive is no failure, so it must not be reported as not replaced.
    EXPECT_FALSE(batch[2].second.notReplaced);
    EXPECT_TRUE(IsReadOnly(m_vault->LocalPath(Id(2)))) << "read-only although not replaced";
    EXPECT_EQ(0, m_vault->Count(L"OpenDictionary")) << "one station: the flag is neither read nor written";
}

TEST_F(OverwriteStepTest, FiveFailedReplacesWaitSeventyFiveSecondsAndMarkTheVersion)
{
    OpenVault(2);
    upgrade::Batch batch = ConvertedBatch(2);
    // Five faults use up every attempt the step makes for the first document. The second has no
    // fault and must come through unharmed.
    gvKvdSetFault(m_vault->Db(), Id(0), L"Replace", KVD_E_REPLACEFAILED, 5);
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch)) << "a failed replace does not fail the step";
    // The wait grows by 5000 ms with each failure, and the fifth failure is followed by a wait as
    // well: 5 + 10 + 15 + 20 + 25 = 75 seconds.
    EXPECT_EQ((std::vector<DWORD>{5000, 10000, 15000, 20000, 25000}), m_waits);
    EXPECT_TRUE(batch[0].second.notReplaced);
    EXPECT_EQ(L"Failed to replace the file on archive server.", batch[0].second.replaceReason);
    EXPECT_EQ(0, m_vault->ReplacedCount(Id(0), 1));
    // The journal counts attempts, failed ones included, while ReplacedCount above stays at 0
    // because none of them succeeded.
    EXPECT_EQ(5, m_vault->Count(L"Replace", Id(0)));
    EXPECT_FALSE(batch[1].second.notReplaced);
    EXPECT_EQ(1, m_vault->ReplacedCount(Id(1), 1));
}

TEST_F(OverwriteStepTest, ReplaceThatSucceedsOnTheThirdAttempt)
{
    OpenVault(1);
    upgrade::Batch batch = ConvertedBatch(1);
    gvKvdSetFault(m_vault->Db(), Id(0), L"Replace", KVD_E_REPLACEFAILED, 2);
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    // Two faults give two waits. The third attempt succeeds, so no 15000 follows.
    EXPECT_EQ((std::vector<DWORD>{5000, 10000}), m_waits);
    EXPECT_FALSE(batch[0].second.notReplaced);
    EXPECT_EQ(1, m_vault->ReplacedCount(Id(0), 1));
    EXPECT_EQ(3, m_manager->m_replaceCallbacks.size()) << "a callback per attempt, owned by the manager";
}

// Another station holds the turn: this one waits until it is given up; its
// own step shows in the flag and leaves it lowered.
TEST_F(OverwriteStepTest, DividedWorkWaitsForAnotherStationsTurnAndLowersItsFlag)
{
    OpenVault(2);
    // A count above one makes the step use the turn and the flag. The single-station test leaves
    // the count alone and sees no dictionary access.
    m_manager->m_workInstructionFileCount = 2;
    // Five is more than the two waits needed here, so it is the release that ends the waiting and
    // not the limit.
    grArchiveTiming().dwOverwriteFlagWaits = 5;
    auto other = std::make_unique<OverwriteTurn>(m_stations);
    ASSERT_EQ(OverwriteTurn::Take::Taken, other->meTryTake());
    m_vault->SetDictionaryValue(kFlagDictionary, kFlagKey, L"1");
    // The other station ends its step during the second wait.
    grArchiveTiming().fnSleep = [&](DWORD ms) {
        m_waits.push_back(ms);
        // Giving the turn up during the second wait fixes the expected list: two waits of 10000
        // ms, after which the step can take the turn.
        if (m_waits.size() == 2) {
            m_vault->SetDictionaryValue(kFlagDictionary, kFlagKey, L"0");
            other->mvRelease();
        }
    };
    upgrade::Batch batch = ConvertedBatch(2);
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    EXPECT_EQ((std::vector<DWORD>{10000, 10000}), m_waits);
    EXPECT_EQ(L"0", m_vault->DictionaryValue(kFlagDictionary, kFlagKey));
    EXPECT_EQ(1, m_vault->ReplacedCount(Id(0), 1));
    EXPECT_EQ(1, m_vault->ReplacedCount(Id(1), 1));
    // The other station can take the turn again only if the step has released it.
    EXPECT_EQ(OverwriteTurn::Take::Taken, other->meTryTake()) << "the step gave its turn back";
    grArchiveTiming().dwOverwriteFlagWaits = 200;
}

// A flag left raised by a station that died keeps nobody waiting: its turn
// went with its process.
TEST_F(OverwriteStepTest, AFlagWhoseStationIsGoneKeepsNobodyWaiting)
{
    OpenVault(1);
    m_manager->m_workInstructionFileCount = 3;
    // The flag is raised but nobody holds a turn. The step must therefore decide by the turn, and
    // the stale "1" costs no wait and ends as "0".
    m_vault->SetDictionaryValue(kFlagDictionary, kFlagKey, L"1");
    upgrade::Batch batch = ConvertedBatch(1);
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    EXPECT_TRUE(m_waits.empty());
    EXPECT_EQ(1, m_vault->ReplacedCount(Id(0), 1));
    EXPECT_EQ(L"0", m_vault->DictionaryValue(kFlagDictionary, kFlagKey));
}

// A turn held past the wait limit is waited out; the step then goes on.
TEST_F(OverwriteStepTest, ATurnHeldTooLongIsWaitedOut)
{
    OpenVault(1);
    m_manager->m_workInstructionFileCount = 3;
    grArchiveTiming().dwOverwriteFlagWaits = 4;
    // Stays in scope to the end of the test, so the turn is never given up while the step runs and
    // only the wait limit can let it go on.
    OverwriteTurn other(m_stations);
    ASSERT_EQ(OverwriteTurn::Take::Taken, other.meTryTake());
    upgrade::Batch batch = ConvertedBatch(1);
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    // The parentheses matter: they make four elements of 10000, one for each permitted wait, where
    // braces would make a list of the two numbers 4 and 10000.
    EXPECT_EQ(std::vector<DWORD>(4, 10000u), m_waits);
    EXPECT_EQ(1, m_vault->ReplacedCount(Id(0), 1));
    EXPECT_EQ(L"0", m_vault->DictionaryValue(kFlagDictionary, kFlagKey));
    grArchiveTiming().dwOverwriteFlagWaits = 200;
}

TEST_F(OverwriteStepTest, FlagIsLoweredAfterAFailedReplaceToo)
{
    OpenVault(1);
    m_manager->m_workInstructionFileCount = 2;
    upgrade::Batch batch = ConvertedBatch(1);
    // As many faults as there are attempts, so the step reaches its end with a file that was not
    // replaced and must still lower the flag.
    gvKvdSetFault(m_vault->Db(), Id(0), L"Replace", KVD_E_REPLACEFAILED, 5);
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    EXPECT_TRUE(batch[0].second.notReplaced);
    EXPECT_EQ(L"0", m_vault->DictionaryValue(kFlagDictionary, kFlagKey)) << "no station waits on a flag nobody holds";
}

TEST_F(OverwriteStepTest, ReadOnlyFailureMarksTheVersionNotReplaced)
{
    OpenVault(1);
    upgrade::Batch batch = ConvertedBatch(1);
    auto* r = m_manager->mpoFindFile(Id(0));
    // Rules the replace out as a cause, so notReplaced can come only from the attribute change.
    r->versions[0].noArchiveAction = true;                 // nothing to replace
    // The step takes the local path from folderPaths under the record's folder id. Pointing that
    // entry at a missing file makes the attribute change fail.
    r->folderPaths[r->folderId] = L"C:\\no\\such\\file.vtnprt";
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    EXPECT_TRUE(batch[0].second.notReplaced);
    EXPECT_EQ(L"Couldn't change attributes to the file.", batch[0].second.replaceReason);
    // Once as the step's line, once through the vault helper's message.
    EXPECT_EQ(2, MirrorLines(L"ERROR: Couldn't change attributes to the file 'C:\\no\\such\\file.vtnprt'"));
}

}  // namespace
