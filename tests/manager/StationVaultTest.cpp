// The batch loop's check-out and get step against the vault client stand-in
// (its COM server over a SQLite vault), with the conversion and archive steps
// left out.
#include "LoopFixture.h"
#include "KvdSettings.h"
#include "KvdStore.h"
#include "KorvidVault.h"
#include "TestFiles.h"
#include "VaultGenerator.h"
#include "manager/StationRunStepsImpl.h"
#include "vault/VaultHelper.h"

namespace {

// The real vault-side pieces; the conversion records which documents reached it.
class VaultSideSteps : public StationVaultSteps {
public:
    using StationVaultSteps::StationVaultSteps;
    // Marks just the record it is given, which is how the tests see that the loop gave a file up.
    bool mbAbortAncestors(upgrade::ConvFileInfo* record) override { record->aborted = true; return true; }
    bool mbConvertFileVersion(bool&, BatchEntry& entry, upgrade::FileVersion&, FileStepContext&) override
    {
        // The first half of a batch entry is the document id, so the list shows which documents
        // reached conversion and in what order.
        converted.push_back(entry.first);
        return true;
    }
    // The steps from here on succeed without doing anything, so the files stay as check-out and
    // get left them.
    bool mbRunArchiveStep(ProgressReporter*, upgrade::Batch&) override { return true; }
    bool mbIncreaseRevisionsStep(ProgressReporter*) override { return true; }
    bool mbMoveRevisionTags(ProgressReporter*) override { return true; }
    void mvWriteSummary() override {}
    bool mbSaveProgress(const std::wstring&) override { return true; }
    void mvSetExitCode(const std::wstring&, WorkInstructionExitCode) override {}

    std::vector<std::int32_t> converted;
};

// Gives each test a fresh vault with four generated documents, a login, and one internal batch
// holding version 1 of each document. The records use the vault's document ids, and the batch is
// filled in document order, so miId(i) and entry i of the batch mean the same document.
class StationVaultTest : public LoopTest {
protected:
    void SetUp() override
    {
        LoopTest::SetUp();
        // The hooks take the place of real waiting and of message boxes, which are answered with
        // OK. They are static and would outlast the test, so TearDown clears them.
        VaultHelper::mvSetSleepHook([](DWORD) {});
        VaultHelper::mvSetMessageBoxHook([](HWND, const std::wstring&, UINT) { return IDOK; });
        vaultFolder = folder + L"\\vault";
        KvdCreateOptions create;
        // The process id keeps test processes running side by side apart, and the tick count
        // separates tests within one process. The tick part repeats after 100000 ms.
        create.msVaultName = L"TrvManager" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                             std::to_wstring(::GetTickCount64() % 100000);
        create.msDataFolder = vaultFolder + L"\\data";
        create.msLocalViewFolder = vaultFolder + L"\\view";
        create.msLogin = L"station";
        create.msFullName = L"Station User";
        view = gvCreateVault(create);
        documents = gvGenerateVault(view, goPlainPartsOptions(4)).mvDocuments;
        // The store lets the tests look at the vault's own state without going through the
        // manager; the database is where they set faults and read the journal.
        store = std::make_unique<KvdStore>(view, create.msLogin, gsKvdComputerName());
        database = std::make_unique<KvdDatabase>(view.msDatabaseConnection);

        VaultHelper login;
        ASSERT_TRUE(login.mbLoginToVault(nullptr, view.msVaultName));
        wizard.m_vault = login.mpoGetVault();

        auto owned = std::make_unique<VaultSideSteps>(manager);
        // A plain pointer is kept because ownership moves to the manager on the next line. It is
        // valid until TearDown resets the manager's steps.
        vaultSteps = owned.get();
        manager.mvSetRunSteps(std::move(owned));
        upgrade::Batch batch;
        for (const VaultGenDocument& d : documents) {
            const std::int32_t id = static_cast<std::int32_t>(d.mlID);
            auto* r = mpoAddRecord(id, d.msName);
            r->folderId = static_cast<std::int32_t>(d.mlFolderID);
            // Paths that came with the new record are dropped, so that msGetPath names the place
            // in the local view where the vault puts this document.
            r->folderPaths.clear();
            r->folderPaths[r->folderId] = store->msFileLocalPath(d.mlID, d.mlFolderID);
            upgrade::FileVersion v;
            v.folderId = r->folderId;
            v.version = 1;
            batch.push_back({id, v});
        }
        manager.m_internalBatches.push_back(batch);
    }

