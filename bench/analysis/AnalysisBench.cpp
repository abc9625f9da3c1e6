// PreAnalyze on a generated vault with 8 workers and with 1, next to the raw
// read of the vault database (every document's references and last-saved rows
// through SpMgr, the batch the analysis sends) on 8 connections and on 1, and
// next to the set-based floor (the same rows with one query per table over
// each connection's range of documents), all measured in the same run.
// Prints documents per second, the time of each phase of PreAnalyze, the heap
// allocations per record of record making and of the parallel read, the
// speed-up of 8 workers over 1, the parallel read's vault calls alone (no
// database) on as many threads, the project-path batches alone (record making's
// database round trips, a batch per page of records, and a batch per record as
// a record made on its own reads them), the same queries straight on the
// database stand-in's connection without a batch (what one query costs in the
// ODBC driver, Wine's ODBC and SQLite) and the peak memory.
//   analysisbench [documents]   (default 100000)
//
// Allocations are counted at the C runtime's malloc, calloc and realloc and at
// SysAllocString* as the program and the vault client DLL import them, so they
// cover the engine, the database stand-in and the vault client; what Wine's
// ODBC, COM and the SQLite driver allocate inside is not counted. Queries are
// counted the same way at ODBC's SQLExecute and SQLExecDirectW.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <psapi.h>
#include <shellapi.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "Db.h"
#include "KorvidVault.h"
#include "KvdSettings.h"
#include "OdbcConnection.h"
#include "SpMgr.h"
#include "VaultGenerator.h"
#include "analysis/AnalysisPhases.h"
#include "analysis/AnalysisUi.h"
#include "analysis/AnalysisVault.h"
#include "analysis/ProjectPaths.h"
#include "NoCadUpgradeMgr.h"
#include "state/WizardState.h"
#include "ApplicationId.h"
#include "vault/VaultDatabase.h"

namespace {

// A manager that is ready for PreAnalyze without any dialog having filled it. A pass that needs a
// fresh start builds a new one, because PreAnalyze and the steps Analyze replays by hand both
// leave their records in m_files.
class BenchManager : public NoCadUpgradeMgr {
public:
    BenchManager()
    {
        for (const wchar_t* ext : {L"vtnprt", L"prt", L"vtnasm", L"asm", L"vtndrw", L"drw"})
            m_handledExtensions.insert(ext);
        m_cadBuildName = L"12000";
        mvSetCoordinator(true);
    }
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- Allocation counting through the import tables ---------------------------

std::atomic<unsigned long long> g_heapAllocations{0};
// The counters are atomic because the hooks run on whichever worker thread makes the call. Relaxed
// order is enough: no other data is published through them, and they serve as plain totals.
std::atomic<unsigned long long> g_textAllocations{0};
std::atomic<unsigned long long> g_queries{0};

using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using SysAllocStringFn = BSTR(WINAPI*)(const OLECHAR*);
using SysAllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
// The functions the hooks forward to. PatchImport stores the original here before it writes the
// hook into an import slot, so a hook reached through a patched slot finds its pointer set.
MallocFn g_malloc = nullptr;
CallocFn g_calloc = nullptr;
ReallocFn g_realloc = nullptr;
SysAllocStringFn g_sysAllocString = nullptr;
SysAllocStringLenFn g_sysAllocStringLen = nullptr;
using ExecuteFn = SQLRETURN(SQL_API*)(SQLHSTMT);
using ExecDirectFn = SQLRETURN(SQL_API*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
ExecuteFn g_execute = nullptr;
ExecDirectFn g_execDirect = nullptr;

// Must keep the signature and calling convention of the import it replaces. It forwards through
// g_malloc and not malloc, since the program's own import of malloc is patched too and a plain
// call would come back here without end.
void* __cdecl CountingMalloc(size_t n)
{
    g_heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return g_malloc(n);
}
void* __cdecl CountingCalloc(size_t n, size_t size)
{
    g_heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return g_calloc(n, size);
}
// Counts calls and not new blocks: a realloc that grows a block in place, or fails, adds one like
// any other.
void* __cdecl CountingRealloc(void* p, size_t n)
{
    g_heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return g_realloc(p, n);
}
// Strings have a counter of their own. What SysAllocString allocates inside OLEAUT32 goes through
// that DLL's imports, which are not patched, so a BSTR does not also show up in g_heapAllocations.
BSTR WINAPI CountingSysAllocString(const OLECHAR* s)
{
    g_textAllocations.fetch_add(1, std::memory_order_relaxed);
    return g_sysAllocString(s);
}
BSTR WINAPI CountingSysAllocStringLen(const OLECHAR* s, UINT n)
{
    g_textAllocations.fetch_add(1, std::memory_order_relaxed);
    return g_sysAllocStringLen(s, n);
}

// Adds one per execution whatever its outcome, so a statement prepared once and executed ten times
// counts as ten queries.
SQLRETURN SQL_API CountingExecute(SQLHSTMT statement)
{
    g_queries.fetch_add(1, std::memory_order_relaxed);
    return g_execute(statement);
}
SQLRETURN SQL_API CountingExecDirect(SQLHSTMT statement, SQLWCHAR* sql, SQLINTEGER length)
{
    g_queries.fetch_add(1, std::memory_order_relaxed);
    return g_execDirect(statement, sql, length);
}

// Points the module's import of dll!function at hook; the first original seen is kept.
void PatchImport(HMODULE module, const char* dll, const char* function, void* hook, void** original)
{
    // A module handle is the address its image is loaded at. The offsets read from the headers
    // below are relative to that address, so base is added to each before it is used as a pointer.
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return;
    // The descriptor array carries no count; an entry whose Name is zero ends it. The loop goes on
    // after a match, so a DLL that is listed in more than one descriptor is patched in all of
    // them.
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), dll) != 0)
            continue;
        // Two arrays run in step: names says which function a slot is for, thunk holds the address
        // the program calls through. The loader has overwritten the second with addresses, so the
        // names have to come from OriginalFirstThunk, and both pointers must advance together.
        auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        for (; names->u1.AddressOfData; ++names, ++thunk) {
            // An import by ordinal carries no name to compare, and its value must not be followed
            // as an offset.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(name->Name), function) != 0)
                continue;
            // The slot may lie in a read-only page, so it is made writable for the change and then
            // put back. The last call passes protect for the old value as well, because
            // VirtualProtect fails without a place to store it.
            DWORD protect = 0;
            VirtualProtect(&thunk->u1.Function, sizeof(thunk->u1.Function), PAGE_READWRITE, &protect);
            // With two modules patched, the first supplies the original. A later slot is
            // redirected only if it holds that same address, because the hook forwards to one
            // function and would otherwise send the call elsewhere. A slot that already holds the
            // hook differs from the original too, so patching a module twice changes nothing.
            if (!*original)
                *original = reinterpret_cast<void*>(thunk->u1.Function);
            if (reinterpret_cast<void*>(thunk->u1.Function) == *original)
                thunk->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
            VirtualProtect(&thunk->u1.Function, sizeof(thunk->u1.Function), protect, &protect);
        }
    }
}

