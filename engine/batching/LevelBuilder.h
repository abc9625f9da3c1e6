#pragma once
// Builds the reference levels of one lot, main file by main file: every
// version that must be converted is placed after (or in the same level as,
// and after) the versions it references. How depends on the upgrade mode: one
// level per lot in the new-version modes, several in the overwrite modes.
// Works on the manager's records and its where-used list; throws only what
// the containers throw (the caller reports it).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include "batching/BatchingHost.h"
#include "manager/UpgradeMgr.h"

class LevelBuilder {
public:
    using Record = CUpgradeMgr::_CONVFILEINFO;
    using Lot = CUpgradeMgr::Lot;

    LevelBuilder(CUpgradeMgr& manager, BatchingHost& host);

    // Places the main file and what it references into the lot's levels; the
    // batch number is the number of the lot's last level and grows with every
    // level opened.
    void mvBuildLevels(std::int32_t mainDocumentId, std::uint32_t& batchNumber, Lot& levels);
    // Latest-parent mode only: selected files that no main file's walk placed
    // at their latest version, each into a level of its own in the first lot.
    void mvPlaceMissedFiles(std::uint32_t& batchNumber, Lot& levels);

    // Walks repeated inside one level are skipped when they cannot change it
    // (on by default; tests compare with it off).
    static void mvSetSkipRepeatedWalks(bool skip);

private:
    Record* mpoFind(std::int32_t documentId) const;
    // visit(child, reference) for each reference of the version to a known
    // document, with the record on the walk's path meanwhile; a visit that
    // returns false ends the walk.
    template <typename Visit>
    void mvWalkReferences(Record* record, std::int16_t version, Visit visit);
    bool mbMatchesFileType(const Record* record) const;
    bool mbInBatch(const Record* record) const;
    static bool mbHasVersion(const Record* record, std::int16_t version);
    bool mbHasPlacement(const Record* record, std::uint32_t batch, std::int16_t version) const;
    void mvOpenLevel();
    void mvPlace(Record* record, std::size_t level, std::int32_t folderId, std::int16_t version);
    bool mbKeepHighest(Record* record, std::size_t level, std::int16_t version);
    bool mbWanted(std::int32_t documentId, std::int16_t version, bool force);
    bool mbIsComplete(Record* record);
    bool mbIsCompleteMemo(Record* record, std::unordered_map<std::int32_t, bool>& memo);
    void mvPlaceWithReferences(Record* record, std::size_t level, std::int32_t folderId, std::int16_t version,
                               bool force, bool useLatest);
    void mvCompleteReferences(Record* record, std::size_t level, std::int32_t folderId, std::int16_t version,
                              bool direct, bool allow);
    void mvExpandReferencedVersions(Record* record, std::int32_t folderId, std::int16_t version, bool follow);
    void mvPlaceWhereUsed(Record* main);
    void mvBuildLatestParent(Record* main);
    void mvCompleteMainFile(Record* main, bool overwriteOneVersion);
    std::wstring msPathOf(const Record* record) const;
    std::size_t miLast() const { return m_lot->size() - 1; }

    CUpgradeMgr& m_manager;
    BatchingHost& m_host;
    std::wstring m_fileType;
    std::uint32_t m_onlyType = 0;  // 2 or 3 when the search file type admits only assemblies or drawings
    std::uint32_t* m_batch = nullptr;
    Lot* m_lot = nullptr;
    // Documents of the walk in progress: a reference back to one of them (a
    // cycle the analysis did not cut) is not followed again.
    std::unordered_set<std::int32_t> m_onPath;
    // (document, version) pairs whose reference walk (or followed expansion)
    // finished in the level of m_walkedBatch.
    bool mbAlreadyWalked(std::unordered_set<std::uint64_t>& walked, const Record* record, std::int16_t version);
    std::uint32_t m_walkedBatch = 0xFFFFFFFFu;
    std::unordered_set<std::uint64_t> m_walked;
    std::unordered_set<std::uint64_t> m_followed;
};
