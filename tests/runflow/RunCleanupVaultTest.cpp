// The clean-up of a run's check-outs against the vault client stand-in.
#include "RunVaultFixture.h"

namespace {

class RunCleanupVaultTest : public RunVaultTest {
protected:
    void SetUp() override
    {
        RunVaultTest::SetUp();
        // Two parts checked out by this run, one level each.
        for (const VaultGenDocument& doc : m_generated.mvDocuments) {
            // Takes the first two documents of type 1 and passes over the rest.
            if (doc.miType != 1 || documents.size() == 2)
                continue;
            documents.push_back(doc);
        }
        ASSERT_EQ(documents.size(), 2u);
        VaultHelper helper(vault.Get(), nullptr, nullptr);
        CUpgradeMgr::Lot lot;
        for (const VaultGenDocument& doc : documents) {
            const long id = static_cast<long>(doc.mlID);
            // A real check-out through the helper, so the vault itself holds the lock that the
            // clean-up has to release.
            ASSERT_TRUE(helper.mbCheckOutFile(id, static_cast<long>(doc.mlFolderID), nullptr, true, nullptr));
            auto* record = new upgrade::ConvFileInfo;
            record->documentId = id;
            // Marks the check-out as this run's own; a successful clean-up is expected to reset
            // it.
            record->checkedOutHere = true;
            record->versions.resize(1);
            manager->m_files[id] = record;
            upgrade::FileVersion v;
            v.folderId = static_cast<std::int32_t>(doc.mlFolderID);
            v.version = 1;
            // Adds a level holding a single file, so the lot ends up with documents[0] on its
            // first level and documents[1] on its second.
            lot.push_back({{id, v}});
        }
        manager->m_lots = {lot};
    }

    // Fetches the file anew on each call, so the answer is the vault's present state and not one
    // remembered from before the clean-up.
    bool mbLocked(const VaultGenDocument& doc)
    {
        ComPtr<IKvdFile5> file = mpoFile(vault.Get(), static_cast<long>(doc.mlID));
        VARIANT_BOOL locked = VARIANT_FALSE;
        file->get_IsLocked(&locked);
        return locked != VARIANT_FALSE;
    }

    void mvFault(const VaultGenDocument& doc, const wchar_t* operation, HRESULT hr)
    {
        // The result code is stored as a signed number: E_FAIL, 0x80004005, becomes -2147467259.
        // An earlier fault with the same key is replaced.
        Db().mlExecute(L"INSERT OR REPLACE INTO Faults(DocumentID, Operation, HResult, Remaining) VALUES(?, ?, ?, ?)",
                       {int64_t{doc.mlID}, std::wstring(operation), int64_t{static_cast<long>(hr)}, int64_t{1}});
    }

    std::vector<VaultGenDocument> documents;
};

TEST_F(RunCleanupVaultTest, UndoesEveryCheckOutOfThisRun)
{
    // Checked beforehand, since an unlocked file afterwards would prove nothing if it had never
    // been locked.
    ASSERT_TRUE(mbLocked(documents[0]));
    EXPECT_TRUE(manager->mbCleanupWithProgress(nullptr));
    EXPECT_EQ(titles, std::vector<std::wstring>{L"Performing Cleanup"});
    EXPECT_FALSE(mbLocked(documents[0]));
    EXPECT_FALSE(mbLocked(documents[1]));
    // The manager's own record has to follow the vault, or the file would still count as checked
    // out by this run.
    EXPECT_FALSE(manager->mpoFindFile(static_cast<std::int32_t>(documents[0].mlID))->checkedOutHere);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RunCleanupVaultTest, StopsAtTheFirstUndoThatFails)
{
    // The fault sits on the first level, so the untouched lock on documents[1] shows that the
    // clean-up ended there instead of going on to the next level.
    mvFault(documents[0], L"UndoCheckOut", E_FAIL);
    EXPECT_FALSE(manager->mbCleanupWithProgress(nullptr));
    EXPECT_TRUE(mbLocked(documents[0]));
    EXPECT_TRUE(mbLocked(documents[1]));  // never reached
    EXPECT_FALSE(boxes.empty());          // without logs the failure is a message box
}

}  // namespace
