// Step 4 in the new-version modes through the real Unlatcher and the stand-in vault.
#include "StationFixture.h"

namespace {

class NewVersionStepTest : public StationFixture {
protected:
    // Checks out every document, runs the step over all of them and checks
    // that each was checked in exactly once and the vault agrees.
    void RunAndExpectEachCheckedInOnce(std::optional<DWORD> limit, std::size_t expectedWaits)
    {
        gvSetReuseCount(limit);
        OpenVault(4);
        upgrade::Batch batch;
        for (long id : m_vault->DocumentIds()) {
            Record(id, true);
            batch.push_back(Entry(id));
        }
        ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
        for (long id : m_vault->DocumentIds()) {
            SCOPED_TRACE(id);
            EXPECT_EQ(1, m_vault->Count(L"CheckIn", id));
            EXPECT_EQ(2, m_vault->LatestVersion(id));
            EXPECT_FALSE(m_vault->IsLocked(id));
            EXPECT_EQ(L"Upgraded", m_vault->VersionComment(id, 2));
            auto* r = m_manager->mpoFindFile(id);
            EXPECT_EQ(2, r->checkedInVersion);
            EXPECT_FALSE(r->checkedOutHere);
            EXPECT_EQ(FileStepStatus::None, r->stepStatus);
        }
        EXPECT_EQ(4u, m_manager->m_checkedInRecords.size());
        EXPECT_EQ(std::vector<DWORD>(expectedWaits, 2000u), m_waits);
    }
};

TEST_F(NewVersionStepTest, ReuseLimitTenServesEveryPassWithOneObject) { RunAndExpectEachCheckedInOnce(10u, 0); }

TEST_F(NewVersionStepTest, ReuseLimitOneWaitsBeforeEveryNewObject) { RunAndExpectEachCheckedInOnce(1u, 3); }

TEST_F(NewVersionStepTest, InjectedFailuresAreCheckedInOnceOrReportedOnce)
{
    OpenVault(4);
    long failing = Id(1), recovers = Id(2);
    gvKvdSetFault(m_vault->Db(), failing, L"CheckIn", KVD_E_ARCHIVE, 5);
    gvKvdSetFault(m_vault->Db(), recovers, L"CheckIn", KVD_E_ARCHIVE, 3);
    upgrade::Batch batch;
    for (long id : m_vault->DocumentIds()) {
        Record(id, true);
        batch.push_back(Entry(id));
    }
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch)) << "a file's failure does not fail the pass";

    auto* bad = m_manager->mpoFindFile(failing);
    EXPECT_TRUE(bad->unlockFailed);
    EXPECT_FALSE(bad->checkedOutHere) << "Unlatcher undid the check-out";
    EXPECT_EQ(5, m_vault->Count(L"CheckIn", failing)) << "five attempts in its own pass, none later";
    EXPECT_EQ(1, m_vault->LatestVersion(failing));
    EXPECT_FALSE(m_vault->IsLocked(failing));
    EXPECT_EQ(1, MirrorLines(L"ERROR: Failed to check in file '" + bad->name + L"'. File is not converted."));
    EXPECT_TRUE(m_manager->m_errorsOccurred);

    EXPECT_EQ(4, m_vault->Count(L"CheckIn", recovers));
    EXPECT_EQ(2, m_vault->LatestVersion(recovers));
    for (long id : {Id(0), Id(3)})
        EXPECT_EQ(1, m_vault->Count(L"CheckIn", id));
    // The checked-in list holds exactly the files that have a new version.
    std::vector<std::int32_t> listed;
    for (auto* r : m_manager->m_checkedInRecords)
        listed.push_back(r->documentId);
    EXPECT_EQ((std::vector<std::int32_t>{Id(0), recovers, Id(3)}), listed);
    // The log names exactly the files the vault did not take a version of.
    for (long id : m_vault->DocumentIds()) {
        auto* r = m_manager->mpoFindFile(id);
        int lines = MirrorLines(L"Failed to check in file '" + r->name + L"'");
        EXPECT_EQ(m_vault->LatestVersion(id) == 1 ? 1 : 0, lines) << r->name;
    }
}

TEST_F(NewVersionStepTest, ReuseLimitOneReallyWaitsAndWorksWithAFreshServer)
{
    gvSetReuseCount(1u);
    grArchiveTiming().fnSleep = nullptr;  // the real two seconds, long enough for the idle server to end
    OpenVault(2);
    upgrade::Batch batch;
    for (long id : m_vault->DocumentIds()) {
        Record(id, true);
        batch.push_back(Entry(id));
    }
    ULONGLONG start = ::GetTickCount64();
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    EXPECT_GE(::GetTickCount64() - start, 2000u);
    for (long id : m_vault->DocumentIds())
        EXPECT_EQ(2, m_vault->LatestVersion(id));
}