    void TearDown() override
    {
        // The order matters: the steps go while the vault is still there, then the wizard's
        // reference, then the store and the database, and only after that are the vault and its
        // files removed.
        manager.m_runSteps.reset();
        wizard.m_vault = nullptr;
        store.reset();
        database.reset();
        gvDeleteVaultView(view.msVaultName);
        gvRemoveTree(vaultFolder);
        VaultHelper::mvSetSleepHook(nullptr);
        VaultHelper::mvSetMessageBoxHook(nullptr);
        LoopTest::TearDown();
    }

    std::int32_t miId(std::size_t i) const { return static_cast<std::int32_t>(documents[i].mlID); }
    // A document that the store does not find counts as not locked.
    bool mbIsLocked(std::int32_t id) const { auto f = store->moGetFile(id); return f && f->mbLocked; }
    static bool mbExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    // As a member, it keeps COM initialized from before SetUp until after TearDown, so the vault
    // is released while COM is still running.
    ComInit com{COINIT_APARTMENTTHREADED};
    std::wstring vaultFolder;
    KvdViewSettings view;
    std::vector<VaultGenDocument> documents;
    std::unique_ptr<KvdStore> store;
    std::unique_ptr<KvdDatabase> database;
    VaultSideSteps* vaultSteps = nullptr;
};

}  // namespace

TEST_F(StationVaultTest, NewVersionsCheckOutEveryFileAndAbortTheOneThatFails)
{
    // The fault hits the second document alone, so the other three must still be checked out and
    // the run as a whole must succeed.
    gvKvdSetFault(*database, miId(1), L"LockFile", E_FAIL, -1);
    ASSERT_TRUE(manager.mbProcessBatches(&reporter));

    for (std::size_t i : {0u, 2u, 3u}) {
        EXPECT_TRUE(mbIsLocked(miId(i))) << i;
        EXPECT_TRUE(manager.mpoFindFile(miId(i))->checkedOutHere);
    }
    auto* failed = manager.mpoFindFile(miId(1));
    EXPECT_FALSE(mbIsLocked(miId(1)));
    EXPECT_TRUE(failed->aborted);
    EXPECT_EQ(failed->stepStatus, FileStepStatus::SkippedAborted);
    // The reason is kept in the batch entry, not in the file's record.
    EXPECT_EQ(manager.m_internalBatches[0][1].second.checkOutReason, L"Failed to check-out file.");
    EXPECT_EQ(vaultSteps->converted, (std::vector<std::int32_t>{miId(0), miId(2), miId(3)}));
    EXPECT_FALSE(gvKvdReadJournal(*database, L"ClearLocalCache").empty());
}

// Overwriting: every file gets a fresh copy; a failed get leaves no stale copy
// behind and the file is neither converted nor overwritten.
TEST_F(StationVaultTest, OverwriteGetsFreshCopiesAndStopsTheFileWhoseGetFails)
{
    mvSetMode(UpgradeMode::OverwriteAllVersions);
    const std::wstring stalePath = manager.mpoFindFile(miId(2))->msGetPath(manager.mpoFindFile(miId(2))->folderId);
    ASSERT_FALSE(stalePath.empty());
    {
        FileStepContext context;
        vaultSteps->mvPrepareContext(context);
        // Fetches a copy while the vault still works, so that the loop later meets an older local
        // file.
        ASSERT_TRUE(vaultSteps->mbGetFileCopy(context, miId(2), manager.mpoFindFile(miId(2))->folderId, 1));
    }
    ASSERT_TRUE(mbExists(stalePath));  // an older local copy
    // Set only now, because the get above would otherwise fail too and leave no older copy to be
    // removed.
    gvKvdSetFault(*database, miId(2), L"GetFileCopy", E_FAIL, -1);

    ASSERT_TRUE(manager.mbProcessBatches(&reporter));
    for (std::size_t i : {0u, 1u, 3u}) {
        auto* r = manager.mpoFindFile(miId(i));
        EXPECT_TRUE(mbExists(r->msGetPath(r->folderId))) << i;
        // A successful file ends up unlocked here, unlike in the new-versions test: it was fetched
        // but is not held by a check-out.
        EXPECT_FALSE(mbIsLocked(miId(i)));
    }
    EXPECT_FALSE(mbExists(stalePath));
    EXPECT_TRUE(manager.mpoFindFile(miId(2))->aborted);
    EXPECT_EQ(vaultSteps->converted, (std::vector<std::int32_t>{miId(0), miId(1), miId(3)}));
    // A failed get is recorded in checkOutReason too, so the text is what tells it from a failed
    // check-out.
    EXPECT_EQ(manager.m_internalBatches[0][2].second.checkOutReason,
              L"Failed to Get the latest version of file to work with.");
}
