#pragma once
// CUpgradeMgr: the one object of an upgrade run on a station. It holds the
// settings of the run, the per-document records, the lots, levels and internal
// batches, the run's logs and progress state. Abstract: the CAD automation
// (CVNUpgradeMgr) implements the eleven virtual CAD operations.
// No lock: one thread at a time uses it (UI thread or the one progress worker);
// the analysis' parallel workers write only the records of their own block.
// Fields are public: the analysis, batching, work instruction file, vault
// steps and the run all read and write them.
#include <windows.h>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "ComPtr.h"
#include "manager/DebugLog.h"
#include "manager/FileStepContext.h"
#include "manager/NotificationMgr.h"
#include "manager/StationRunSteps.h"
#include "manager/UpgradeEnums.h"
#include "manager/UpgradeRecords.h"
#include "RefPtr.h"
#include "util/LogFile.h"

class CsvFileWriterTRVT;
class ProgressPipeServer;
class ProgressReporter;
class ProjectPathPages;
class ReplaceVersionCallback;
class VaultHelper;
struct IBatchUnlockHelper;
struct IKvdItemEnumerator;
struct IKvdSearch;
struct IKvdVault;
class Db;

class CUpgradeMgr : public CNotificationMgr {
public:
    using _CONVFILEINFO = upgrade::ConvFileInfo;
    using _VERSIONREFS = upgrade::VersionRefs;
    using _FILEVERSION = upgrade::FileVersion;
    using _LOCKEDFILE = upgrade::LockedFile;
    using Batch = upgrade::Batch;
    using Lot = upgrade::Lot;
    class ReplaceFileCallback;  // the version replace's callback

    // Per-file step: (abandon out, entry, its _FILEVERSION, context) -> false
    // marks the file failed; setting abandon stops the batch.
    using FileStep = bool (CUpgradeMgr::*)(bool& abandon, BatchEntry& entry, _FILEVERSION& version,
                                           FileStepContext& context);

    CUpgradeMgr();
    ~CUpgradeMgr() override;
    CUpgradeMgr(const CUpgradeMgr&) = delete;
    CUpgradeMgr& operator=(const CUpgradeMgr&) = delete;

    // The CAD operations, in this slot order after the destructor (cad/: CadAppControl.cpp,
    // CadConvert.cpp, CadRelease.cpp).
    virtual std::int32_t miGetTargetVersion() = 0;  // release year; -1 when not yet known
    virtual void mvSetTargetVersion(std::int32_t year) = 0;
    virtual bool mbStartCadApp(const wchar_t* cadPath, bool probeOnly, bool quiet) = 0;
    virtual bool mbCloseCadApp(bool force) = 0;
    virtual bool mbIsCadOwnerFile(const std::wstring& path) = 0;
    virtual bool mbIsTargetVersionInstalled() = 0;
    virtual bool mbGetCadExePath(std::wstring& path) = 0;
    virtual void mvDetectCadBuild() = 0;  // writes m_cadBuildName
    virtual void mvWarnEnabledAddIns() = 0;
    virtual std::wstring msGetTargetDisplayName() = 0;
    virtual ConvertResult miConvertFile(_CONVFILEINFO* record, _FILEVERSION* version) = 0;

