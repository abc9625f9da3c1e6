// Step 5: revision increment (mode 2) and revision tag moves (mode 1) through
// the older object (vault API below 9) or the utility of kind 18.
#include "StationFixture.h"

namespace {

class RevisionStepTest : public StationFixture {
protected:
    // Checks the first documents in through the real step; the last one's
    // version needs no archive action (so it is undone, never listed) unless
    // a record is marked by hand afterwards.
    void CheckInAll(std::size_t count)
    {
        upgrade::Batch batch;
        for (std::size_t i = 0; i < count; ++i) {
            Record(Id(i), true);
            batch.push_back(Entry(Id(i)));
        }
        ASSERT_TRUE(m_manager->mbRunArchiveStep(nullptr, batch)) << std::string(m_mirror.begin(), m_mirror.end());
        ASSERT_EQ(count, m_manager->m_checkedInRecords.size());
    }
    long TagVersion(long id, const std::wstring& tag)
    {
        return static_cast<long>(giKvdInt(m_vault->Db().mvScalar(
            L"SELECT Version FROM RevisionTags WHERE DocumentID = ? AND Tag = ?", {int64_t{id}, tag})));
    }
    // Folder ids of the journal's tag updates of a document (0: older object).
    std::vector<long> TagUpdateFolders(long id)
    {
        std::vector<long> folders;
        for (const auto& e : gvKvdReadJournal(m_vault->Db(), L"UpdateRevisionTags"))
            if (e.mlDocumentID == id)
                folders.push_back(static_cast<long>(e.mlFolderID));
        return folders;
    }
};

TEST_F(RevisionStepTest, IncreaseGivesEveryCheckedInFileANewRevision)
{
    OpenVault(3);
    m_manager->m_upgradeMode = UpgradeMode::NewVersionIncrementRevision;
    CheckInAll(3);
    // The third was checked in as a version that needed no archive action.
    m_manager->mpoFindFile(Id(2))->versions.back().noArchiveAction = true;
    gvKvdSetFault(m_vault->Db(), Id(1), L"IncreaseRevision", KVD_E_LOCKEDBYOTHER, 1);
    const std::wstring before = m_vault->Revision(Id(0));

    EXPECT_TRUE(m_manager->mbIncreaseRevisionsStep(nullptr));
    EXPECT_NE(before, m_vault->Revision(Id(0)));
    EXPECT_EQ(2, TagVersion(Id(0), m_vault->Revision(Id(0))));
    EXPECT_EQ(before, m_vault->Revision(Id(1))) << "the injected failure";
    EXPECT_EQ(L"", m_vault->Revision(Id(2))) << "not included";
    // Two lines for the failed document: what failed, and the vault's reason.
    auto* failed = m_manager->mpoFindFile(Id(1));
    EXPECT_EQ(1, MirrorLines(L"ERROR: Failed to increase revision for the file '" + failed->name + L"'. Reason:"));
    EXPECT_EQ(1, MirrorLines(gsKvdErrorText(KVD_E_LOCKEDBYOTHER)));
}

TEST_F(RevisionStepTest, IncreaseWithNothingCheckedInTouchesNoVault)
{
    OpenVault(1);
    EXPECT_TRUE(m_manager->mbIncreaseRevisionsStep(nullptr));
    EXPECT_EQ(0, m_vault->Count(L"IncreaseRevision"));
}

TEST_F(RevisionStepTest, TagsMoveThroughTheUtilityOnApiNine)
{
    OpenVault(2, 9);
    m_manager->m_upgradeMode = UpgradeMode::NewVersionMoveRevision;
    for (long id : {Id(0), Id(1)})
        ASSERT_EQ(S_OK, m_vault->Store().mhIncreaseRevision(id, L"before"));
    CheckInAll(2);
    m_manager->mpoFindFile(Id(1))->versions.back().noArchiveAction = true;
    EXPECT_TRUE(m_manager->mbMoveRevisionTags(nullptr));
    EXPECT_EQ(2, TagVersion(Id(0), L"A")) << "the tag moved to the new version";
    EXPECT_EQ(1, TagVersion(Id(1), L"A")) << "excluded: its tag stays";
    EXPECT_EQ(std::vector<long>{m_vault->HomeFolder(Id(0))}, TagUpdateFolders(Id(0))) << "the utility's records";
    EXPECT_TRUE(TagUpdateFolders(Id(1)).empty());
}

TEST_F(RevisionStepTest, TagsMoveThroughTheOlderObjectOnApiEight)
{
    OpenVault(2, 8);
    m_manager->m_upgradeMode = UpgradeMode::NewVersionMoveRevision;
    for (long id : {Id(0), Id(1)})
        ASSERT_EQ(S_OK, m_vault->Store().mhIncreaseRevision(id, L"before"));
    CheckInAll(2);
    EXPECT_TRUE(m_manager->mbMoveRevisionTags(nullptr));
    for (long id : {Id(0), Id(1)}) {
        EXPECT_EQ(2, TagVersion(id, L"A"));
        EXPECT_EQ(std::vector<long>{0}, TagUpdateFolders(id)) << "the older object names no folder";
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(RevisionStepTest, FailedTagUpdateIsLoggedWithItsCode)
{
    OpenVault(1, 9);
    m_manager->m_upgradeMode = UpgradeMode::NewVersionMoveRevision;
    CheckInAll(1);
    gvKvdSetFault(m_vault->Db(), Id(0), L"UpdateRevisionTags", KVD_E_DATABASE, 1);
    EXPECT_FALSE(m_manager->mbMoveRevisionTags(nullptr));
    EXPECT_EQ(1, MirrorLines(L"ERROR: Failed to update revision tags. Error code: 0x080040230"));
}

TEST_F(RevisionStepTest, WithoutAWizardVaultTheOlderObjectCannotStart)
{
    OpenVault(1, 9);
    CheckInAll(1);
    m_wizard.m_vault = nullptr;
    EXPECT_FALSE(m_manager->mbMoveRevisionTags(nullptr));
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(0u, m_boxes[0].find(L"Failed to initialize revision manager API extensions.")) << m_boxes[0];
}

}  // namespace