// Accepts null, which GetModuleHandleW returns for a DLL that is not loaded; that module is then
// left uncounted. The DLL names must match the import table apart from case: a module that takes
// malloc from a runtime of another name adds nothing to the counts.
void CountAllocationsOf(HMODULE module)
{
    if (!module)
        return;
    PatchImport(module, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&CountingMalloc),
                reinterpret_cast<void**>(&g_malloc));
    PatchImport(module, "msvcrt.dll", "calloc", reinterpret_cast<void*>(&CountingCalloc),
                reinterpret_cast<void**>(&g_calloc));
    PatchImport(module, "msvcrt.dll", "realloc", reinterpret_cast<void*>(&CountingRealloc),
                reinterpret_cast<void**>(&g_realloc));
    PatchImport(module, "OLEAUT32.dll", "SysAllocString", reinterpret_cast<void*>(&CountingSysAllocString),
                reinterpret_cast<void**>(&g_sysAllocString));
    PatchImport(module, "OLEAUT32.dll", "SysAllocStringLen", reinterpret_cast<void*>(&CountingSysAllocStringLen),
                reinterpret_cast<void**>(&g_sysAllocStringLen));
    PatchImport(module, "odbc32.dll", "SQLExecute", reinterpret_cast<void*>(&CountingExecute),
                reinterpret_cast<void**>(&g_execute));
    PatchImport(module, "odbc32.dll", "SQLExecDirectW", reinterpret_cast<void*>(&CountingExecDirect),
                reinterpret_cast<void**>(&g_execDirect));
}

// Allocations and queries counted so far.
struct Allocations {
    // A reading of the three totals, taken one after the other and not as one snapshot. The totals
    // only grow, so a difference must be later minus earlier; the other way round the unsigned
    // values would wrap.
    unsigned long long heap = 0, texts = 0, queries = 0;
    static Allocations Now() { return {g_heapAllocations.load(), g_textAllocations.load(), g_queries.load()}; }
    Allocations operator-(const Allocations& o) const { return {heap - o.heap, texts - o.texts, queries - o.queries}; }
};

// --- The phases of one PreAnalyze ------------------------------------------------

struct Phase {
    std::wstring name;
    double seconds = 0;
    Allocations allocations;
};