    // Settings (manager/UpgradeMgr.cpp; mbResolveVaultPath: manager/ResolveVaultPath.cpp).
    void mvSetPathsAndComment(const std::wstring& cadPath, const std::wstring& logFolder, const std::wstring& comment);
    void mvSetWorkInstructionSettings(const std::wstring& location, std::int32_t count, bool notify);
    void mvSetConversionOptions(bool autoUpdateBom, bool ignoreMissingRefs, bool forceRebuild,
                                bool processTargetFormat, bool activateAllConfigurations);
    void mvSetLoadedSettings(const std::wstring& cadPath, const std::wstring& logFolder, const std::wstring& comment,
                             bool autoUpdateBom, bool ignoreMissingRefs, bool forceRebuild,
                             bool processTargetFormat, bool activateAllConfigurations);
    void mvSetVersionOptions(UpgradeMode mode, bool relinkToNewVersion, bool overwriteVersionWithRevision,
                             bool overwriteLatestVersion, bool overwriteLatestWithRevision, bool skipBrokenRefCheck);
    void mvSetCoordinator(bool value) { m_coordinator = value; }
    void mvSetContinuedUpgrade(bool value) { m_continuedUpgrade = value; }
    void mvSetDistributed(bool value) { m_divided = value; }
    void mvSetUpgradeCosmeticThreads(bool value) { m_upgradeCosmeticThreads = value; }
    void mvSetLogFolder(const std::wstring& folder) { m_logFolder = folder; }
    void mvSetUserLogFolder(const std::wstring& folder) { m_userLogFolder = folder; }
    void mvGetLogFolder(std::wstring& folder) const { folder = m_logFolder; }
    void mvGetUserLogFolder(std::wstring& folder) const { folder = m_userLogFolder; }
    // Replaces every "[VAULT_PATH]" in the log folder by the vault's root folder
    // path; false (folder unchanged, nothing reported) without a vault or when
    // the vault call fails.
    bool mbResolveVaultPath();
    std::wstring msGetComment() const { return m_checkInComment; }
    std::wstring msGetLogFilePath() const;  // "" without a main log
    void mvGetTotalFileSize(std::uint64_t& size) const { size = m_takenVersionsSize; }
    bool mbIsNotifyUsers() const { return m_notifyUsers; }
    bool mbIsAutoUpdateBOM() const { return m_autoUpdateBom; }
    bool mbIsIgnoreMissingRefs() const { return m_ignoreMissingRefs; }
    bool mbIsSkipBrokenRefCheck() const { return m_skipBrokenRefCheck; }
    bool mbIsContinuedUpgrade() const { return m_continuedUpgrade; }
    bool mbIsCoordinator() const { return m_coordinator; }
    bool mbIsDistributed() const { return m_divided; }
    std::int32_t miGetUpgradeMode() const { return static_cast<std::int32_t>(m_upgradeMode); }
    // False for modes 3 and 4, true for every other value.
    bool mbCreatesNewVersions() const { return gbCreatesNewVersions(m_upgradeMode); }
    // Mode 4 with "Latest version" and without "Version with a revision".
    bool mbIsLatestParentMode() const;
    bool mbHasWorkInstructionFile() const;  // the wizard's current work instruction path is set
    void mvSetVaultName(const std::wstring& name);  // the wizard's vault name

    // Records (manager/UpgradeMgr.cpp).
    _CONVFILEINFO* mpoGetSearchResult(std::int32_t index) const;  // null when index >= count
    std::int64_t miGetSearchResultCount() const { return static_cast<std::int64_t>(m_searchResults.size()); }
    void mvAddSearchResult(_CONVFILEINFO* record);  // appended unless already listed; owned
    _CONVFILEINFO* mpoFindFile(std::int32_t documentId) const;  // nothing inserted
    void mvClearVisitedFlags();
    void mvClearFileCaches();
    void mvDeleteSearchResults();
    // Deletes the records of the files map when it owns them; then clears the flag and the map.
    void mvDeleteFiles();
    void mvAddLockedVersion(_LOCKEDFILE& lockedFile, std::int16_t version);
    // Nothing happens for a null record or a version outside 1..number of versions.
    void mvSetVersionConverted(_CONVFILEINFO* record, std::int32_t version, bool value);
    void mvSetVersionSaved(_CONVFILEINFO* record, std::int32_t version, bool value);
    // REG_DWORD of HKLM "Software\TRVT"; false when the key or value is missing.
    bool mbGetToolDWORD(const wchar_t* valueName, std::uint32_t& value);

    // First-reason rule with the current batch stamp (manager/UpgradeMgr.cpp).
    bool mbSetCheckOutReason(_FILEVERSION& version, const std::wstring& reason);
    bool mbSetConversionReason(_FILEVERSION& version, const std::wstring& reason);
    bool mbSetReplaceReason(_FILEVERSION& version, const std::wstring& reason);

