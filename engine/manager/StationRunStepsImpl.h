#pragma once
// The real pieces behind the batch loop. StationVaultSteps does the vault
// operations (through VaultHelper over the wizard's vault and the run's two
// logs), the progress pipe and the work instruction file; the manager's own
// steps (conversion, archive, revisions, abort, summary) are left to the class
// that gpoCreateStationRunSteps makes, which calls the manager's operations, so
// a program that uses it also links those.
// The run installs them: manager.mvSetRunSteps(gpoCreateStationRunSteps(manager)).
#include <memory>
#include "manager/StationRunSteps.h"

class CUpgradeMgr;

class StationVaultSteps : public StationRunSteps {
public:
    explicit StationVaultSteps(CUpgradeMgr& manager) : m_manager(manager) {}

    void mvPrepareContext(FileStepContext& context) override;
    bool mbClearLocalCache(ProgressReporter* reporter) override;
    bool mbCheckOutFile(FileStepContext& context, std::int32_t documentId, std::int32_t folderId) override;
    bool mbClearLocalCacheForFile(FileStepContext& context, const std::wstring& path) override;
    bool mbGetFileCopy(FileStepContext& context, std::int32_t documentId, std::int32_t folderId,
                       std::int32_t version) override;
    // Started once per manager; it serves until the manager is destroyed.
    bool mbStartProgressPipe(const std::wstring& pipeName) override;
    bool mbSaveProgress(const std::wstring& workInstructionPath) override;
    bool mbForgetRememberedPath() override;
    void mvSetExitCode(const std::wstring& workInstructionPath, WorkInstructionExitCode code) override;

protected:
    // Null when the wizard holds no vault or the helper cannot be built.
    std::shared_ptr<VaultHelper> mpoMakeHelper();

    CUpgradeMgr& m_manager;
};

std::unique_ptr<StationRunSteps> gpoCreateStationRunSteps(CUpgradeMgr& manager);
