// Versions, references, last-saved releases and project paths of the records,
// read from the vault database: one record on a given connection, or every
// record of the files map in parallel with one connection per worker.
#include <objbase.h>
#include <iterator>
#include <vector>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "Db.h"
#include "KorvidVault.h"
#include "Parallel.h"
#include "SpMgr.h"
#include "analysis/AnalysisVault.h"
#include "analysis/ProjectPaths.h"
#include "analysis/RecordSlots.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "util/Str.h"
#include "vault/VaultDatabase.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;
using VersionEntry = CUpgradeMgr::_VERSIONREFS;

// The texts, result and references of a batch, kept by a worker so that its
// later batches are built and read in the same storage.
struct BatchText {
    Str sql, line;
    SpResultPtr result;
    std::vector<BatchEntry> references;  // of one version, before they are stored
};

// Fills the record's version entries. False when there is no connection or the
// batch failed; true also when the batch gave no rows (no version entries).
bool gbQueryVersions(CUpgradeMgr& manager, Record* record, const RefPtr<Db>& connection, BatchText& text)
{
    SpMgr* sp = gpoGetProcedures(connection);
    if (!sp)
        return false;
    Str& sql = text.sql;
    Str& line = text.line;
    sql = L"Set Transaction Isolation Level READ UNCOMMITTED\n";
    line.mvFormat(L"Exec KAZ_GetSimpleXRefs %u \n", static_cast<unsigned>(record->documentId));
    sql += line;
    line.mvFormat(L"Exec KAZ_GetVNLastSavedWithByVer %u, %u \n", static_cast<unsigned>(record->documentId),
                  static_cast<unsigned>(record->folderId));
    sql += line;
    sql += L"Set Transaction Isolation Level READ COMMITTED\n";
    SpResultPtr& result = text.result;
    if (FAILED(sp->mhExecute(sql.c_str(), result, true, false)))
        return false;
    if (!result)
        return true;

    // One entry per version the record has; rows of other versions are dropped.
    const long count = record->folderId != 0 ? record->latestVersion : record->selectedVersion;
    record->versions.assign(count > 0 ? static_cast<std::size_t>(count) : 0, VersionEntry());
    auto entryOf = [&](long version) -> VersionEntry* {
        return version >= 1 && version <= count ? &record->versions[static_cast<std::size_t>(version - 1)] : nullptr;
    };
    // A version's references are gathered first and stored at once: one
    // allocation per version, as the rows come by version.
    std::vector<BatchEntry>& gathered = text.references;
    gathered.clear();
    VersionEntry* current = nullptr;
    auto store = [&] {
        if (current && !gathered.empty())
            current->references.insert(current->references.end(), std::make_move_iterator(gathered.begin()),
                                       std::make_move_iterator(gathered.end()));
        gathered.clear();
    };
    while (result->mbNextRow()) {
        VersionEntry* entry = entryOf(result->miGetInt(1));
        if (entry != current) {
            store();
            current = entry;
        }
        if (!entry)
            continue;
        BatchEntry& reference = gathered.emplace_back();
        reference.first = static_cast<std::int32_t>(result->miGetInt(2));
        reference.second.folderId = static_cast<std::int32_t>(result->miGetInt(3));
        reference.second.version = static_cast<std::int16_t>(result->miGetInt(4));
    }
    store();
    if (!manager.m_processTargetFormat) {
        result->mvNextResultSet();
        const std::wstring& build = manager.m_cadBuildName;
        while (result->mbNextRow()) {
            VersionEntry* entry = entryOf(result->miGetInt(1));
            // An unknown build name never matches (an empty release text would).
            if (entry)
                entry->converted = !build.empty() && gbSameTextNoCase(result->msGetStr(2), build);
        }
    }
    return true;
}

// The comments of the record's versions, from the enumerator's first position.
void gvReadVersionTexts(Record* record, IKvdEnumeratorVersion5* versions)
{
    LONGLONG position = 0;
    gvThrowIfFailed(versions->GetFirstPosition(&position), L"GetFirstPosition()");
    for (VersionEntry& entry : record->versions) {
        ComPtr<IKvdVersion5> version;
        gvThrowIfFailed(versions->GetNext(&position, version.Put()), L"GetNext()");
        if (!version)
            throw ComError(E_POINTER, L"GetNext()");
        Bstr comment;
        gvThrowIfFailed(version->get_Comment(comment.Put()), L"get_Comment()");
        entry.versionText = comment.Str();
    }
}