// Splits a run into consecutive intervals: End closes the one opened by Start or by the End before
// it, so no time falls between phases. With Start at 0 s, End(a) at 2 s and End(b) at 5 s, a gets
// 2 s and b gets 3 s. There is no lock, so calls must not overlap.
class PhaseClock {
public:
    void Start()
    {
        m_phases.clear();
        m_last = std::chrono::steady_clock::now();
        m_lastAllocations = Allocations::Now();
    }
    void End(const wchar_t* name)
    {
        auto now = std::chrono::steady_clock::now();
        // Read before push_back, so the clock's own allocations for the entry and its name are
        // charged to the next phase and not to the one being closed.
        Allocations a = Allocations::Now();
        m_phases.push_back({name, std::chrono::duration<double>(now - m_last).count(), a - m_lastAllocations});
        m_last = now;
        m_lastAllocations = a;
    }
    const std::vector<Phase>& Phases() const { return m_phases; }

private:
    std::vector<Phase> m_phases;
    std::chrono::steady_clock::time_point m_last;
    Allocations m_lastAllocations;
};

// Shared by Analyze and RecordsWithoutDatabase. Start clears the list, so the phases of a pass
// have to be copied out before the next pass begins.
PhaseClock g_clock;

// The raw read: the analysis' versions batch for every document, blocks of
// documents on `connections` connections at once.
enum class Batch { Versions, ProjectPaths, ProjectPathPages };

