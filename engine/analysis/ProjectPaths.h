#pragma once
// The project-path reads of records: one record on a connection, or many
// records with one batch per page of them.
#include <string>
#include <vector>
#include "RefPtr.h"
#include "manager/UpgradeMgr.h"

// Fills the record's folder paths. False when the batch failed (the map then
// stays empty); true also without a connection or without rows. A failed vault
// call for the root path raises ComError.
bool gbReadProjectPaths(CUpgradeMgr::_CONVFILEINFO* record, const RefPtr<Db>& connection);
// The debug-log line of a record whose project paths could not be read.
void gvNoteUnreadProjectPaths(CUpgradeMgr& manager, const CUpgradeMgr::_CONVFILEINFO* record);

// Records whose project paths are read later, a page of them with one batch
// (an Exec of the project-path procedure per record). Each record gets what its
// own batch would give. While it lives, the manager's mpoAddFileWithVersions
// queues its records here (m_projectPathPages) instead of reading at once; what
// is queued when it ends unread keeps no paths.
class ProjectPathPages {
public:
    static constexpr std::size_t kPageSize = 512;

    // Reads the vault's root path once; without it (a failed vault call) the
    // manager is not handed this object and its records read their own paths.
    ProjectPathPages(CUpgradeMgr& manager, RefPtr<Db> connection);
    ~ProjectPathPages();
    ProjectPathPages(const ProjectPathPages&) = delete;
    ProjectPathPages& operator=(const ProjectPathPages&) = delete;

    // Queues a record that is in the files map.
    void mvQueue(CUpgradeMgr::_CONVFILEINFO* record);
    // Reads a full page; the records queued so far stay valid until then.
    void mvReadIfFull();
    // Reads every queued record. A record whose paths cannot be read, by the
    // page's batch nor by its own, leaves the files map and is deleted, as
    // mpoAddFileWithVersions drops it.
    void mvRead();

private:
    CUpgradeMgr& m_manager;
    RefPtr<Db> m_connection;
    std::wstring m_root;
    std::vector<CUpgradeMgr::_CONVFILEINFO*> m_queued;
};
