#pragma once
// Fills a new vault with a reproducible set of CAD documents from a seed:
// folders, parts, assemblies and drawings (current and older extensions),
// several versions each, references between versions with shared
// subassemblies, drawings of parts and assemblies, references to older
// versions, cycles on request, revisions, variables, workflow states, locks by
// other users, documents shared into a second folder, and archive files in the
// CAD stand-in's format with older releases in their history. All rows go in
// one transaction through prepared multi-row inserts.
#include <cstdint>
#include <string>
#include <vector>
#include "KvdSettings.h"

struct VaultGenOptions {
    uint32_t muSeed = 1;
    int miDocuments = 100;
    int miFolders = 8;
    int miMaxVersions = 3;              // 1..max versions per document
    double mdAssemblyShare = 0.2;
    double mdDrawingShare = 0.2;
    double mdOlderExtensionShare = 0.1; // "prt", "asm", "drw"
    int miMaxChildren = 5;              // references per assembly version
    double mdOlderReferenceShare = 0.1; // references to a version below the latest
    double mdSharedShare = 0.03;        // documents also in a second folder
    double mdRevisionShare = 0.3;
    double mdLockedByOtherShare = 0.02;
    int miCycles = 0;                   // reference cycles between assemblies
    // Archive files: written now, or kept with their versions and written on
    // first use (fast for big vaults), or none at all.
    enum class ArchiveFiles { Write, Deferred, None } meArchiveFiles = ArchiveFiles::Write;
    bool mbWriteArchiveFiles = true;    // false: no archive files, whatever meArchiveFiles says
    std::vector<std::wstring> mvReleases = {L"4400", L"5000", L"8000", L"10000", L"12000"};
};

struct VaultGenDocument {
    int64_t mlID = 0;
    int64_t mlFolderID = 0;
    std::wstring msName;
    int miType = 1;  // 1 part, 2 assembly, 3 drawing
    int miVersions = 1;
};

struct VaultGenResult {
    std::vector<VaultGenDocument> mvDocuments;
    std::vector<int64_t> mvFolderIDs;
    int64_t mlVersions = 0;
    int64_t mlReferences = 0;
    int64_t mlFiles = 0;
    std::vector<std::pair<int64_t, int64_t>> mvCycles;  // assembly pairs that reference each other
};

// The simplest vault: that many parts of one version each in one folder,
// nothing shared, revised, referenced or locked by others.
VaultGenOptions goPlainPartsOptions(int documents);

// The vault must be new (as made by gvCreateVault). Throws ComError.
VaultGenResult gvGenerateVault(const KvdViewSettings& view, const VaultGenOptions& options);
