// Project paths of records from the vault database: one record's own batch, or
// a page of records with one batch of an Exec per record.
#include "analysis/ProjectPaths.h"
#include <objbase.h>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "Db.h"
#include "KorvidVault.h"
#include "SpMgr.h"
#include "analysis/AnalysisVault.h"
#include "util/Str.h"
#include "vault/VaultDatabase.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

// The isolation level stays in force on the connection after the statement, so each batch that
// lowers it ends by setting it back. Reading uncommitted rows keeps the path query from waiting on
// other sessions' row locks.
constexpr const wchar_t* kReadUncommitted = L"Set Transaction Isolation Level READ UNCOMMITTED\n";
constexpr const wchar_t* kReadCommitted = L"Set Transaction Isolation Level READ COMMITTED\n";

// Without a vault the root is empty and no error is raised; a failed call raises ComError.
std::wstring gsRootFolderPath()
{
    std::wstring root;
    if (ComPtr<IKvdVault> vault = gpoGetAnalysisVault()) {
        Bstr path;
        gvThrowIfFailed(vault->get_RootFolderPath(path.Put()), L"get_RootFolderPath()");
        root = path.Str();
    }
    return root;
}

// The caller passes line in as a scratch buffer, so a page of records reuses one string.
void gvAppendExec(Str& sql, Str& line, const Record* record)
{
    line.mvFormat(L"Exec KAZ_GetProjectPaths %u \n", static_cast<unsigned>(record->documentId));
    sql += line;
}

// Fills the record's folder paths from the rows of the result's current set.
void gvFillFolderPaths(Record* record, SpResult& result, const std::wstring& root)
{
    // Column 1 is the key and column 2 the path below the root. No separator is added: root
    // "C:\V", path "\A\" and name "b.x" give "C:\V\A\b.x". If a key comes twice, emplace keeps the
    // first row's path.
    while (result.mbNextRow()) {
        const std::wstring path = result.msGetStr(2);
        std::wstring full;
        full.reserve(root.size() + path.size() + record->name.size());
        full.append(root).append(path).append(record->name);
        record->folderPaths.emplace(static_cast<std::int32_t>(result.miGetInt(1)), std::move(full));
    }
}

bool gbReadBelowRoot(Record* record, const RefPtr<Db>& connection, const std::wstring& root)
{
    record->folderPaths.clear();
    SpMgr* sp = gpoGetProcedures(connection);
    // Without a procedure object there is nothing to read; this counts as success with no paths,
    // so the caller keeps the record.
    if (!sp)
        return true;
    Str sql = kReadUncommitted;
    Str line;
    gvAppendExec(sql, line, record);
    sql += kReadCommitted;
    SpResultPtr result;
    if (FAILED(sp->mhExecute(sql.c_str(), result, true, false)))
        return false;
    if (result)
        gvFillFolderPaths(record, *result, root);
    return true;
}

}  // namespace

bool gbReadProjectPaths(CUpgradeMgr::_CONVFILEINFO* record, const RefPtr<Db>& connection)
{
    record->folderPaths.clear();
    return gbReadBelowRoot(record, connection, gsRootFolderPath());
}

void gvNoteUnreadProjectPaths(CUpgradeMgr& manager, const CUpgradeMgr::_CONVFILEINFO* record)
{
    manager.m_debugLog.mvWrite(
        gsFormat(L"::Project paths of document %d (%s) could not be read", record->documentId, record->name.c_str()),
        true);
}

ProjectPathPages::ProjectPathPages(CUpgradeMgr& manager, RefPtr<Db> connection)
    : m_manager(manager), m_connection(std::move(connection))
{
    try {
        m_root = gsRootFolderPath();
    } catch (const ComError&) {
        return;  // each record then reads its own paths, and meets the failure there
    }
    m_queued.reserve(kPageSize);
    // Registered last, when the root is known, so that records are not queued for an object that
    // cannot complete their paths.
    m_manager.m_projectPathPages = this;
}

ProjectPathPages::~ProjectPathPages()
{
    // Unregisters itself only while it is still the registered object, leaving another one in
    // place.
    if (m_manager.m_projectPathPages == this)
        m_manager.m_projectPathPages = nullptr;
}

void ProjectPathPages::mvQueue(CUpgradeMgr::_CONVFILEINFO* record)
{
    record->folderPaths.clear();
    m_queued.push_back(record);
}

void ProjectPathPages::mvReadIfFull()
{
    if (m_queued.size() >= kPageSize)
        mvRead();
}

void ProjectPathPages::mvRead()
{
    if (m_queued.empty())
        return;
    SpMgr* sp = gpoGetProcedures(m_connection);
    // The queued records stay in the files map with empty paths, just as in the read of a single
    // record.
    if (!sp) {
        m_queued.clear();
        return;
    }
    Str sql = kReadUncommitted;
    Str line;
    for (const Record* record : m_queued)
        gvAppendExec(sql, line, record);
    sql += kReadCommitted;
    SpResultPtr result;
    // Result sets are matched to records by position, so their number must equal the queue's. With
    // 512 records and 511 sets it would be unclear whose set is absent, and the records are read
    // one by one instead.
    if (SUCCEEDED(sp->mhExecute(sql.c_str(), result, true, false)) && result &&
        static_cast<std::size_t>(result->miResultSetCount()) == m_queued.size()) {
        for (std::size_t i = 0; i < m_queued.size(); ++i) {
            // The result starts on its first set, so the move comes before every record but the
            // first.
            if (i)
                result->mvNextResultSet();
            gvFillFolderPaths(m_queued[i], *result, m_root);
        }
        m_queued.clear();
        return;
    }
    // The page's batch failed: each record reads its own, and one that fails
    // again is dropped.
    for (Record* record : m_queued) {
        if (gbReadBelowRoot(record, m_connection, m_root))
            continue;
        // The log line reads the record's id and name and so must come before the delete.
        gvNoteUnreadProjectPaths(m_manager, record);
        auto it = m_manager.m_files.find(record->documentId);
        // Compares the pointer too, so that a different record stored under the same id stays in
        // the map.
        if (it != m_manager.m_files.end() && it->second == record)
            m_manager.m_files.erase(it);
        if (m_manager.m_recordsOwned)
            delete record;
    }
    m_queued.clear();
}
