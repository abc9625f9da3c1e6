#include "Procedures.h"
#include <algorithm>
#include <set>
#include "OdbcConnection.h"
#include "SqlIdList.h"

namespace {

int64_t Int(const ProcedureCall& c, size_t i) { return std::get<int64_t>(c.args[i]); }

// Runs a query and appends its rows as the next result set.
template <size_t P, size_t C>
void AddSet(ProcedureCall& c, std::wstring_view sql, const SqlValue (&params)[P], const SqlColumn (&columns)[C])
{
    c.db.muQueryInto(sql, params, columns, c.results.Add(C).cells);
}

constexpr SqlColumn kInt = SqlColumn::Int;
constexpr SqlColumn kText = SqlColumn::Text;

// One row per reference of any version of the document: referencing version,
// referenced document, its folder, referenced version.
void GetSimpleXRefs(ProcedureCall& c)
{
    static const SqlColumn columns[] = {kInt, kInt, kInt, kInt};
    const SqlValue params[] = {Int(c, 0)};
    AddSet(c, L"SELECT Version, RefDocumentID, RefFolderID, RefVersion FROM XRefs "
              L"WHERE DocumentID = ? ORDER BY Version, RefDocumentID, RefFolderID",
           params, columns);
}

// One row per version of the document: version, the CAD release that last saved
// it. The folder argument does not narrow the versions: a document has the same
// versions in every folder it is shared into.
void GetVNLastSavedWithByVer(ProcedureCall& c)
{
    static const SqlColumn columns[] = {kInt, kText};
    const SqlValue params[] = {Int(c, 0)};
    AddSet(c, L"SELECT Version, COALESCE(LastSavedWith, '') FROM Versions WHERE DocumentID = ? ORDER BY Version",
           params, columns);
}

// One row per folder holding the document: folder id, the folder's path below
// the vault root ("\" for the root, "\A\B\" below it).
void GetProjectPaths(ProcedureCall& c)
{
    static const SqlColumn columns[] = {kInt, kText};
    const SqlValue params[] = {Int(c, 0)};
    AddSet(c, L"SELECT f.FolderID, f.Path FROM DocumentsInFolders d JOIN Folders f ON f.FolderID = d.FolderID "
              L"WHERE d.DocumentID = ? ORDER BY f.FolderID",
           params, columns);
}

// The project paths of several documents in one query, handed out as one result
// set per call (a document asked for twice gets its rows twice).
void GetProjectPathsOfMany(ProcedureCalls& c)
{
    std::vector<int64_t> ids;
    ids.reserve(c.calls.size());
    for (const SqlExec* call : c.calls)
        ids.push_back(std::get<int64_t>(call->arguments[0]));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    static const SqlColumn columns[] = {kInt, kInt, kText};
    const SqlValue params[] = {gsSqlIdList(ids)};
    std::vector<SqlValue> cells;
    const size_t rows = c.db.muQueryInto(
        L"SELECT d.DocumentID, f.FolderID, f.Path FROM DocumentsInFolders d JOIN Folders f ON f.FolderID = d.FolderID "
        L"WHERE d.DocumentID IN (SELECT value FROM json_each(?)) ORDER BY d.DocumentID, f.FolderID",
        params, columns, cells);

    // The rows of each document: [first, end) by its position among the ids.
    std::vector<std::pair<size_t, size_t>> spans(ids.size(), {0, 0});
    for (size_t r = 0, i = 0; r < rows; ++r) {
        const int64_t* found = std::get_if<int64_t>(&cells[r * 3]);
        const int64_t id = found ? *found : 0;
        while (i < ids.size() && ids[i] < id)
            ++i;
        if (!found || i == ids.size() || ids[i] != id)
            throw OdbcError(L"KAZ_GetProjectPaths: the set query gave a document that was not asked for");
        if (spans[i].second == 0)
            spans[i].first = r;
        spans[i].second = r + 1;
    }
    // A document's rows go to its last call by move, to the ones before by copy.
    std::vector<size_t> uses(ids.size(), 0);
    std::vector<size_t> at(c.calls.size());
    for (size_t k = 0; k < c.calls.size(); ++k) {
        const int64_t id = std::get<int64_t>(c.calls[k]->arguments[0]);
        at[k] = static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
        ++uses[at[k]];
    }
    c.results.Reserve(c.calls.size());
    for (size_t k = 0; k < c.calls.size(); ++k) {
        const auto [first, end] = spans[at[k]];
        const bool last = --uses[at[k]] == 0;
        SpResultSet& set = c.results.Add(2);
        set.cells.reserve((end - first) * 2);
        for (size_t r = first; r < end; ++r)
            for (size_t column = 1; column < 3; ++column) {
                if (last)
                    set.cells.push_back(std::move(cells[r * 3 + column]));
                else
                    set.cells.push_back(cells[r * 3 + column]);
            }
    }
}

// Queues one notification per distinct known user of #Recipients (none without
// the table). Arguments: product, event text, work instruction file, computer,
// user name, code, detail.
void GenerateToolNotifications(ProcedureCall& c)
{
    std::set<int64_t> users;
    for (const auto& t : c.temps)
        if (gbSameSqlName(t.name, L"#Recipients"))
            for (const auto& row : t.rows)
                users.insert(row[0]);
    for (int64_t user : users)
        c.db.mlExecute(L"INSERT INTO Notifications(UserID, Product, EventText, WorkInstruction, Computer, UserName, Code, Detail, Created) "
                       L"SELECT UserID, ?, ?, ?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%S', 'now') FROM Users WHERE UserID = ?",
                       {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5], c.args[6], user});
}

const std::vector<ProcedureDef>& Definitions()
{
    using A = SqlArg;
    static const std::vector<ProcedureDef> defs = {
        {L"KAZ_GetSimpleXRefs", {A::Int}, false, GetSimpleXRefs},
        {L"KAZ_GetVNLastSavedWithByVer", {A::Int, A::Int}, false, GetVNLastSavedWithByVer},
        {L"KAZ_GetProjectPaths", {A::Int}, false, GetProjectPaths, GetProjectPathsOfMany},
        {L"KAZ_GenerateToolNotifications", {A::Text, A::Text, A::Text, A::Text, A::Text, A::Int, A::Text}, true,
         GenerateToolNotifications},
    };
    return defs;
}

}  // namespace

const ProcedureDef* gpoFindProcedure(const std::wstring& name)
{
    for (const auto& d : Definitions())
        if (gbSameSqlName(d.name, name))
            return &d;
    return nullptr;
}

void gvInsertLogRows(OdbcConnection& db, const std::wstring& logName, const std::vector<TRVTLogRow>& rows,
                     const std::wstring& prefix, const std::wstring& suffix)
{
    for (const auto& r : rows) {
        auto flag = [](bool b) { return SqlValue{int64_t{b ? 1 : 0}}; };
        db.mlExecute(L"INSERT INTO TRVTLogRows(LogName, Prefix, Suffix, Col1, Col2, Col2Text, Col3, Col3Text, Col4, Col5, "
                     L"Col6, Col7, Col8, Col9, Col10, Col11, Status, Saved) "
                     L"VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%S', 'now'))",
                     {logName, prefix, suffix, int64_t{r.iCol1}, int64_t{r.iCol2}, r.sCol2, int64_t{r.iCol3}, r.sCol3, r.sCol4,
                      int64_t{r.iCol5}, flag(r.bCol6), r.sCol7, flag(r.bCol8), r.sCol9, flag(r.bCol10), r.sCol11,
                      int64_t{r.iStatus}});
    }
}