// COM on a worker thread of the parallel read, for as long as the worker runs.
class WorkerComScope {
public:
    WorkerComScope() : m_hr(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~WorkerComScope()
    {
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }
    WorkerComScope(const WorkerComScope&) = delete;
    WorkerComScope& operator=(const WorkerComScope&) = delete;

private:
    HRESULT m_hr;
};

struct FailedRecord {
    Record* record;
    const wchar_t* reason;
};

struct WorkerSlot {
    RefPtr<Db> connection;
    std::vector<Record*> records;
    BatchText text;
};

}  // namespace

bool CUpgradeMgr::mbReadVersionsAndReferences(_CONVFILEINFO* record, RefPtr<Db> connection)
{
    BatchText text;
    return record && gbQueryVersions(*this, record, connection, text);
}

void CUpgradeMgr::mvQueryVersionsAndReferences(_CONVFILEINFO* record, RefPtr<Db> connection)
{
    BatchText text;
    if (record)
        gbQueryVersions(*this, record, connection, text);
}

void CUpgradeMgr::mvReadProjectPaths(_CONVFILEINFO* record, RefPtr<Db> connection)
{
    if (record && !gbReadProjectPaths(record, connection))
        gvNoteUnreadProjectPaths(*this, record);
}

void CUpgradeMgr::mvReadReferencesParallel()
{
    const std::size_t workers = m_workerCount > 0 ? m_workerCount : 1;
    std::vector<Record*> ordered;
    ordered.reserve(m_files.size());
    for (auto& item : m_files)
        ordered.push_back(item.second);

    UpgradeWizardState* wizard = gpoGetWizard();
    const std::wstring vaultName = wizard ? wizard->m_vaultName : std::wstring();
    std::vector<std::vector<Record*>> dealt = gvDealIntoSlots(ordered, workers);
    std::vector<WorkerSlot> slots(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        slots[i].records = std::move(dealt[i]);
        if (!slots[i].records.empty())
            slots[i].connection = gpoOpenVaultDatabase(vaultName);
    }

    ConcurrentVector<FailedRecord> failed;
    gvParallelForEach(
        slots,
        [&](WorkerSlot& slot) {
            WorkerComScope com;
            for (Record* record : slot.records) {
                try {
                    if (!record->vaultFile)
                        throw ComError(E_POINTER, L"GetEnumeratorVersion()");
                    ComPtr<IKvdEnumeratorVersion5> versions;
                    gvThrowIfFailed(record->vaultFile->GetEnumeratorVersion(versions.Put()),
                                    L"GetEnumeratorVersion()");
                    if (!versions)
                        throw ComError(E_POINTER, L"GetEnumeratorVersion()");
                    if (!slot.connection) {
                        failed.push_back({record, L"no database connection"});
                        continue;
                    }
                    // What mbReadVersionsAndReferences does, in the worker's own batch texts.
                    if (!gbQueryVersions(*this, record, slot.connection, slot.text)) {
                        failed.push_back({record, L"the versions and references could not be read"});
                        continue;
                    }
                    gvReadVersionTexts(record, versions.Get());
                } catch (const ComError&) {
                    failed.push_back({record, L"a vault call failed"});
                }
            }
            if (slot.connection && slot.connection->mbIsOpen(nullptr))
                slot.connection->mvClose(false);
            slot.connection = nullptr;
            slot.records.clear();
        },
        static_cast<unsigned>(workers));

    for (std::size_t i = 0, n = failed.size(); i < n; ++i) {
        Record* record = failed[i].record;
        mvAddPathsToSet(record, m_excludedFiles);
        m_debugLog.mvWrite(gsFormat(L"::Record of document %d (%s) dropped: %s", record->documentId,
                                    record->name.c_str(), failed[i].reason),
                           true);
        auto it = m_files.find(record->documentId);
        if (it != m_files.end() && it->second == record)
            m_files.erase(it);
        if (m_recordsOwned)
            delete record;
    }
}
