/*
 * Keeps the settings and per-document records of an upgrade run and tears them down at its end.
 * Setters only store values for later steps, while a few queries also consult the wizard's state.
 * Records are raw pointers reached through the search results and the files map, so deletion
 * depends on which container owns them. The reason setters at the end combine a file version with
 * the stamp of the current batch.
 */
#include "manager/UpgradeMgr.h"
#include <algorithm>
#include <thread>
#include "state/WizardState.h"
#include "util/KazRegistry.h"

CUpgradeMgr::CUpgradeMgr()
{
    unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, and the run still needs one
    // worker.
    if (threads == 0)
        threads = 1;
    // The cap comes before the narrowing cast: 70000 threads would give 65535, where a bare cast
    // would wrap to 4464.
    m_workerCount = static_cast<std::uint16_t>(std::min<unsigned>(threads, 0xFFFF));
}

CUpgradeMgr::~CUpgradeMgr()
{
    mvDeleteSearchResults();
    mvDeleteFiles();
    // The analysis state (the reset of the analysis keeps loaded lots; here
    // everything goes).
    m_lots.clear();
    m_internalBatches.clear();
    m_lockedFiles.clear();
    m_nonLatestReferences.clear();
    m_excludedFiles.clear();
    m_cyclicFiles.clear();
    if (m_mainLog)
        m_mainLog->mvClose();
    if (m_errorsLog)
        m_errorsLog->mvClose();
    m_errorsLog.reset();
    m_mainLog.reset();
    m_replaceUtility.Reset();
    m_batchCheckIn.Reset();
    // The count belongs to the object just released, so both are reset together.
    m_batchCheckInUses = 0;
    m_replaceCallbacks.clear();
    mvClearFileCaches();
    m_ancestorCache.clear();
    // The records were deleted at the top of the destructor; clearing drops the leftover pointers
    // without following them.
    m_checkedInRecords.clear();
    m_csvLog.reset();
    m_pipeServer.reset();
    m_runSteps.reset();
}

void CUpgradeMgr::mvSetPathsAndComment(const std::wstring& cadPath, const std::wstring& logFolder,
                                       const std::wstring& comment)
{
    m_cadProgramPath = cadPath;
    m_logFolder = logFolder;
    m_checkInComment = comment;
}

void CUpgradeMgr::mvSetWorkInstructionSettings(const std::wstring& location, std::int32_t count, bool notify)
{
    m_workInstructionLocation = location;
    m_workInstructionFileCount = count;
    m_notifyUsers = notify;
}

void CUpgradeMgr::mvSetConversionOptions(bool autoUpdateBom, bool ignoreMissingRefs, bool forceRebuild,
                                         bool processTargetFormat, bool activateAllConfigurations)
{
    m_autoUpdateBom = autoUpdateBom;
    m_ignoreMissingRefs = ignoreMissingRefs;
    m_forceRebuild = forceRebuild;
    m_processTargetFormat = processTargetFormat;
    m_activateAllConfigurations = activateAllConfigurations;
}

void CUpgradeMgr::mvSetLoadedSettings(const std::wstring& cadPath, const std::wstring& logFolder,
                                      const std::wstring& comment, bool autoUpdateBom, bool ignoreMissingRefs,
                                      bool forceRebuild, bool processTargetFormat, bool activateAllConfigurations)
{
    // Covers only these two groups; version options and work instruction settings have setters of
    // their own.
    mvSetPathsAndComment(cadPath, logFolder, comment);
    mvSetConversionOptions(autoUpdateBom, ignoreMissingRefs, forceRebuild, processTargetFormat,
                           activateAllConfigurations);
}

void CUpgradeMgr::mvSetVersionOptions(UpgradeMode mode, bool relinkToNewVersion, bool overwriteVersionWithRevision,
                                      bool overwriteLatestVersion, bool overwriteLatestWithRevision,
                                      bool skipBrokenRefCheck)
{
    m_upgradeMode = mode;
    m_relinkToNewVersion = relinkToNewVersion;
    m_overwriteVersionWithRevision = overwriteVersionWithRevision;
    m_overwriteLatestVersion = overwriteLatestVersion;
    m_overwriteLatestWithRevision = overwriteLatestWithRevision;
    m_skipBrokenRefCheck = skipBrokenRefCheck;
}

std::wstring CUpgradeMgr::msGetLogFilePath() const
{
    return m_mainLog ? m_mainLog->msGetPath() : std::wstring();
}

bool CUpgradeMgr::mbIsLatestParentMode() const
{
    return m_upgradeMode == UpgradeMode::OverwriteVersion && m_overwriteLatestVersion &&
           !m_overwriteVersionWithRevision;
}