    // The station batch loop (manager/BatchLoop.cpp). True when every internal batch was walked (also
    // when there is none) and the run was not cancelled; false when clearing the
    // local cache failed or a cancel was seen.
    bool mbProcessBatches(ProgressReporter* reporter);
    bool mbRunClearCacheStep(ProgressReporter* reporter);
    bool mbRunCheckOutStep(ProgressReporter* reporter, Batch& batch);
    bool mbRunConvertStep(ProgressReporter* reporter, Batch& batch);
    bool mbRunRevisionStep(ProgressReporter* reporter);
    bool mbRunFileStep(ProgressReporter* reporter, Batch& batch, FileStep step, FileStepContext& context);
    // Step text to the main log and the progress dialog; index is the 0-based completed count.
    void mvReportStep(ProgressReporter* reporter, std::uint32_t step, std::uint32_t index, std::uint32_t entries,
                      std::uint32_t filesDone);
    // Updates the snapshot's files done (set, or add n) and formats text 431.
    std::wstring msGetOverallProgressText(std::uint32_t files, bool set);
    void mvLogBatchFiles(const Batch& batch, std::int32_t number);
    void mvLogBatchResults(const Batch& batch, std::int32_t number);
    // Gives the record of every entry from position to the end the code.
    void mvMarkRemainingFiles(std::size_t position, Batch& batch, FileStepStatus code);
    bool mbCheckOutOrGetFile(bool& abandon, BatchEntry& entry, _FILEVERSION& version, FileStepContext& context);
    // The entries of a batch whose archive step has run: they are done on a restart.
    bool mbIsBatchDone(const Batch& batch) const;
    void mvSetRunSteps(std::unique_ptr<StationRunSteps> steps) { m_runSteps = std::move(steps); }
    StationRunSteps* mpoGetRunSteps() const noexcept { return m_runSteps.get(); }

