/*
 * Fills an already created vault with a reproducible set of parts, assemblies and drawings. The
 * whole vault is first planned in memory as Doc and Folder vectors that refer to each other by
 * index, then written as rows in one transaction through BulkInsert, and last, in Write mode, as
 * archive files from several threads. Content builds a version's text from that plan alone, so the
 * row phase and the file phase get the same bytes without keeping them. Random choices come from
 * one seeded engine, so the order of the draws is part of the result.
 */
#include "VaultGenerator.h"
#include <windows.h>
#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include "CadDocument.h"
#include "ComError.h"
#include "KorvidVault.h"
#include "KvdDatabase.h"
#include "KvdStore.h"
#include "Parallel.h"
#include "StrConv.h"

namespace {


// Multi-row INSERT through one prepared statement per chunk size.
class BulkInsert {
public:
    // The row limit keeps a statement to at most 900 bound values for any table of up to 900
    // columns. The tables here have 2 to 8 columns, so each hits the cap of 100 rows; 8 columns
    // would allow 112.
    BulkInsert(KvdDatabase& db, std::wstring head, int columns)
        : m_db(db), m_head(std::move(head)), m_columns(columns), m_rowsPerStatement(std::max(1, std::min(100, 900 / columns)))
    {
    }
    // Rows still buffered are dropped here, so the owner must call Flush itself before the commit.
    ~BulkInsert() = default;
    // The row must hold exactly as many values as the head names columns. Values are kept flat,
    // row after row, and nothing else marks where a row ends.
    void Add(std::vector<KvdValue> row)
    {
        for (auto& v : row)
            m_values.push_back(std::move(v));
        if (++m_rows == m_rowsPerStatement)
            Flush();
    }
    void Flush()
    {
        // A table that got no rows, or a multiple of the chunk size, has nothing left, and VALUES
        // without a row is not valid SQL.
        if (m_rows == 0)
            return;
        std::wstring one = L"(" + std::wstring(m_columns * 2 - 1, L'?') + L")";
        for (size_t i = 2; i + 1 < one.size(); i += 2)
            one[i] = L',';
        std::wstring sql = m_head + L" VALUES " + one;
        for (int i = 1; i < m_rows; ++i)
            sql += L"," + one;
        m_db.mlExecute(sql, m_values);
        // Cleared only after the statement succeeded; an exception leaves the rows in the buffer.
        m_values.clear();
        m_rows = 0;
    }

private:
    KvdDatabase& m_db;
    std::wstring m_head;
    int m_columns;
    int m_rowsPerStatement;
    int m_rows = 0;
    std::vector<KvdValue> m_values;
};

// One reference of one document version. Being an index, child stays valid only while docs is
// neither reordered nor resized.
struct Ref {
    size_t child;      // index into documents
    int version;       // referenced version
};

struct Doc {
    VaultGenDocument info;
    size_t folder = 0;          // index into folders
    // Index into the release list for version 1; each later version moves one release on until the
    // list ends.
    int firstRelease = 0;
    // Planned children, the same for every version. References added for cycles go into refs only,
    // so this list keeps pointing to earlier documents.
    std::vector<size_t> children;
    std::vector<std::vector<Ref>> refs;  // per version (index v - 1)
};

// The path starts and ends with a backslash, the root being a single one, so names can be appended
// directly.
struct Folder {
    int64_t id;
    std::wstring path;  // "\A\B\"
};

std::vector<std::wstring> Split(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The folder "to" as seen from the folder "from", both below the root.
std::wstring Relative(const std::wstring& from, const std::wstring& to)
{
    auto a = Split(from), b = Split(to);
    size_t common = 0;
    while (common < a.size() && common < b.size() && _wcsicmp(a[common].c_str(), b[common].c_str()) == 0)
        ++common;
    std::wstring r;
    for (size_t i = common; i < a.size(); ++i)
        r += L"..\\";
    for (size_t i = common; i < b.size(); ++i)
        r += b[i] + L"\\";
    return r;
}

// Must stay a pure function of its arguments: it runs once for the size in the Versions row and
// again on a worker thread for the file. A random draw in here would make the two differ.
std::string Content(const std::vector<Doc>& docs, const std::vector<Folder>& folders, const Doc& d, int version,
                    const std::vector<std::wstring>& releases)
{
    CadDocument c;
    // The numbers 1, 2 and 3 given out during planning have to match the CadDocType values, as the
    // cast checks nothing.
    c.meType = static_cast<CadDocType>(d.info.miType);
    // With 4 releases and firstRelease 1, version 2 lists releases 1 and 2, and version 5 is
    // clamped to 1 to 3. The history has at least one entry because firstRelease is a valid index.
    int last = std::min<int>(d.firstRelease + version - 1, static_cast<int>(releases.size()) - 1);
    for (int i = d.firstRelease; i <= last; ++i)
        c.mvHistory.push_back(releases[i]);
    for (const auto& r : d.refs[version - 1]) {
        const Doc& child = docs[r.child];
        c.mvReferences.push_back(Relative(folders[d.folder].path, folders[child.folder].path) + child.info.msName);
    }
    c.mvConfigurations.push_back({L"Default", false, false});
    c.msActiveConfiguration = L"Default";
    if (c.meType == CadDocType::Drawing) {
        c.mvSheets.push_back(L"Sheet1");
        c.msActiveSheet = L"Sheet1";
    }
    c.mvProperties.emplace_back(L"Description", L"Document " + std::to_wstring(d.info.mlID));
    return gsFormatCadDocument(c);
}

bool WriteFile(const std::wstring& path, const std::string& data)
{
    // CREATE_ALWAYS replaces an existing file, and share mode 0 keeps others out while it is
    // written.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // The global qualifier is needed because the function here hides the Win32 one of the same
    // name.
    BOOL ok = ::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == data.size();
}

}  // namespace

// With no assemblies or drawings there are no references either, and any cycle request ends at
// once. All documents land in the single project folder with one version each.
VaultGenOptions goPlainPartsOptions(int documents)
{
    VaultGenOptions options;
    options.miDocuments = documents;
    options.miFolders = 1;
    options.miMaxVersions = 1;
    options.mdAssemblyShare = 0;
    options.mdDrawingShare = 0;
    options.mdOlderExtensionShare = 0;
    options.mdSharedShare = 0;
    options.mdRevisionShare = 0;
    options.mdLockedByOtherShare = 0;
    return options;
}

// Uses fixed IDs, documents from 1 and folders from 2, with plain INSERTs, so the vault must not
// hold rows under those IDs yet. Bad options and database or archive failures are reported as
// ComError.
VaultGenResult gvGenerateVault(const KvdViewSettings& view, const VaultGenOptions& options)
{
    VaultGenOptions o = options;
    // The older switch wins: when it is off, meArchiveFiles is ignored.
    if (!o.mbWriteArchiveFiles)
        o.meArchiveFiles = VaultGenOptions::ArchiveFiles::None;
    std::mt19937 rng(o.muSeed);
    // Adding, removing or reordering a draw changes everything generated after it for the same
    // seed. A share of 0 is never met, as the drawn number is at least 0, but it still uses up a
    // draw.
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    // n must be at least 1, since n - 1 would wrap around for 0.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const int releaseCount = static_cast<int>(o.mvReleases.size());
    if (releaseCount == 0 || o.miDocuments < 0 || o.miMaxVersions < 1)
        throw ComError(E_INVALIDARG, L"Invalid generator options.");

    // Folders: the root and numbered project folders, every third one nested.
    std::vector<Folder> folders{{1, L"\\"}};
    std::vector<std::tuple<int64_t, int64_t, std::wstring, std::wstring>> folderRows;
    for (int i = 1; i <= o.miFolders; ++i) {
        wchar_t name[32];
        size_t parent = 0;
        if (i % 3 == 0 && folders.size() > 1) {
            swprintf(name, 32, L"Sub%02d", i);
            // The parent is the folder made just before, so Sub03 lies below Project02 and Sub06
            // below Project05.
            parent = folders.size() - 1;
        } else {
            swprintf(name, 32, L"Project%02d", i);
        }
        Folder f{static_cast<int64_t>(folders.size() + 1), folders[parent].path + name + L"\\"};
        folderRows.emplace_back(f.id, folders[parent].id, name, f.path);
        folders.push_back(f);
    }

    // Documents: parts first, then assemblies, then drawings.
    std::vector<Doc> docs(o.miDocuments);
    // Both counts round down and parts take the rest: 10 documents with shares of 0.25 each give 2
    // assemblies, 2 drawings and 6 parts.
    int assemblies = static_cast<int>(o.miDocuments * o.mdAssemblyShare);
    int drawings = static_cast<int>(o.miDocuments * o.mdDrawingShare);
    int parts = std::max(0, o.miDocuments - assemblies - drawings);
    std::vector<size_t> partIdx, asmIdx;
    for (int i = 0; i < o.miDocuments; ++i) {
        Doc& d = docs[i];
        d.info.mlID = i + 1;
        // This order matters: children are picked from documents already planned, so their version
        // counts are known and the references form no loops until the cycles are added.
        d.info.miType = i < parts ? 1 : i < parts + assemblies ? 2 : 3;
        bool older = chance(o.mdOlderExtensionShare);
        static const wchar_t* const kNew[] = {L"", L"part", L"asm", L"drw"};
        static const wchar_t* const kExt[] = {L"", L".vtnprt", L".vtnasm", L".vtndrw"};
        static const wchar_t* const kOld[] = {L"", L".prt", L".asm", L".drw"};
        wchar_t name[64];
        swprintf(name, 64, L"%ls%06d%ls", kNew[d.info.miType], i + 1, older ? kOld[d.info.miType] : kExt[d.info.miType]);
        d.info.msName = name;
        // The root is used only when there is no other folder.
        d.folder = folders.size() > 1 ? 1 + pick(folders.size() - 1) : 0;
        d.info.mlFolderID = folders[d.folder].id;
        d.info.miVersions = 1 + static_cast<int>(pick(static_cast<size_t>(o.miMaxVersions)));
        d.firstRelease = static_cast<int>(pick(static_cast<size_t>(releaseCount)));
        if (d.info.miType == 2 && (!partIdx.empty() || !asmIdx.empty())) {
            int n = 1 + static_cast<int>(pick(static_cast<size_t>(std::max(1, o.miMaxChildren))));
            std::set<size_t> chosen;
            for (int k = 0; k < n; ++k) {
                // Subassemblies are drawn from a small pool so that they are shared.
                bool sub = !asmIdx.empty() && chance(0.3);
                size_t c = sub ? asmIdx[pick(std::min<size_t>(asmIdx.size(), 20))] : partIdx.empty() ? asmIdx[pick(asmIdx.size())]
                                                                                             : partIdx[pick(partIdx.size())];
                // The set drops repeated picks, so an assembly can end up with fewer than n
                // children, and a child appears once per version.
                chosen.insert(c);
            }
            d.children.assign(chosen.begin(), chosen.end());
        } else if (d.info.miType == 3 && (!partIdx.empty() || !asmIdx.empty())) {
            bool ofAssembly = !asmIdx.empty() && (partIdx.empty() || chance(0.5));
            d.children.push_back(ofAssembly ? asmIdx[pick(asmIdx.size())] : partIdx[pick(partIdx.size())]);
        }
        d.refs.resize(d.info.miVersions);
        for (int v = 0; v < d.info.miVersions; ++v)
            for (size_t c : d.children) {
                int latest = docs[c].info.miVersions;
                // An older reference is strictly older: with latest 4, pick(3) gives 0 to 2 and so
                // versions 1 to 3.
                int ver = latest > 1 && chance(o.mdOlderReferenceShare) ? 1 + static_cast<int>(pick(latest - 1)) : latest;
                d.refs[v].push_back({c, ver});
            }
        if (d.info.miType == 1)
            partIdx.push_back(i);
        else if (d.info.miType == 2)
            asmIdx.push_back(i);
    }

    VaultGenResult result;
    // Cycles: a subassembly's latest version references the assembly that uses it.
    for (int k = 0, tries = 0; k < o.miCycles && tries < 1000; ++tries) {
        // Without assemblies no cycle is possible. The limit on tries also ends the loop when
        // suitable pairs run out, so fewer cycles than requested may result.
        if (asmIdx.empty())
            break;
        Doc& a = docs[asmIdx[pick(asmIdx.size())]];
        auto sub = std::find_if(a.children.begin(), a.children.end(), [&](size_t c) { return docs[c].info.miType == 2; });
        if (sub == a.children.end())
            continue;
        Doc& b = docs[*sub];
        size_t aIndex = static_cast<size_t>(a.info.mlID - 1);
        auto& last = b.refs.back();
        // Skips a pair that is already linked back, which would otherwise be counted twice.
        if (std::any_of(last.begin(), last.end(), [&](const Ref& r) { return r.child == aIndex; }))
            continue;
        last.push_back({aIndex, a.info.miVersions});
        result.mvCycles.emplace_back(a.info.mlID, b.info.mlID);
        ++k;
    }

    // Rows.
    try {
        KvdDatabase db(view.msDatabaseConnection);
        KvdTransaction tx(db);
        std::wstring owner = view.msLoggedInUser.empty() ? L"admin" : view.msLoggedInUser;
        db.mlExecute(L"INSERT OR IGNORE INTO Users(Login, FullName) VALUES(?, ?)", {owner, owner});
        for (const wchar_t* u : {L"designer1", L"designer2", L"checker"})
            db.mlExecute(L"INSERT OR IGNORE INTO Users(Login, FullName, Email) VALUES(?, ?, ?)",
                         {std::wstring(u), std::wstring(u) + L" (generated)", std::wstring(u) + L"@example.invalid"});
        // Read back rather than assumed, because INSERT OR IGNORE leaves an existing user with its
        // own ID.
        int64_t other = giKvdInt(db.mvScalar(L"SELECT UserID FROM Users WHERE Login = 'designer1'"));
        db.mlExecute(L"INSERT OR IGNORE INTO Workflows(WorkflowID, Name) VALUES(1, 'Default Workflow')");
        int64_t state = 1;
        for (const wchar_t* s : {L"Under Editing", L"Waiting for Approval", L"Approved"})
            db.mlExecute(L"INSERT OR IGNORE INTO WorkflowStates(StateID, WorkflowID, Name, Position) VALUES(?, 1, ?, ?)",
                         {state, std::wstring(s), state}), ++state;
        for (const wchar_t* v : {L"Description", L"Number", L"Material"})
            db.mlExecute(L"INSERT OR IGNORE INTO Variables(Name) VALUES(?)", {std::wstring(v)});
        auto variableId = [&](const wchar_t* n) {
            return giKvdInt(db.mvScalar(L"SELECT VariableID FROM Variables WHERE Name = ?", {std::wstring(n)}));
        };
        int64_t varDescription = variableId(L"Description"), varNumber = variableId(L"Number"),
                varMaterial = variableId(L"Material");
        // Rows are in creation order, so a parent is inserted before its subfolder. The root gets
        // no row here.
        for (const auto& [id, parent, name, path] : folderRows)
            db.mlExecute(L"INSERT INTO Folders(FolderID, ParentFolderID, Name, Path) VALUES(?, ?, ?, ?)", {id, parent, name, path});

        // Each table sends its rows when its own buffer is full, so they do not advance in step.
        // With 3 versions per document, the first 100 Versions rows go out while 34 Documents rows
        // still wait; the tables agree only after the final flush.
        BulkInsert documents(db, L"INSERT INTO Documents(DocumentID, Name, FolderID, LatestVersion, StateID, Revision)", 6);
        BulkInsert inFolders(db, L"INSERT INTO DocumentsInFolders(DocumentID, FolderID)", 2);
        BulkInsert versions(db, L"INSERT INTO Versions(DocumentID, Version, Comment, Size, LastSavedWith, ArchiveFile, "
                                L"CheckedInBy, CheckedInAt)", 8);
        BulkInsert xrefs(db, L"INSERT OR IGNORE INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion)", 5);
        BulkInsert values(db, L"INSERT INTO VariableValues(DocumentID, Version, VariableID, Value)", 4);
        BulkInsert tags(db, L"INSERT INTO RevisionTags(DocumentID, Tag, Version, Comment, Created)", 5);
        BulkInsert pending(db, L"INSERT INTO ArchivePending(DocumentID, Version, Content)", 3);
        BulkInsert locks(db, L"INSERT INTO Locks(DocumentID, UserID, Computer, FolderID, LocalPath, Created)", 6);
        static const wchar_t* const kMaterials[] = {L"Steel", L"Aluminium", L"Plastic"};
        for (const Doc& d : docs) {
            int64_t id = d.info.mlID;
            std::wstring revision;
            if (chance(o.mdRevisionShare)) {
                // Tag A marks version 1 and B the latest version, so B needs at least two
                // versions. The Documents row carries the newest tag, or an empty text when there
                // is none.
                revision = d.info.miVersions > 1 && chance(0.5) ? L"B" : L"A";
                tags.Add({id, std::wstring(L"A"), int64_t{1}, std::wstring(L"First release"), std::wstring(L"2020-01-01T00:00:00")});
                if (revision == L"B")
                    tags.Add({id, revision, int64_t{d.info.miVersions}, std::wstring(L"Second release"),
                              std::wstring(L"2021-01-01T00:00:00")});
            }
            documents.Add({id, d.info.msName, d.info.mlFolderID, int64_t{d.info.miVersions}, int64_t(1 + pick(3)), revision});
            inFolders.Add({id, d.info.mlFolderID});
            if (folders.size() > 2 && chance(o.mdSharedShare)) {
                size_t second = 1 + pick(folders.size() - 1);
                // A pick of the document's own folder adds nothing, which avoids a duplicate row
                // and makes sharing somewhat rarer than the option says.
                if (second != d.folder)
                    inFolders.Add({id, folders[second].id});
            }
            for (int v = 1; v <= d.info.miVersions; ++v) {
                // Same clamp as in Content, so LastSavedWith equals the last history entry of the
                // file.
                int release = std::min(d.firstRelease + v - 1, releaseCount - 1);
                std::string content = Content(docs, folders, d, v, o.mvReleases);
                versions.Add({id, int64_t{v}, L"Version " + std::to_wstring(v), int64_t(content.size()), o.mvReleases[release],
                              gsKvdArchiveName(id, v, d.info.msName), int64_t{1}, std::wstring(L"2020-01-01T00:00:00")});
                for (const auto& r : d.refs[v - 1]) {
                    const Doc& c = docs[r.child];
                    xrefs.Add({id, int64_t{v}, c.info.mlID, c.info.mlFolderID, int64_t{r.version}});
                    ++result.mlReferences;
                }
                values.Add({id, int64_t{v}, varDescription, L"Document " + std::to_wstring(id)});
                values.Add({id, int64_t{v}, varNumber, L"N-" + std::to_wstring(id)});
                if (d.info.miType == 1)
                    values.Add({id, int64_t{v}, varMaterial, std::wstring(kMaterials[id % 3])});
                // Deferred mode stores the content, converted from UTF-8 to wide text, with the
                // version instead of writing a file.
                if (o.meArchiveFiles == VaultGenOptions::ArchiveFiles::Deferred)
                    pending.Add({id, int64_t{v}, gsWiden(content, CP_UTF8)});
                ++result.mlVersions;
            }
            if (chance(o.mdLockedByOtherShare))
                locks.Add({id, other, std::wstring(L"STATION-B"), d.info.mlFolderID,
                           L"C:\\Vaults\\Other" + folders[d.folder].path + d.info.msName, std::wstring(L"2024-01-01T00:00:00")});
        }
        // Sends the incomplete last chunks. A new BulkInsert has to be added to this list, or its
        // remaining rows are lost.
        for (BulkInsert* b : {&documents, &inFolders, &versions, &xrefs, &values, &tags, &pending, &locks})
            b->Flush();
        tx.mvCommit();
    } catch (const KvdDbError& e) {
        throw ComError(KVD_E_DATABASE, e.Text());
    }

    // Archive files, written in parallel.
    if (o.meArchiveFiles == VaultGenOptions::ArchiveFiles::Write) {
        // Creates folders named by three hex digits, for 10 documents 000 to 00A, and at most 000
        // to FFF. Results are ignored since a folder may already exist; a missing one shows up as
        // a failed write, because CreateFileW makes no folders.
        for (int i = 0; i < 4096 && i <= o.miDocuments; ++i) {
            wchar_t sub[8];
            swprintf(sub, 8, L"\\%03X", i);
            CreateDirectoryW((view.msArchiveFolder + sub).c_str(), nullptr);
        }
        std::vector<std::pair<size_t, int>> jobs;
        for (size_t i = 0; i < docs.size(); ++i)
            for (int v = 1; v <= docs[i].info.miVersions; ++v)
                jobs.emplace_back(i, v);
        // Workers only ever set this flag, and the remaining jobs still run after a failure.
        // Everything else they share is only read.
        std::atomic<bool> failed{false};
        gvParallelFor<size_t>(0, jobs.size(), [&](size_t j) {
            const Doc& d = docs[jobs[j].first];
            int v = jobs[j].second;
            std::wstring path = view.msArchiveFolder + L"\\" + gsKvdArchiveName(d.info.mlID, v, d.info.msName);
            if (!WriteFile(path, Content(docs, folders, d, v, o.mvReleases)))
                failed = true;
        }, 4);  // the file system does not gain from more writers
        // The transaction is already committed at this point, so this exception does not take back
        // the rows.
        if (failed)
            throw ComError(KVD_E_ARCHIVE, L"Cannot write the archive files.");
        result.mlFiles = static_cast<int64_t>(jobs.size());
    }

    // Kept in planning order: the entry at index i has document ID i + 1, and the first folder ID
    // is the root.
    for (const Doc& d : docs)
        result.mvDocuments.push_back(d.info);
    for (const Folder& f : folders)
        result.mvFolderIDs.push_back(f.id);
    return result;
}
