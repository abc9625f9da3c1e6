#pragma once
// The replace of one version on the vault's archive server, shared by the
// overwrite step and the archive of shared files: the manager's kept replace
// utility, five attempts with growing waits, a callback per attempt.
#include <string>
#include "ComPtr.h"
#include "KorvidVault.h"
#include "manager/UpgradeMgr.h"

class VaultHelper;

enum class ReplaceOutcome {
    Replaced,
    NoUtility,       // the utility could not be created (reported)
    ComErrorOnLast,  // the fifth attempt raised a COM error (its description logged, reported)
    Failed,          // five attempts without success (nothing reported yet)
};

struct ReplaceAttempts {
    ReplaceOutcome outcome = ReplaceOutcome::Failed;
    HRESULT hrLast = S_OK;
};

// The local path is the record's path for the entry's folder.
ReplaceAttempts gsReplaceVersion(CUpgradeMgr& manager, IKvdUtilityFactory* factory, VaultHelper& helper,
                                 CUpgradeMgr::_CONVFILEINFO& record, CUpgradeMgr::_FILEVERSION& entry);

// Text 346 for the record's path and the version.
std::wstring gsReplaceFailedText(const CUpgradeMgr::_CONVFILEINFO& record, const CUpgradeMgr::_FILEVERSION& entry);