double RawRead(const std::wstring& connection, const std::vector<std::pair<long, long>>& docs, unsigned connections,
               size_t& rows, Batch batch = Batch::Versions)
{
    std::atomic<size_t> total{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    // Rounded up so that the blocks cover every document. Ten documents on 8 connections give (10
    // + 7) / 8 = 2 per block: workers 0 to 4 take two each, and workers 5 to 7 start at index 10
    // or beyond and read nothing.
    size_t block = (docs.size() + connections - 1) / connections;
    for (unsigned w = 0; w < connections; ++w) {
        // w is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference, which holds because this function joins the threads before its
        // locals go away.
        workers.emplace_back([&, w] {
            // Every worker opens its own connection inside the timed span, so the result includes
            // the cost of connecting.
            RefPtr<Db> db = new Db(connection.c_str(), true);
            if (FAILED(db->mhOpen(DbAccessAll, L"", nullptr, nullptr, false)))
                return;
            SpMgr* sp = db->mpoGetSp(nullptr);
            size_t mine = 0;
            wchar_t sql[256];
            std::wstring page;
            // A page batch covers kPageSize documents per turn of the loop; the other two kinds
            // cover one.
            const size_t step = batch == Batch::ProjectPathPages ? ProjectPathPages::kPageSize : 1;
            for (size_t i = w * block; i < docs.size() && i < (w + 1) * block; i += step) {
                if (batch == Batch::ProjectPathPages) {
                    page = L"Set Transaction Isolation Level READ UNCOMMITTED\n";
                    // Bounded by the worker's own block as well as by the list. Without that, the
                    // last page of a block would run into the next worker's documents and they
                    // would be read and counted twice.
                    for (size_t k = i; k < i + step && k < docs.size() && k < (w + 1) * block; ++k) {
                        _snwprintf(sql, 255, L"Exec KAZ_GetProjectPaths %u \n", static_cast<unsigned>(docs[k].first));
                        // _snwprintf writes no terminator when the text fills the given length, so
                        // the last element is set by hand.
                        sql[255] = L'\0';
                        page += sql;
                    }
                    page += L"Set Transaction Isolation Level READ COMMITTED\n";
                } else if (batch == Batch::Versions)
                    _snwprintf(sql, 255,
                               L"Set Transaction Isolation Level READ UNCOMMITTED\nExec KAZ_GetSimpleXRefs %u \n"
                               L"Exec KAZ_GetVNLastSavedWithByVer %u, %u \nSet Transaction Isolation Level READ "
                               L"COMMITTED\n",
                               static_cast<unsigned>(docs[i].first), static_cast<unsigned>(docs[i].first),
                               static_cast<unsigned>(docs[i].second));
                else
                    _snwprintf(sql, 255,
                               L"Set Transaction Isolation Level READ UNCOMMITTED\nExec KAZ_GetProjectPaths %u \n"
                               L"Set Transaction Isolation Level READ COMMITTED\n",
                               static_cast<unsigned>(docs[i].first));
                sql[255] = L'\0';
                SpResultPtr r;
                if (FAILED(sp->mhExecute(batch == Batch::ProjectPathPages ? page.c_str() : sql, r, true, false)) || !r)
                    continue;
                // Goes through all rows of all result sets, so the time covers fetching the data
                // and not just sending the batch.
                for (int s = 0; s < r->miResultSetCount(); ++s, r->mvNextResultSet())
                    while (r->mbNextRow())
                        ++mine;
            }
            // The worker counts in a local and adds it once at the end, which keeps the threads
            // from contending for the shared total on every row.
            total += mine;
            db->mvClose(false);
        });
    }
    for (auto& t : workers)
        t.join();
    rows = total;
    return Seconds(start);
}

// The set-based floor: the same rows with one query per table over each
// connection's range of document ids, `connections` connections at once.
double SetRead(const std::wstring& connection, const std::vector<std::pair<long, long>>& docs, unsigned connections,
               size_t& rows)
{
    std::vector<long> ids;
    for (const auto& d : docs)
        ids.push_back(d.first);
    // BETWEEN needs the smallest and largest id of a block, and blocks of a sorted list give
    // ranges that do not overlap. Ten ids 1 to 10 on 4 connections make blocks of 3, so the ranges
    // are 1-3, 4-6, 7-9 and 10-10.
    std::sort(ids.begin(), ids.end());
    std::atomic<size_t> total{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    size_t block = (ids.size() + connections - 1) / connections;
    for (unsigned w = 0; w < connections; ++w) {
        // Unlike the loop in RawRead, the worker indexes ids[w * block] straight away, so one
        // without ids must not start. Ten ids on 8 connections have blocks of 2, and worker 5
        // would begin at index 10, past the end. An empty list starts no thread at all.
        if (w * block >= ids.size())
            break;
        workers.emplace_back([&, w] {
            // The exception has to be caught within the thread: one that leaves a thread's
            // function ends the whole process.
            try {
                OdbcConnection db(connection);
                // Both ends are inclusive, hence the - 1. The min cuts the last block short when
                // it is not full.
                const SqlValue range[] = {int64_t{ids[w * block]},
                                          int64_t{ids[std::min(ids.size(), (w + 1) * block) - 1]}};
                static const SqlColumn refColumns[] = {SqlColumn::Int, SqlColumn::Int, SqlColumn::Int,
                                                       SqlColumn::Int, SqlColumn::Int};
                static const SqlColumn versionColumns[] = {SqlColumn::Int, SqlColumn::Int, SqlColumn::Text};
                std::vector<SqlValue> cells;
                size_t mine = db.muQueryInto(L"SELECT DocumentID, Version, RefDocumentID, RefFolderID, RefVersion FROM "
                                             L"XRefs WHERE DocumentID BETWEEN ? AND ?",
                                             range, refColumns, cells);
                // Drops the first query's cells but keeps the vector's storage for the second
                // query to fill.
                cells.clear();
                mine += db.muQueryInto(L"SELECT DocumentID, Version, LastSavedWith FROM Versions WHERE DocumentID "
                                       L"BETWEEN ? AND ?",
                                       range, versionColumns, cells);
                db.mvCommit();
                total += mine;
            } catch (const OdbcError& e) {
                fwprintf(stderr, L"analysisbench: set-based read: %ls\n", e.Message().c_str());
            }
        });
    }
    for (auto& t : workers)
        t.join();
    rows = total;
    return Seconds(start);
}

// The queries of a batch straight on the connection, one document after the
// other, `connections` connections at once: prepared once, no batch text to
// parse, no transaction; what each query costs below SpMgr.
double QueryFloor(const std::wstring& connection, const std::vector<std::pair<long, long>>& docs, unsigned connections,
                  Batch batch)
{
    std::atomic<bool> failed{false};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    size_t block = (docs.size() + connections - 1) / connections;
    for (unsigned w = 0; w < connections; ++w) {
        workers.emplace_back([&, w] {
            try {
                OdbcConnection db(connection, true);
                static const SqlColumn refColumns[] = {SqlColumn::Int, SqlColumn::Int, SqlColumn::Int, SqlColumn::Int};
                static const SqlColumn twoColumns[] = {SqlColumn::Int, SqlColumn::Text};
                std::vector<SqlValue> cells;
                // The rows go into cells and are thrown away with the next document, so memory
                // stays at about one document's worth however long the block is.
                for (size_t i = w * block; i < docs.size() && i < (w + 1) * block; ++i) {
                    const SqlValue id[] = {int64_t{docs[i].first}};
                    cells.clear();
                    // Any batch other than ProjectPaths gets the two version queries further down,
                    // so ProjectPathPages is not a meaningful argument here.
                    if (batch == Batch::ProjectPaths) {
                        db.muQueryInto(L"SELECT f.FolderID, f.Path FROM DocumentsInFolders d JOIN Folders f ON "
                                       L"f.FolderID = d.FolderID WHERE d.DocumentID = ? ORDER BY f.FolderID",
                                       id, twoColumns, cells);
                        continue;
                    }
                    db.muQueryInto(L"SELECT Version, RefDocumentID, RefFolderID, RefVersion FROM XRefs WHERE "
                                   L"DocumentID = ? ORDER BY Version, RefDocumentID, RefFolderID",
                                   id, refColumns, cells);
                    db.muQueryInto(L"SELECT Version, COALESCE(LastSavedWith, '') FROM Versions WHERE DocumentID = ? "
                                   L"ORDER BY Version",
                                   id, twoColumns, cells);
                }
            } catch (const OdbcError& e) {
                // exchange returns the previous value, so the first worker to fail prints its
                // message and the others stay quiet even if all of them fail at once.
                if (!failed.exchange(true))
                    fwprintf(stderr, L"analysisbench: query floor: %ls\n", e.Message().c_str());
            }
        });
    }
    for (auto& t : workers)
        t.join();
    return Seconds(start);
}

// The latest version and its size of every document, as the Files page's
// search results carry them.
struct Latest {
    // These defaults do not reach a record: ReadLatest overwrites both fields of an entry, and
    // Select copies from entries it finds and from nothing else.
    long version = -1;
    std::uint32_t size = 0xFFFFFFFFu;
};
// Called once, ahead of the timed passes, which share the result. The join is an inner one, so a
// document without a Versions row for its latest version is absent from the map.
std::map<long, Latest> ReadLatest(const std::wstring& connection)
{
    std::map<long, Latest> latest;
    OdbcConnection db(connection);
    static const SqlColumn columns[] = {SqlColumn::Int, SqlColumn::Int, SqlColumn::Int};
    std::vector<SqlValue> cells;
    db.muQueryInto(L"SELECT d.DocumentID, d.LatestVersion, v.Size FROM Documents d JOIN Versions v ON v.DocumentID = "
                   L"d.DocumentID AND v.Version = d.LatestVersion",
                   {}, columns, cells);
    db.mvCommit();
    // The cells lie flat, row after row, three to a row: row 2 is at 6, 7 and 8. Testing i + 2
    // keeps the last access in range and ends the loop at once on an empty result.
    for (size_t i = 0; i + 2 < cells.size(); i += 3)
        latest[static_cast<long>(std::get<int64_t>(cells[i]))] = {static_cast<long>(std::get<int64_t>(cells[i + 1])),
                                                                   static_cast<std::uint32_t>(std::get<int64_t>(cells[i + 2]))};
    return latest;
}

// Fills the manager as a search on the Files page would. The records are allocated anew for every
// manager, so no pass sees what an earlier one wrote into them.
void Select(CUpgradeMgr& manager, const VaultGenResult& generated, const std::map<long, Latest>& latest)
{
    for (const VaultGenDocument& d : generated.mvDocuments) {
        auto* record = new CUpgradeMgr::_CONVFILEINFO();
        record->documentId = static_cast<std::int32_t>(d.mlID);
        record->folderId = static_cast<std::int32_t>(d.mlFolderID);
        record->name = d.msName;
        // A document missing from the map keeps the version and size its record was constructed
        // with.
        auto it = latest.find(static_cast<long>(d.mlID));
        if (it != latest.end()) {
            record->checkedInVersion = it->second.version;
            record->size = it->second.size;
        }
        manager.m_searchResults.push_back(record);
    }
}

// The vault calls of the parallel read alone, no database: every record's
// version enumerator, its versions and their comments, the records dealt in
// blocks to `threads` threads at once.
Phase VaultCallsAlone(const std::vector<CUpgradeMgr::_CONVFILEINFO*>& records, unsigned threads)
{
    std::atomic<bool> failed{false};
    // Taken before the threads are started, as is the clock, so the cost of creating and joining
    // them is part of both figures.
    const Allocations before = Allocations::Now();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    const size_t block = (records.size() + threads - 1) / threads;
    for (unsigned w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (size_t i = w * block; i < records.size() && i < (w + 1) * block; ++i) {
                // Declared inside the loop, so the interfaces are released before the thread
                // reaches CoUninitialize. The record's vaultFile is used without a null test; the
                // caller has to pass records whose vault objects have been fetched.
                ComPtr<IKvdEnumeratorVersion5> versions;
                LONGLONG position = 0;
                if (FAILED(records[i]->vaultFile->GetEnumeratorVersion(versions.Put())) || !versions ||
                    FAILED(versions->GetFirstPosition(&position))) {
                    failed = true;
                    continue;
                }
                // The enumerator is asked for exactly latestVersion versions: a record at version
                // 3 makes three GetNext calls, one at version 0 makes none.
                for (long v = 0; v < records[i]->latestVersion; ++v) {
                    ComPtr<IKvdVersion5> version;
                    Bstr comment;
                    // The order matters: the pointer is tested after GetNext has succeeded and
                    // before get_Comment is called through it. A failure sets the flag and the
                    // loop goes on, so one message after the join covers them all.
                    if (FAILED(versions->GetNext(&position, version.Put())) || !version ||
                        FAILED(version->get_Comment(comment.Put())))
                        failed = true;
                }
            }
            ::CoUninitialize();
        });
    }
    for (auto& t : workers)
        t.join();
    Phase phase{L"vault calls", Seconds(start), Allocations::Now() - before};
    if (failed)
        fwprintf(stderr, L"analysisbench: a vault call of the parallel read failed\n");
    return phase;
}

