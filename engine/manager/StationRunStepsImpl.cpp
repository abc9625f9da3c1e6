// The real pieces of a station's run behind the batch loop: the wizard's vault
// through VaultHelper, the manager's conversion, archive and revision steps,
// the progress pipe, the work instruction file and the summary.
#include "manager/StationRunStepsImpl.h"
#include "ComError.h"
#include "KorvidVault.h"
#include "manager/UpgradeMgr.h"
#include "run/ProgressPipeServer.h"
#include "run/ProgressSnapshot.h"
#include "state/WizardState.h"
#include "vault/VaultHelper.h"
#include "wif/WorkInstructionFile.h"

namespace {

class StationRunStepsImpl : public StationRunSteps {
public:
    explicit StationRunStepsImpl(CUpgradeMgr& manager) : m_manager(manager) {}

    void mvPrepareContext(FileStepContext& context) override { context.vaultHelper = mpoMakeHelper(); }

    bool mbClearLocalCache(ProgressReporter*) override
    {
        std::shared_ptr<VaultHelper> helper = mpoMakeHelper();
        return helper && helper->mbClearLocalCache();
    }

    bool mbCheckOutFile(FileStepContext& context, std::int32_t documentId, std::int32_t folderId) override
    {
        return context.vaultHelper &&
               context.vaultHelper->mbCheckOutFile(documentId, folderId, nullptr, true, nullptr);
    }

    bool mbClearLocalCacheForFile(FileStepContext& context, const std::wstring& path) override
    {
        return context.vaultHelper && context.vaultHelper->mbClearLocalCacheForFile(path);
    }

    bool mbGetFileCopy(FileStepContext& context, std::int32_t documentId, std::int32_t folderId,
                       std::int32_t version) override
    {
        return context.vaultHelper && context.vaultHelper->mbGetFileCopy(documentId, folderId, nullptr, version);
    }

    bool mbAbortAncestors(upgrade::ConvFileInfo* record) override { return m_manager.mvAbortAncestors(record); }

    bool mbConvertFileVersion(bool& abandon, BatchEntry& entry, upgrade::FileVersion& version,
                              FileStepContext& context) override
    {
        return m_manager.mbConvertFileVersion(abandon, entry, version, context);
    }

    bool mbRunArchiveStep(ProgressReporter* reporter, upgrade::Batch& batch) override
    {
        return m_manager.mbRunArchiveStep(reporter, batch);
    }

    bool mbIncreaseRevisionsStep(ProgressReporter* reporter) override
    {
        return m_manager.mbIncreaseRevisionsStep(reporter);
    }

    bool mbMoveRevisionTags(ProgressReporter* reporter) override { return m_manager.mbMoveRevisionTags(reporter); }

    // The server is started once per manager and serves until the manager goes.
    bool mbStartProgressPipe(const std::wstring& pipeName) override
    {
        if (m_manager.m_pipeServer)
            return true;
        m_manager.m_pipeServer = std::make_shared<ProgressPipeServer>();
        return m_manager.m_pipeServer->mbStart(pipeName, &gvGetProgressSnapshot);
    }

    bool mbSaveProgress(const std::wstring& workInstructionPath) override
    {
        WorkInstructionFile file(&m_manager, workInstructionPath);
        return file.mbSave(m_manager.m_internalBatches);
    }

    bool mbForgetRememberedPath() override { return WorkInstructionFile::mbForgetRememberedPath(); }

    void mvSetExitCode(const std::wstring& workInstructionPath, WorkInstructionExitCode code) override
    {
        WorkInstructionFile::mvSetExitCode(workInstructionPath, static_cast<int>(code));
    }

    void mvWriteSummary() override { m_manager.mvWriteSummary(); }

private:
    // Over the wizard's vault and the run's two logs; null when the vault
    // cannot be reached.
    std::shared_ptr<VaultHelper> mpoMakeHelper()
    {
        const UpgradeWizardState* wizard = gpoGetWizard();
        if (!wizard || !wizard->m_vault)
            return nullptr;
        try {
            return std::make_shared<VaultHelper>(wizard->m_vault.Get(), m_manager.m_mainLog.get(),
                                                 m_manager.m_errorsLog.get());
        } catch (const ComError&) {
            return nullptr;
        }
    }

    CUpgradeMgr& m_manager;
};

}  // namespace

std::unique_ptr<StationRunSteps> gpoCreateStationRunSteps(CUpgradeMgr& manager)
{
    return std::make_unique<StationRunStepsImpl>(manager);
}
