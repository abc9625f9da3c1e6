#pragma once
// The records of an upgrade run: one per vault document (ConvFileInfo) with one
// entry per version (VersionRefs), the batch entries (document id, FileVersion)
// of lots, levels and internal batches, and the files another user holds.
// CUpgradeMgr names them _CONVFILEINFO, _VERSIONREFS, _FILEVERSION, _LOCKEDFILE.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include "ComPtr.h"
#include "manager/UpgradeEnums.h"

struct IKvdFile5;
struct IKvdFolder5;

namespace upgrade {

// One document version inside a batch.
struct FileVersion {
    std::int32_t folderId = 0;     // folder in which the version is handled
    std::int16_t version = 0;
    bool notReplaced = false;      // overwrite modes: the archive replace failed
    bool converted = false;        // converted before an interruption (work instruction file)
    bool processed = false;        // the conversion step handled the entry
    std::wstring checkOutReason;   // why check-out or get failed
    std::wstring conversionReason; // why the conversion failed or was ignored, or the shared-file protocol failed
    std::wstring replaceReason;    // why the archive replace failed
    std::uint32_t reasonBatchStamp = 0;  // batch stamp of the first reason of the current internal batch
    bool checkOutFailed = false;
    bool conversionFailed = false;
    bool replaceFailed = false;
    bool ignored = false;          // the CAD conversion ignored the version

    // Each entry keeps the first reason of an internal batch: a reason is
    // written only when the entry's stamp differs from the batch stamp; writing
    // sets the matching flag and the stamp. True when the reason was written.
    bool mbSetCheckOutReason(std::uint32_t batchStamp, const std::wstring& reason);
    bool mbSetConversionReason(std::uint32_t batchStamp, const std::wstring& reason);
    bool mbSetReplaceReason(std::uint32_t batchStamp, const std::wstring& reason);
};

// (document id, FileVersion): one entry of a level, lot or internal batch.
using BatchEntry = std::pair<std::int32_t, FileVersion>;
using Batch = std::vector<BatchEntry>;   // an internal batch or a reference level
using Lot = std::vector<Batch>;          // one lot per work instruction file: its levels

// One version of a document.
struct VersionRefs {
    bool noArchiveAction = false;  // nothing to check in or replace (skipped, or taken from another station)
    bool replaced = false;         // replaced on the archive server, or copy taken from another station
    bool converted = false;        // converted in this run (or by another station)
    bool saved = false;            // saved by the CAD in this run
    bool upgradedElsewhere = false;  // shared: another station upgraded it and this one took its copy
    bool archived = false;         // its new version is in the vault: checked in or replaced by this run
    std::wstring versionText;      // the version's comment as read from the vault
    std::vector<BatchEntry> references;  // documents (and versions) this version references

    // Converted, and its new version is in the vault (or it needs none): a
    // converted version not yet checked in or replaced is converted again.
    bool mbIsDone() const noexcept { return converted && (noArchiveAction || archived || replaced); }
};

using DocVersion = std::pair<std::int32_t, std::int16_t>;           // (document id, version)
using BatchPlacement = std::pair<std::uint32_t, std::int16_t>;      // (batch number, version)
using TakenVersion = std::pair<std::uint32_t, std::int16_t>;        // (document id, version)

// One vault document selected for the upgrade, or reached through references.
struct ConvFileInfo {
    ConvFileInfo();

    std::wstring name;                  // file name
    std::wstring folder;                // folder path
    std::int32_t documentId = 0;
    std::int32_t folderId = 0;          // vault folder (project) where the document was found
    std::uint32_t size = 0xFFFFFFFFu;   // bytes; 0xFFFFFFFF unknown
    std::uint16_t referencingParents = 0;  // 0 = top level
    std::int32_t checkedInVersion = -1;
    std::int16_t latestVersion = 0;     // number of versions
    std::int16_t selectedVersion = 0;   // the selected version as the analysis set it
    std::int32_t iconIndex = 0;
    bool upgrade = true;                // selected for the upgrade
    bool visited = false;               // work flag of graph walks
    bool aborted = false;               // not processed: something it references failed or was excluded
    bool shared = false;                // also processed by other stations
    bool folderFixed = false;
    bool checkedOutHere = false;
    bool unlockFailed = false;          // check-in or undo failed
    bool expanded = false;              // the batching expanded all versions
    bool selected = false;              // selected in the file list
    std::unordered_map<std::int32_t, std::wstring> folderPaths;  // folder id -> full local path
    std::set<DocVersion> parentLinks;   // parents that reference this document
    std::vector<BatchPlacement> placements;
    std::vector<TakenVersion> takenVersions;
    std::vector<VersionRefs> versions;  // index = version number - 1
    ComRef<IKvdFile5> vaultFile;
    FileStepStatus stepStatus = FileStepStatus::None;
    std::uint32_t fileType = 0;         // 1 part, 2 assembly, 3 drawing, 0 other
    std::int32_t whereUsedVersion = 0;  // version the latest parents reference

    // The local path for a folder id; empty when the record has none.
    std::wstring msGetPath(std::int32_t folderId) const;
    // The version entry for a number 1..versions.size(); null otherwise.
    VersionRefs* mpoGetVersion(std::int32_t version) noexcept;
    const VersionRefs* mpoGetVersion(std::int32_t version) const noexcept;
};

// A file another user holds.
struct LockedFile {
    std::wstring text;          // path + "Locked by '%s' on '%s'."
    std::int32_t documentId = 0;
    bool lockedHere = false;    // the lock is on this computer
    std::set<std::int16_t> versions;
};

// A reference to a version other than the latest.
struct NonLatestReference {
    std::int32_t referencingId = 0;
    std::int32_t referencedId = 0;
    std::int16_t referencedVersion = 0;
};

// A CAD-side option group: kind, scope, enabled (1 when chosen).
struct CadOption {
    std::int32_t kind = 0;
    std::int32_t scope = 0;
    std::int32_t enabled = 0;
};

}  // namespace upgrade

using upgrade::BatchEntry;