// The results of two runs on separate managers: total, phases, made and records come from a full
// PreAnalyze, parallel and vaultCalls from a second manager prepared by hand.
struct AnalysisPass {
    double total = 0;     // the whole PreAnalyze
    double parallel = 0;  // the parallel read alone, on records made beforehand
    Phase vaultCalls;     // its vault calls alone, on the same records
    size_t records = 0;   // at the end of PreAnalyze
    size_t made = 0;      // by record making
    std::vector<Phase> phases;
};

// First times a whole PreAnalyze, then rebuilds its state up to the parallel read on a second
// manager so that this step can be timed alone. Needs the wizard set and its database open. Each
// manager has its own scope, so the first is gone before the second is built and the two do not
// add up in the peak memory.
AnalysisPass Analyze(const VaultGenResult& generated, const std::map<long, Latest>& latest, unsigned workers)
{
    AnalysisPass pass;
    {
        BenchManager manager;
        manager.m_workerCount = static_cast<std::uint16_t>(workers);
        Select(manager, generated, latest);
        // PreAnalyze calls the hook as a phase ends. The number of records is taken right at the
        // end of record making, because later phases may change m_files. The lambda refers to
        // pass, so the hook is removed again before this function returns.
        gvSetAnalysisPhaseHook([&](const wchar_t* phase) {
            g_clock.End(phase);
            if (std::wstring(phase) == analysis_phase::kRecords)
                pass.made = manager.m_files.size();
        });
        auto start = std::chrono::steady_clock::now();
        g_clock.Start();
        manager.PreAnalyze(nullptr);
        pass.total = Seconds(start);
        gvSetAnalysisPhaseHook(nullptr);
        pass.phases = g_clock.Phases();
        pass.records = manager.m_files.size();
    }
    {
        BenchManager manager;
        manager.m_workerCount = static_cast<std::uint16_t>(workers);
        // PreAnalyze does not run on this manager, so the flag is set by hand.
        manager.m_recordsOwned = true;
        Select(manager, generated, latest);
        gvPrefetchVaultObjects(manager);  // the file objects and their versions, as PreAnalyze has them
        {
            // Follows record making's pattern: after every record a full page is read, and the
            // call after the loop reads what is left. With pages of 10, 25 records would give two
            // reads in the loop and one of 5 after it. Without the last read, those records would
            // have no project paths.
            ProjectPathPages paths(manager, gpoGetWizard()->m_database);
            for (auto* result : manager.m_searchResults) {
                manager.mpoAddFileWithVersions(result, false, true);
                paths.mvReadIfFull();
            }
            paths.mvRead();
        }
        // Copied from the map into a vector so that the threads can take blocks of it by index.
        std::vector<CUpgradeMgr::_CONVFILEINFO*> records;
        for (const auto& item : manager.m_files)
            records.push_back(item.second);
        // Runs ahead of mvReadReferencesParallel, so it works on records that read has not yet
        // changed.
        pass.vaultCalls = VaultCallsAlone(records, workers);
        auto start = std::chrono::steady_clock::now();
        manager.mvReadReferencesParallel();
        pass.parallel = Seconds(start);
    }
    return pass;
}