TEST_F(NewVersionStepTest, NoArchiveVersionIsUndoneUnlessNothingIsLocal)
{
    OpenVault(2);
    // Both versions need no archive action; the first has a local version
    // (from its check-out), the vault knows none for the second.
    auto* local = Record(Id(0), true);
    local->versions.back().noArchiveAction = true;
    auto* unset = Record(Id(1), true);
    unset->versions.back().noArchiveAction = true;
    m_vault->Db().mlExecute(L"DELETE FROM LocalCopies WHERE DocumentID = ?", {int64_t{Id(1)}});
    upgrade::Batch batch{Entry(Id(0)), Entry(Id(1))};
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    EXPECT_EQ(1, m_vault->Count(L"UndoCheckOut", Id(0)));
    EXPECT_EQ(0, m_vault->Count(L"CheckIn", Id(0)));
    EXPECT_EQ(1, m_vault->LatestVersion(Id(0)));
    EXPECT_FALSE(m_manager->m_errorsOccurred) << "an undo of a version that needed no archive action is no error";
    EXPECT_EQ(1, m_vault->Count(L"CheckIn", Id(1))) << "local version unset: checked in, not undone";
}

TEST_F(NewVersionStepTest, AbortedFilesCheckedOutHereAreUndoneNotCheckedIn)
{
    OpenVault(3);
    upgrade::Batch batch;
    for (long id : m_vault->DocumentIds()) {
        Record(id, true);
        batch.push_back(Entry(id));
    }
    // A conversion failed: the file and the assembly that uses it are aborted.
    for (long id : {Id(0), Id(2)})
        m_manager->mpoFindFile(id)->aborted = true;
    ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    for (long id : {Id(0), Id(2)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(FileStepStatus::SkippedAborted, m_manager->mpoFindFile(id)->stepStatus);
        EXPECT_FALSE(m_manager->mpoFindFile(id)->checkedOutHere);
        EXPECT_FALSE(m_vault->IsLocked(id)) << "check-out undone, not left behind";
        EXPECT_EQ(1, m_vault->Count(L"UndoCheckOut", id));
        EXPECT_EQ(0, m_vault->Count(L"CheckIn", id));
        EXPECT_EQ(1, m_vault->LatestVersion(id));
    }
    EXPECT_EQ(2, m_vault->LatestVersion(Id(1)));
    ASSERT_EQ(1u, m_manager->m_checkedInRecords.size());
    EXPECT_EQ(Id(1), m_manager->m_checkedInRecords[0]->documentId);
}

// A pass without a usable server object (the manager believes one alive but
// holds none, as after the server process ended) gives the object up and
// runs again on a new one: every file is checked in once.
TEST_F(NewVersionStepTest, LostServerObjectIsReplacedAndEveryFileCheckedInOnce)
{
    OpenVault(3);
    upgrade::Batch batch;
    for (long id : m_vault->DocumentIds()) {
        Record(id, true);
        batch.push_back(Entry(id));
    }
    m_manager->m_batchCheckInUses = 1;
    EXPECT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch));
    for (long id : m_vault->DocumentIds()) {
        SCOPED_TRACE(id);
        auto* r = m_manager->mpoFindFile(id);
        EXPECT_EQ(FileStepStatus::None, r->stepStatus);
        EXPECT_FALSE(r->checkedOutHere);
        EXPECT_FALSE(r->unlockFailed);
        EXPECT_EQ(1, m_vault->Count(L"CheckIn", id));
        EXPECT_EQ(2, m_vault->LatestVersion(id));
    }
    EXPECT_EQ(3u, m_manager->m_checkedInRecords.size());
}

TEST_F(NewVersionStepTest, FailedCommitAbandonsTheBatchAndUndoesItsCheckOuts)
{
    OpenVault(3);
    upgrade::Batch batch;
    for (long id : m_vault->DocumentIds()) {
        Record(id, true);
        batch.push_back(Entry(id));
    }
    m_wizard.m_vaultName = L"NoSuchVaultAnywhere";  // Unlatcher cannot log in
    EXPECT_FALSE(m_manager->mbRunArchiveStep(nullptr, batch));
    EXPECT_EQ(1, MirrorLines(L"Batch check in failed. Reason:"));
    for (long id : m_vault->DocumentIds()) {
        SCOPED_TRACE(id);
        auto* r = m_manager->mpoFindFile(id);
        EXPECT_EQ(FileStepStatus::ArchiveAbandoned, r->stepStatus);
        EXPECT_FALSE(r->unlockFailed) << "no result was read";
        EXPECT_FALSE(m_vault->IsLocked(id));
        EXPECT_EQ(1, m_vault->LatestVersion(id));
    }
    EXPECT_EQ(0, m_vault->Count(L"CheckIn"));
    EXPECT_TRUE(m_manager->m_checkedInRecords.empty());
}

}  // namespace
