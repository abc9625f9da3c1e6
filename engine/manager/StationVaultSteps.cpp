/*
 * Carries out the vault, progress pipe and work instruction steps of a station's run on the state
 * held by the manager and the wizard. mvPrepareContext puts a vault helper into a step's context,
 * and the per-file operations then work through that helper, so the context has to be prepared
 * before them. Failures come back as false or a null helper.
 */
#include "manager/StationRunStepsImpl.h"
#include "ComError.h"
#include "KorvidVault.h"
#include "manager/UpgradeMgr.h"
#include "progress/ProgressPipeServer.h"
#include "progress/ProgressReporter.h"
#include "progress/ProgressSnapshot.h"
#include "state/WizardState.h"
#include "vault/VaultHelper.h"
#include "wif/WorkInstructionFile.h"

std::shared_ptr<VaultHelper> StationVaultSteps::mpoMakeHelper()
{
    const UpgradeWizardState* wizard = gpoGetWizard();
    if (!wizard || !wizard->m_vault)
        return nullptr;
    try {
        // The helper gets plain pointers to logs the manager owns; either one is null while the
        // manager holds no such log.
        return std::make_shared<VaultHelper>(wizard->m_vault.Get(), m_manager.m_mainLog.get(),
                                             m_manager.m_errorsLog.get());
    } catch (const ComError&) {
        return nullptr;
    }
}

void StationVaultSteps::mvPrepareContext(FileStepContext& context)
{
    // A null helper is stored as it is; the per-file operations test it and return false.
    context.vaultHelper = mpoMakeHelper();
}

bool StationVaultSteps::mbClearLocalCache(ProgressReporter*)
{
    // This step receives no context, so it builds a helper just for the one call.
    std::shared_ptr<VaultHelper> helper = mpoMakeHelper();
    return helper && helper->mbClearLocalCache();
}

namespace {

// The progress dialog owns what the vault shows for a step.
HWND ghStepParent(const FileStepContext& context)
{
    return context.reporter ? context.reporter->mhGetDialogWindow() : nullptr;
}

}  // namespace

bool StationVaultSteps::mbCheckOutFile(FileStepContext& context, std::int32_t documentId, std::int32_t folderId)
{
    return context.vaultHelper &&
           context.vaultHelper->mbCheckOutFile(documentId, folderId, ghStepParent(context), true, nullptr);
}

bool StationVaultSteps::mbClearLocalCacheForFile(FileStepContext& context, const std::wstring& path)
{
    return context.vaultHelper && context.vaultHelper->mbClearLocalCacheForFile(path);
}

bool StationVaultSteps::mbGetFileCopy(FileStepContext& context, std::int32_t documentId, std::int32_t folderId,
                                      std::int32_t version)
{
    return context.vaultHelper && context.vaultHelper->mbGetFileCopy(documentId, folderId, ghStepParent(context), version);
}

bool StationVaultSteps::mbStartProgressPipe(const std::wstring& pipeName)
{
    // A server the manager already holds is kept, and the name passed with the later call is
    // ignored.
    if (m_manager.m_pipeServer)
        return true;
    m_manager.m_pipeServer = std::make_shared<ProgressPipeServer>();
    return m_manager.m_pipeServer->mbStart(pipeName, &gvGetProgressSnapshot);
}

bool StationVaultSteps::mbSaveProgress(const std::wstring& workInstructionPath)
{
    WorkInstructionFile file(&m_manager, workInstructionPath);
    return file.mbSave(m_manager.m_internalBatches);
}

bool StationVaultSteps::mbForgetRememberedPath()
{
    return WorkInstructionFile::mbForgetRememberedPath();
}

void StationVaultSteps::mvSetExitCode(const std::wstring& workInstructionPath, WorkInstructionExitCode code)
{
    // The enumerator's number is what gets passed on, for example 2 for AbortedByUser.
    WorkInstructionFile::mvSetExitCode(workInstructionPath, static_cast<int>(code));
}