// Record making of a PreAnalyze without the wizard's database connection, so
// without its project-path batch: what the vault client's calls and making the
// records cost (the parallel read opens its own connections).
Phase RecordsWithoutDatabase(const VaultGenResult& generated, const std::map<long, Latest>& latest)
{
    UpgradeWizardState* wizard = gpoGetWizard();
    // This reference keeps the connection alive while the wizard's own is null; the same
    // connection is handed back at the end, and wmain later closes it through the wizard.
    RefPtr<Db> database = wizard->m_database;
    wizard->m_database = nullptr;
    Phase records;
    {
        BenchManager manager;
        manager.m_workerCount = 1;
        Select(manager, generated, latest);
        gvSetAnalysisPhaseHook([&](const wchar_t* phase) { g_clock.End(phase); });
        g_clock.Start();
        manager.PreAnalyze(nullptr);
        gvSetAnalysisPhaseHook(nullptr);
        // The other phases ran without a connection as well and are dropped. If no phase has the
        // name, the result is an empty Phase with zero counts.
        for (const Phase& phase : g_clock.Phases())
            if (phase.name == analysis_phase::kRecords)
                records = phase;
    }
    wizard->m_database = database;
    return records;
}

void DeleteTree(const std::wstring& folder)
{
    // SHFileOperationW expects a list of paths that ends with two null characters. The one
    // appended here ends the path, and the one c_str() supplies ends the list.
    std::wstring from = folder + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // FOF_NO_UI suppresses confirmation and error windows, which would stop an unattended run.
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    size_t documents = argc > 1 ? wcstoul(argv[1], nullptr, 10) : 100000;
    ::CoInitialize(nullptr);
    // The three hooks answer or swallow what the analysis would show, with OK for message boxes
    // and IDYES for the file list, so PreAnalyze does not wait for a user.
    gvSetAnalysisMessageBoxHook([](HWND, const std::wstring&, UINT) { return IDOK; });
    gvSetShowFilesHook([](bool, const std::wstring&, const std::wstring&, const std::wstring&, HWND) -> INT_PTR {
        return IDYES;
    });
    gvSetEventReportHook([](const std::wstring&) {});

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the folder name, and in the vault name below, keeps two benches running at
    // the same time apart.
    std::wstring folder = std::wstring(temp) + L"trv_analysisbench_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);

    KvdViewSettings view;
    VaultGenResult generated;
    auto genStart = std::chrono::steady_clock::now();
    try {
        KvdCreateOptions create;
        create.msVaultName = L"AnalysisBench" + std::to_wstring(GetCurrentProcessId());
        create.msDataFolder = folder + L"\\data";
        create.msLocalViewFolder = folder + L"\\view";
        create.msLogin = L"bench";
        view = gvCreateVault(create);
        VaultGenOptions options;
        options.miDocuments = static_cast<int>(documents);
        // About 200 documents to a folder: 100000 documents give 501 folders. The + 1 leaves one
        // folder when there are fewer than 200 documents.
        options.miFolders = static_cast<int>(documents / 200 + 1);
        options.mbWriteArchiveFiles = false;
        options.miCycles = 10;
        generated = gvGenerateVault(view, options);
    } catch (const ComError& e) {
        fwprintf(stderr, L"analysisbench: the vault could not be generated: %ls\n", e.Message().c_str());
        return 1;
    }
    wprintf(L"generated %zu documents in %.1f s\n", generated.mvDocuments.size(), Seconds(genStart));

    UpgradeWizardState wizard;
    // Analyze and RecordsWithoutDatabase reach this object through gpoGetWizard. It lives on this
    // stack frame, so the pointer is taken back before wmain returns.
    gvSetWizard(&wizard);
    int rc = 0;
    try {
        ComPtr<IUnknown> unknown;
        gvThrowIfFailed(CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid()),
                        L"CoCreateInstance()");
        gvThrowIfFailed(OleRun(unknown.Get()), L"OleRun()");
        // Comes after CoCreateInstance because GetModuleHandleW finds only modules that are
        // already loaded, and before the bench starts any worker thread, since the import slots
        // are changed without a lock.
        CountAllocationsOf(GetModuleHandleW(nullptr));
        CountAllocationsOf(GetModuleHandleW(L"KorvidVault.dll"));
        ComPtr<IKvdVault> vault = unknown.QueryTo<IKvdVault>();
        gvThrowIfFailed(vault->LoginEx(Bstr(gszTravisoApplicationId).Get(), Bstr(view.msVaultName).Get(), 0),
                        L"LoginEx()");
        wizard.m_vault = vault;
        wizard.m_vaultName = view.msVaultName;
        wizard.m_database = gpoOpenVaultDatabase(view.msVaultName);
        wizard.m_computerName = gsKvdComputerName();

        // Pairs of document id and folder id; RawRead passes the second as the other argument of
        // the last-saved query.
        std::vector<std::pair<long, long>> docs;
        for (const auto& d : generated.mvDocuments)
            docs.emplace_back(static_cast<long>(d.mlID), static_cast<long>(d.mlFolderID));
        const double n = static_cast<double>(docs.size());
        const std::map<long, Latest> latest = ReadLatest(view.msDatabaseConnection);
        // The first analysis of the process also opens and warms the vault client's reader
        // connections and statements; it is shown apart, and the passes below all run warm.
        {
            AnalysisPass cold = Analyze(generated, latest, 8);
            wprintf(L"first PreAnalyze of the process (8 workers, cold): %.2f s (%zu records); the passes below run "
                    L"warm\n",
                    cold.total, cold.records);
            for (const Phase& phase : cold.phases)
                wprintf(L"    %-17ls %7.3f s\n", phase.name.c_str(), phase.seconds);
        }
        // Index 0 holds the figures for 8 workers and index 1 those for one worker.
        double raws[2] = {}, totals[2] = {}, parallels[2] = {}, vaultCalls[2] = {};
        for (unsigned workers : {8u, 1u}) {
            size_t rows = 0, setRows = 0;
            double raw = RawRead(view.msDatabaseConnection, docs, workers, rows);
            double floor = SetRead(view.msDatabaseConnection, docs, workers, setRows);
            AnalysisPass pass = Analyze(generated, latest, workers);
            const int at = workers == 1 ? 1 : 0;
            raws[at] = raw;
            totals[at] = pass.total;
            parallels[at] = pass.parallel;
            // For example, 100000 documents in 5 s print as 20000 documents/s and 50.0 us per
            // document.
            wprintf(L"%u worker(s): raw read %.2f s (%.0f documents/s, %zu rows, %.1f us per document); set-based "
                    L"floor %.2f s (%zu rows, %.2f x the raw read)\n",
                    workers, raw, n / raw, rows, raw * 1e6 / n, floor, setRows, floor / raw);
            wprintf(L"  PreAnalyze %.2f s (%.0f documents/s, %zu records, %.2f x the raw read); its parallel read alone "
                    L"%.2f s (%.0f documents/s), of it the vault calls alone (no database) %.2f s, %.2f us per record, "
                    L"%.1f allocations, %.1f BSTRs and %.2f queries per record\n",
                    pass.total, n / pass.total, pass.records, pass.total / raw, pass.parallel, n / pass.parallel,
                    pass.vaultCalls.seconds, pass.vaultCalls.seconds * 1e6 / n,
                    static_cast<double>(pass.vaultCalls.allocations.heap) / n,
                    static_cast<double>(pass.vaultCalls.allocations.texts) / n,
                    static_cast<double>(pass.vaultCalls.allocations.queries) / n);
            vaultCalls[at] = pass.vaultCalls.seconds;
            for (const Phase& phase : pass.phases) {
                // Record making and the parallel read work per record made; the rest per final record.
                const bool perMade = phase.name == analysis_phase::kRecords || phase.name == analysis_phase::kParallelRead;
                // At least 1, so that a pass that made no records does not divide by zero.
                const double per = static_cast<double>(std::max<size_t>(1, perMade ? pass.made : pass.records));
                wprintf(L"    %-17ls %7.3f s  %7.2f us per record  %6.1f allocations, %5.1f BSTRs and %5.2f "
                        L"queries per record\n",
                        phase.name.c_str(), phase.seconds, phase.seconds * 1e6 / per,
                        static_cast<double>(phase.allocations.heap) / per,
                        static_cast<double>(phase.allocations.texts) / per,
                        static_cast<double>(phase.allocations.queries) / per);
            }
        }
        Phase bare = RecordsWithoutDatabase(generated, latest);
        wprintf(L"record making without the database connection (no project-path batch): %.3f s, %.2f us per record, "
                L"%.1f allocations, %.1f BSTRs and %.2f queries per record\n",
                bare.seconds, bare.seconds * 1e6 / n, static_cast<double>(bare.allocations.heap) / n,
                static_cast<double>(bare.allocations.texts) / n, static_cast<double>(bare.allocations.queries) / n);
        // Record making's project paths, as it sends them (a batch per page of records) and as a record
        // made on its own reads them (a batch of its own), on one connection.
        size_t pathRows = 0, pageRows = 0;
        // Both calls run the same procedure for the same documents, so the two row counts should
        // agree; a difference means that some batch failed and was skipped.
        double pages = RawRead(view.msDatabaseConnection, docs, 1, pageRows, Batch::ProjectPathPages);
        double paths = RawRead(view.msDatabaseConnection, docs, 1, pathRows, Batch::ProjectPaths);
        wprintf(L"project-path batches alone: by pages of %zu records (as record making sends them) %.2f s, %.1f us "
                L"per document (%zu rows); one per record %.2f s, %.1f us per document (%zu rows)\n",
                ProjectPathPages::kPageSize, pages, pages * 1e6 / n, pageRows, paths, paths * 1e6 / n, pathRows);
        const double pathQuery = QueryFloor(view.msDatabaseConnection, docs, 1, Batch::ProjectPaths);
        // The order is the reverse of the arrays above: index 0 is one connection and index 1 is
        // eight.
        const double versionQueries[2] = {QueryFloor(view.msDatabaseConnection, docs, 1, Batch::Versions),
                                          QueryFloor(view.msDatabaseConnection, docs, 8, Batch::Versions)};
        wprintf(L"the same queries straight on the connection (no batch, no transaction): project-path query %.1f us "
                L"per document; the versions batch's two queries %.1f us per document on 1 connection, %.1f on 8 "
                L"(%.2f x as fast)\n",
                pathQuery * 1e6 / n, versionQueries[0] * 1e6 / n, versionQueries[1] * 1e6 / n,
                versionQueries[0] / versionQueries[1]);
        // Time with one worker over time with 8, so above 1 means faster: 12 s against 3 s prints
        // 4.00.
        wprintf(L"8 workers against 1: PreAnalyze %.2f x as fast, its parallel read %.2f x, its vault calls alone "
                L"%.2f x, raw read %.2f x\n",
                totals[1] / totals[0], parallels[1] / parallels[0], vaultCalls[1] / vaultCalls[0], raws[1] / raws[0]);
    } catch (const ComError& e) {
        // Execution continues below, so the memory figures are still printed and the connection,
        // the vault and the folder are still cleaned up.
        fwprintf(stderr, L"analysisbench: %ls\n", e.Message().c_str());
        rc = 1;
    }
    // The peaks cover the process from its start, so they include generating the vault and not
    // just the analysis.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        wprintf(L"peak working set %.1f MB, peak private bytes %.1f MB\n", counters.PeakWorkingSetSize / 1048576.0,
                counters.PeakPagefileUsage / 1048576.0);

    // The database and the vault object are let go before the view and the folder are deleted,
    // since Windows does not delete files that are held open. The pointer is null if the run
    // failed before the database was opened.
    if (wizard.m_database)
        wizard.m_database->mvClose(false);
    wizard.m_database = nullptr;
    wizard.m_vault.Reset();
    gvSetWizard(nullptr);
    gvDeleteVaultView(view.msVaultName);
    DeleteTree(folder);
    return rc;
}