bool CUpgradeMgr::mbHasWorkInstructionFile() const
{
    const UpgradeWizardState* wizard = gpoGetWizard();
    return wizard && !wizard->m_workInstructionPath.empty();
}

void CUpgradeMgr::mvSetVaultName(const std::wstring& name)
{
    // Without a wizard there is nowhere to keep the name, and it is dropped silently.
    if (UpgradeWizardState* wizard = gpoGetWizard())
        wizard->m_vaultName = name;
}

CUpgradeMgr::_CONVFILEINFO* CUpgradeMgr::mpoGetSearchResult(std::int32_t index) const
{
    // With three records, indexes 0 to 2 are valid, while -1 and 3 give null.
    if (index < 0 || static_cast<std::size_t>(index) >= m_searchResults.size())
        return nullptr;
    return m_searchResults[static_cast<std::size_t>(index)];
}

void CUpgradeMgr::mvAddSearchResult(_CONVFILEINFO* record)
{
    if (!record)
        return;
    // The list owns its records, so a pointer listed twice would be deleted twice. Pointers are
    // compared, not document ids, and the search is linear.
    if (std::find(m_searchResults.begin(), m_searchResults.end(), record) == m_searchResults.end())
        m_searchResults.push_back(record);
}

CUpgradeMgr::_CONVFILEINFO* CUpgradeMgr::mpoFindFile(std::int32_t documentId) const
{
    // Indexing the map with [] would add a null record for an unknown id and is not possible in a
    // const method.
    auto it = m_files.find(documentId);
    return it == m_files.end() ? nullptr : it->second;
}

void CUpgradeMgr::mvClearVisitedFlags()
{
    for (auto& item : m_files)
        if (item.second)
            item.second->visited = false;
}

void CUpgradeMgr::mvClearFileCaches()
{
    m_fileCache.clear();
    m_folderCache.clear();
}

void CUpgradeMgr::mvDeleteRecord(_CONVFILEINFO* record) noexcept
{
    delete record;  // releases the vault file and frees the containers
}

void CUpgradeMgr::mvDeleteSearchResults()
{
    for (_CONVFILEINFO* record : m_searchResults)
        mvDeleteRecord(record);
    // Until this clear the list holds dangling pointers, so nothing may read it between the loop
    // and here.
    m_searchResults.clear();
}

void CUpgradeMgr::mvDeleteFiles()
{
    // While the flag is set, no record of the map may also be in the search results, because both
    // would delete it. Without the flag, the map only borrows its records and they survive this
    // call.
    if (m_recordsOwned) {
        for (auto& item : m_files)
            mvDeleteRecord(item.second);
    }
    // Ownership ends with this set of records; whoever fills the map with owned records must set
    // the flag again, or they are not deleted here.
    m_recordsOwned = false;
    m_files.clear();
}

void CUpgradeMgr::mvAddLockedVersion(_LOCKEDFILE& lockedFile, std::int16_t version)
{
    lockedFile.versions.insert(version);
}

void CUpgradeMgr::mvSetVersionConverted(_CONVFILEINFO* record, std::int32_t version, bool value)
{
    if (!record)
        return;
    // The lookup yields null for a version the record does not have, and the call then changes
    // nothing.
    if (_VERSIONREFS* refs = record->mpoGetVersion(version))
        refs->converted = value;
}

void CUpgradeMgr::mvSetVersionSaved(_CONVFILEINFO* record, std::int32_t version, bool value)
{
    if (!record)
        return;
    if (_VERSIONREFS* refs = record->mpoGetVersion(version))
        refs->saved = value;
}

bool CUpgradeMgr::mbGetToolDWORD(const wchar_t* valueName, std::uint32_t& value)
{
    KazRegistry key;
    if (!key.mbOpenLocalMachine(L"Software\\TRVT", KEY_READ))
        return false;
    // Reading into a local leaves the caller's value untouched on failure, so a default set
    // beforehand survives. It also bridges DWORD and std::uint32_t, which are distinct types on
    // Windows.
    DWORD read = 0;
    if (!key.mbGetDWORD(valueName, read))
        return false;
    value = read;
    return true;
}

bool CUpgradeMgr::mbSetCheckOutReason(_FILEVERSION& version, const std::wstring& reason)
{
    // The manager adds only the stamp; the decision whether the reason is taken lies with the file
    // version. m_batchStamp must therefore already be that of the batch being run. The two setters
    // below work the same way.
    return version.mbSetCheckOutReason(m_batchStamp, reason);
}

bool CUpgradeMgr::mbSetConversionReason(_FILEVERSION& version, const std::wstring& reason)
{
    return version.mbSetConversionReason(m_batchStamp, reason);
}

bool CUpgradeMgr::mbSetReplaceReason(_FILEVERSION& version, const std::wstring& reason)
{
    return version.mbSetReplaceReason(m_batchStamp, reason);
}