    // --- Operations of other parts of the engine, defined in their own files. ---
    // Conversion step (convert/ConvertStep.cpp).
    bool mbConvertFileVersion(bool& abandon, BatchEntry& entry, _FILEVERSION& version, FileStepContext& context);
    std::int32_t miCheckCadMemory(bool baseline);
    bool mbRestartCadApp();
    bool mbAcquireSharedFile(_CONVFILEINFO* record, ProgressReporter* reporter, _FILEVERSION* version);
    // Check-in and overwrite step, revisions (checkin/: ArchiveStep.cpp, SharedArchive.cpp,
    // BatchCheckIn.cpp, Revisions.cpp).
    bool mbRunArchiveStep(ProgressReporter* reporter, Batch& batch);
    bool mbArchiveFileVersion(bool& abandon, BatchEntry& entry, _FILEVERSION& version, FileStepContext& context);
    bool mbArchiveSharedFile(_CONVFILEINFO* record, ConvertResult result, ProgressReporter* reporter,
                             _FILEVERSION* version);
    bool mbCheckInStagedFiles(const std::wstring& comment, std::vector<_CONVFILEINFO*>& staged);
    // One try of a pass: the failed Commit's HRESULT, else S_OK; COM errors
    // of the other server calls reach the caller.
    HRESULT mhRunCheckInPass(VaultHelper& helper, const std::wstring& comment, std::vector<_CONVFILEINFO*>& staged);
    void mvReconcileFailedPass(VaultHelper& helper, std::vector<_CONVFILEINFO*>& staged);
    // Releases the check-in server object; the next pass waits and creates a new one.
    void mvDropBatchUnlockHelper();
    // Marks the record's converted versions as checked in.
    static void mvMarkCheckedIn(_CONVFILEINFO& record);
    bool mbIncreaseRevisionsStep(ProgressReporter* reporter);
    bool mbMoveRevisionTags(ProgressReporter* reporter);
    bool mbMoveRevisionTagsOld();
    bool mbMoveRevisionTagsNew();
    // The check-in server object with its reuse count (checkin/BatchCheckIn.cpp); the revision
    // objects (checkin/Revisions.cpp).
    ComRef<IBatchUnlockHelper> mpoGetBatchUnlockHelper(HRESULT& hr);
    ComRef<IUnknown> mpoGetOldRevisionObject();
    ComRef<IUnknown> mpoGetRevisionTagUtility();
    // Run summary (runflow/RunSummary.cpp). After a run the user cancelled, a
    // version that was neither converted nor failed was only left for the
    // restart: it is not listed as an error.
    void mvWriteSummary(bool cancelledByUser = false);
    // Vault database (vault/UpgradeMgrVault.cpp).
    void mvReopenDatabase();
    // Lots and levels (batching/LotMembers.cpp).
    void mvResetAnalysis();
    void mvAddLot(const Lot& lot);
    // Run start, validations and run end (runflow/: RunAnalysis.cpp, RunProgress.cpp,
    // RunUpgrade.cpp, RunEnd.cpp).
    bool mbAnalyzeWithProgress(HWND parent);
    bool mbValidateWithProgress(HWND parent);
    bool mbCleanupWithProgress(HWND parent);
    bool mbValidateRun(ProgressReporter* reporter);
    bool mbRunUpgrade(HWND parentPage, std::wstring* mirror);
    void mvHandleFailedRun(bool cancelledByUser);
    // Selection to records (analysis/SelectionRecords.cpp).
    std::int32_t miProcessSearchResults2(IKvdItemEnumerator* items);
    std::int32_t miProcessSearchResults(IKvdSearch* search, bool clearFirst);
    _CONVFILEINFO* mpoAddFileWithVersions(_CONVFILEINFO* source, bool keepUnshared, bool skipDatabase);
    std::int32_t miGetFileType(const std::wstring& pathOrName);
    bool mbIsHandledExtension(std::wstring& path);  // lower-cases the extension in place
    bool mbMatchesTypeFilter(std::int32_t fileType);
    bool mbPassesBatchTypeFilter(std::int32_t fileType);
    bool mbIsCheckedOutHere(IKvdFile5* file);
    std::int32_t miGetSearchResultIndex(const _CONVFILEINFO* record);
    bool mbIsSearchResultInSet(const _CONVFILEINFO* record, const std::set<std::int32_t>& rows);
    bool mbFindSearchResult(std::int32_t documentId, _CONVFILEINFO*& record);
    bool mbIsVersionInTargetFormat(const _CONVFILEINFO* record, std::int32_t version);
    bool mbHasBatchNumber(std::int32_t documentId, std::int32_t batchNumber);
    // Analysis (analysis/: PreAnalyze.cpp, DatabaseReads.cpp, ReferenceValidation.cpp).
    bool PreAnalyze(ProgressReporter* reporter);
    bool mbReadVersionsAndReferences(_CONVFILEINFO* record, RefPtr<Db> connection);
    void mvQueryVersionsAndReferences(_CONVFILEINFO* record, RefPtr<Db> connection);
    void mvReadProjectPaths(_CONVFILEINFO* record, RefPtr<Db> connection);
    void mvReadReferencesParallel();
    bool mbValidateReferences();
    bool mbValidateReferencesOld();
    bool mbValidateReferencesNew();
    // Batching, the work instruction set and the batch listing (batching/: BatchingMembers.cpp,
    // LotMembers.cpp, WorkInstructionSet.cpp, BatchListFile.cpp).
    bool mbCalcBatches();
    bool mbCalcInternalBatches(Lot& lot);
    bool mbPrepareAgentBatches();
    bool mbIsConcatenationDisabled();
    void mvMergeLevels(std::vector<Lot>& lots);
    void mvMergeLevelsOfLot(Lot& lot);
    bool mbReadFreeDiskSpace();
    bool mbIsInLot(const Lot& lot, std::int32_t documentId);
    bool mbIsInSeveralLots(std::int32_t documentId);
    void mvBuildLevels(std::int32_t mainDocumentId, std::uint32_t& batchNumber, Lot& levels);
    void mvPlaceMissedFiles(std::uint32_t& batchNumber, Lot& levels);
    void mvDeleteWorkInstructionFiles();
    bool mbCreateWorkInstructionFiles();
    void mvWriteStatistics(HWND richEdit);
    bool mbGetBatchListText(std::wstring& text);
    HRESULT mhWriteBatchList(const std::wstring& path);
    // CSV and database log (runflow/RunCsvLog.cpp).
    void mvExportLogToDB();
    std::wstring msGetCsvLogPath();
    // Vault helper's manager operations (vault/UpgradeMgrVault.cpp).
    std::wstring msGetLogFolderWithPlaceholder(bool placeholder);
    std::wstring msGetVaultName();
    std::wstring msGetLoggedInUserName(IKvdVault* vault);
    // Reference closure, cycles and exclusions (analysis/ReferenceClosure.cpp).
    void mvWalkReferences(_CONVFILEINFO* record);
    bool mbIsCyclicReference(_CONVFILEINFO* record, std::int32_t documentId);
    void mvAddPathsToSet(_CONVFILEINFO* record, std::set<std::wstring>& paths);
    void mvGetReferences(_CONVFILEINFO* record, std::int32_t version, std::vector<BatchEntry>& references);
    bool mbHasLeafVersion(_CONVFILEINFO* record, std::int32_t version);
    void mvCollectAncestors(_CONVFILEINFO* record, std::vector<_CONVFILEINFO*>& out, bool includeSelf,
                            bool allPaths);
    bool mbGetAncestors(const std::list<upgrade::NonLatestReference>& list, std::vector<_CONVFILEINFO*>& out,
                        bool includeSelf);
    void mvGetParentFiles(_CONVFILEINFO* record, std::vector<_CONVFILEINFO*>& out, bool recursive,
                          bool skipVisited);
    void mvExcludeFiles(const std::list<std::int32_t>& documentIds, bool remove);
    void mvExcludeFile(_CONVFILEINFO* record, bool remove);
    void mvDropFiles(std::vector<_CONVFILEINFO*>& records);
    void mvExcludeWithAncestors(std::vector<_CONVFILEINFO*>& records);
    bool mvAbortAncestors(_CONVFILEINFO* record);
    bool mbHasConvertedReference(_CONVFILEINFO* record, std::int32_t version);
    void mvCollectDescendants(_CONVFILEINFO* record, std::list<std::int32_t>& documentIds);
    void mvQueryWhereUsed(std::int32_t documentId);
    bool mbTakeWhereUsedPair(bool forced, std::int32_t documentId, std::int16_t version);

