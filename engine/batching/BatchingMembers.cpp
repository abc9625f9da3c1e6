// The manager's batching members over the real pieces: its debug log, the
// vault's where-used query and root folder, the wizard's search file type,
// the tool's registry key and message boxes.
#include "KorvidVault.h"
#include "Bstr.h"
#include "batching/Batching.h"
#include "batching/BatchingText.h"
#include "batching/LevelBuilder.h"
#include "state/WizardState.h"
#include "vault/VaultHelper.h"
#include "util/TranslatedFormat.h"

namespace {

// Holds nothing but a reference to the manager, so each member below builds one on the stack for a
// single call; the manager must outlive it.
class ManagerBatchingHost : public BatchingHost {
public:
    explicit ManagerBatchingHost(CUpgradeMgr& manager) : m_manager(manager) {}

    void mvDebug(const std::wstring& text, bool stamp) override { m_manager.m_debugLog.mvWrite(text, stamp); }

    bool mbDebugWanted() override
    {
        const DebugLog& log = m_manager.m_debugLog;
        // A buffered log takes texts even before it has a path.
        return log.m_buffered || !log.m_path.empty();
    }

    void mvEndDebugBuffer() override
    {
        DebugLog& log = m_manager.m_debugLog;
        if (!log.m_buffered)
            return;
        // The flag is cleared and the buffer swapped out before writing, so mvWrite finds the log
        // unbuffered and gets a text that is no longer the log's own buffer.
        log.m_buffered = false;
        std::wstring buffer;
        buffer.swap(log.m_buffer);
        log.mvWrite(buffer, false);
        log.mvWrite(L"\nLog End", true);
    }

    void mvQueryWhereUsed(std::int32_t documentId) override { m_manager.mvQueryWhereUsed(documentId); }

    std::wstring msGetSearchFileType() override
    {
        const UpgradeWizardState* wizard = gpoGetWizard();
        // Without a wizard the pattern is empty, which LevelBuilder takes as no restriction by
        // file type.
        return wizard ? wizard->m_searchCriteria.fileNamePattern : std::wstring();
    }

    bool mbReadFreeDiskSpace(std::uint64_t& freeBytes) override
    {
        const UpgradeWizardState* wizard = gpoGetWizard();
        IKvdVault* vault = wizard ? wizard->m_vault.Get() : nullptr;
        Bstr root;
        // A missing wizard or vault becomes E_POINTER, so it is reported through the same message
        // as a failed call.
        const HRESULT hr = vault ? vault->get_RootFolderPath(root.Put()) : E_POINTER;
        if (FAILED(hr)) {
            giBatchingMessageBox(gsGetVaultErrorText(vault, hr), MB_OK | MB_ICONSTOP);
            return false;
        }
        ULARGE_INTEGER available{}, total{};
        // The first figure is what the calling user may still use, which a disk quota can make
        // smaller than the free space of the drive.
        if (!::GetDiskFreeSpaceExW(root.CStr(), &available, &total, nullptr)) {
            // Read before anything else runs, because forming the message could change the
            // thread's last error.
            const DWORD error = ::GetLastError();
            giBatchingMessageBox(
                gsFormat(gsTranslatedFormat(105, L"GetDiskFreeSpaceEx() failed. GetLastError() returned %d.").c_str(),
                              static_cast<int>(error)),
                MB_OK | MB_ICONSTOP);
            return false;
        }
        // Assigned only on success; after a failure the caller's former value stands.
        freeBytes = available.QuadPart;
        return true;
    }

    bool mbGetToolDWORD(const wchar_t* valueName, std::uint32_t& value) override
    {
        return m_manager.mbGetToolDWORD(valueName, value);
    }

    int miMessageBox(const std::wstring& text, UINT type) override { return giBatchingMessageBox(text, type); }

private:
    CUpgradeMgr& m_manager;
};

}  // namespace

bool CUpgradeMgr::mbCalcBatches()
{
    ManagerBatchingHost host(*this);
    return gbCalcBatches(*this, host);
}

bool CUpgradeMgr::mbCalcInternalBatches(Lot& lot)
{
    ManagerBatchingHost host(*this);
    return gbCalcInternalBatches(*this, host, lot);
}

bool CUpgradeMgr::mbPrepareAgentBatches()
{
    ManagerBatchingHost host(*this);
    const UpgradeWizardState* wizard = gpoGetWizard();
    // The path is empty when there is no wizard.
    return gbPrepareAgentBatches(*this, host, wizard ? wizard->m_workInstructionPath : std::wstring());
}

bool CUpgradeMgr::mbReadFreeDiskSpace()
{
    ManagerBatchingHost host(*this);
    // Writes straight into m_freeDiskBytes, which keeps its old value when the reading fails.
    return host.mbReadFreeDiskSpace(m_freeDiskBytes);
}

void CUpgradeMgr::mvBuildLevels(std::int32_t mainDocumentId, std::uint32_t& batchNumber, Lot& levels)
{
    ManagerBatchingHost host(*this);
    // The builder lives for this one call, so its record of finished walks does not carry over to
    // the next main file; what lasts is in the records' placements, the lot and the batch number.
    LevelBuilder(*this, host).mvBuildLevels(mainDocumentId, batchNumber, levels);
}

void CUpgradeMgr::mvPlaceMissedFiles(std::uint32_t& batchNumber, Lot& levels)
{
    ManagerBatchingHost host(*this);
    LevelBuilder(*this, host).mvPlaceMissedFiles(batchNumber, levels);
}