    // ---- Fields, in declaration order. ----
    DebugLog m_debugLog;
    std::shared_ptr<ProgressPipeServer> m_pipeServer;  // started by the batch loop; stopped when destroyed

    // Records and batches.
    std::map<std::int32_t, _CONVFILEINFO*> m_files;    // owned when m_recordsOwned
    std::vector<std::shared_ptr<ReplaceVersionCallback>> m_replaceCallbacks;  // owned
    std::map<std::int32_t, ComRef<IKvdFile5>> m_fileCache;      // document id -> vault file
    std::map<std::int32_t, ComRef<IKvdFolder5>> m_folderCache;  // folder id -> vault folder
    std::vector<_CONVFILEINFO*> m_searchResults;                // owned, list order
    std::set<std::wstring> m_handledExtensions;                 // filled by the CAD automation
    std::vector<Lot> m_lots;                                    // one per work instruction file
    std::vector<Batch> m_internalBatches;                       // this station's, in run order

    // Settings of the run.
    bool m_overwriteLatestWithRevision = false;  // mode 4 "Latest version with revision"
    std::wstring m_cadProgramPath;
    std::wstring m_logFolder;          // may begin with "[VAULT_PATH]" until resolved
    std::wstring m_userLogFolder;      // as entered, kept while the work is divided
    std::wstring m_checkInComment;
    std::wstring m_workInstructionLocation;
    std::wstring m_cadBuildName;       // written by mvDetectCadBuild
    std::int32_t m_workInstructionFileCount = 0;  // 0: one file in the local temporary folder
    UpgradeMode m_upgradeMode = UpgradeMode::NewVersion;
    bool m_autoUpdateBom = false;
    bool m_ignoreMissingRefs = false;
    bool m_relinkToNewVersion = false;
    bool m_forceRebuild = false;
    bool m_processTargetFormat = false;
    bool m_overwriteLatestVersion = false;        // mode 4 "Latest version"
    bool m_overwriteVersionWithRevision = false;  // mode 4 "Version with a revision"
    bool m_lotsLoaded = false;
    bool m_activateAllConfigurations = false;
    bool m_notifyUsers = false;
    bool m_skipBrokenRefCheck = false;
    bool m_upgradeCosmeticThreads = false;
    std::uint32_t m_cadProcessId = 0;
    bool m_resaveMissingBomData = false;
    upgrade::CadOption m_displayDataMark{3, 0, 0};
    upgrade::CadOption m_customProperties{1, 0, 0};
    upgrade::CadOption m_rebuildMark{2, 0, 0};

    // Run state.
    std::shared_ptr<CsvFileWriterTRVT> m_csvLog;
    std::unique_ptr<LogFile> m_mainLog;
    std::unique_ptr<LogFile> m_errorsLog;
    ComRef<IUnknown> m_replaceUtility;   // cached version-replace utility
    std::uint32_t m_batchStamp = 0;      // ordinal of the internal batch being run, 1-based
    std::list<_LOCKEDFILE> m_lockedFiles;
    std::list<upgrade::NonLatestReference> m_nonLatestReferences;
    std::vector<_CONVFILEINFO*> m_checkedInRecords;  // of the current internal batch
    std::map<std::int32_t, ComRef<IKvdFile5>> m_ancestorCache;
    std::vector<std::wstring> m_newWorkInstructionFiles;
    std::set<std::wstring> m_excludedFiles;
    std::set<std::wstring> m_cyclicFiles;
    std::set<std::wstring> m_notReferencedByLatestParent;
    std::vector<upgrade::DocVersion> m_whereUsedPairs;
    bool m_errorsOccurred = false;
    bool m_recordsOwned = false;
    std::uint64_t m_cadWorkingSetBaseline = 0;
    bool m_continuedUpgrade = false;
    bool m_coordinator = false;
    bool m_divided = false;
    std::wstring m_sharedFileDictionary;  // "TV_%I64X"
    std::uint64_t m_freeDiskBytes = 0;
    std::uint64_t m_takenVersionsSize = 0;
    std::uint16_t m_workerCount = 0;
    std::uint32_t m_currentStep = 0;      // last step reported (1..5)
    ComRef<IBatchUnlockHelper> m_batchCheckIn;
    std::uint32_t m_batchCheckInUses = 0;
    std::uint32_t m_batchCheckInReuseLimit = 0;

    // The pieces the batch loop calls outside the manager.
    std::unique_ptr<StationRunSteps> m_runSteps;
    // Where mpoAddFileWithVersions queues its project-path reads while PreAnalyze
    // makes the records (null otherwise: each record reads its own at once).
    ProjectPathPages* m_projectPathPages = nullptr;

private:
    static void mvDeleteRecord(_CONVFILEINFO* record) noexcept;  // manager/UpgradeMgr.cpp
    // The batch loop's own steps (manager/BatchLoop.cpp). Sets or clears the
    // processed flag of every entry: set once the batch's archive step has run,
    // cleared when the batch stops before.
    static void mvMarkBatchProcessed(Batch& batch, bool processed);
    void mvWriteMainParagraph(int id, const wchar_t* english);
    bool mbConvertThroughSteps(bool& abandon, BatchEntry& entry, _FILEVERSION& version, FileStepContext& context);
};
