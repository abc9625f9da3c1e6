/*
 * Runs batches of Exec statements through SpMgr against a temporary SQLite vault and checks result
 * sets, isolation level, error codes and the rows left behind. SetUp loads schema and sample rows
 * over separate connections, then opens m_db and takes m_sp from it. Tests send batches through
 * m_sp and inspect tables with Query, which opens a connection of its own and so sees only
 * committed rows. The expected values rest on the sample ids: documents 10 and 11, folders 1 to 3,
 * users 1 and 5.
 */
#include <gtest/gtest.h>
#include <thread>
#include "Db.h"
#include "OdbcConnection.h"
#include "SpMgr.h"
#include "SpTrvt.h"
#include "TempVaultDb.h"
#include "VaultDbSettings.h"

namespace {

// A vault database with two folders, a shared part, an assembly with three
// versions and two users.
class VaultDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::wstring schema = gsReadVaultSchema();
        if (schema.empty())
            GTEST_SKIP() << "the vault schema is not in the source tree";
        m_connection = gsSqliteConnection(m_dir.Path() + L"\\vault.db");
        gvRunSqlScript(m_connection, schema);
        // Document 10 is in folders 2 and 3, document 11 in folder 1, which the schema script
        // supplies. Links and references are inserted out of order, for example folder 3 before
        // folder 2, so the ascending results the tests expect are not the insertion order.
        // Changing an id or a text here changes expected values in many tests.
        gvRunSqlScript(m_connection,
            L"INSERT INTO Folders(FolderID, ParentFolderID, Name, Path) VALUES(2, 1, 'Parts', '\\Parts\\');"
            L"INSERT INTO Folders(FolderID, ParentFolderID, Name, Path) VALUES(3, 1, 'Shared', '\\Shared\\');"
            L"INSERT INTO Documents(DocumentID, Name, FolderID, LatestVersion) VALUES(10, 'bolt.vtnprt', 2, 2);"
            L"INSERT INTO Documents(DocumentID, Name, FolderID, LatestVersion) VALUES(11, 'frame.vtnasm', 1, 3);"
            L"INSERT INTO DocumentsInFolders(DocumentID, FolderID) VALUES(10, 3);"
            L"INSERT INTO DocumentsInFolders(DocumentID, FolderID) VALUES(10, 2);"
            L"INSERT INTO DocumentsInFolders(DocumentID, FolderID) VALUES(11, 1);"
            L"INSERT INTO Versions(DocumentID, Version, Comment, Size, LastSavedWith, ArchiveFile) VALUES(10, 1, 'a', 100, 'Vortan 2019', '10_1');"
            L"INSERT INTO Versions(DocumentID, Version, Comment, Size, LastSavedWith, ArchiveFile) VALUES(10, 2, 'b', 120, 'Vortan 2024 SP1', '10_2');"
            L"INSERT INTO Versions(DocumentID, Version, Comment, Size, LastSavedWith, ArchiveFile) VALUES(11, 1, 'c', 300, 'Vortan 2019', '11_1');"
            L"INSERT INTO Versions(DocumentID, Version, Comment, Size, LastSavedWith, ArchiveFile) VALUES(11, 2, 'd', 310, 'Vortan 2021', '11_2');"
            L"INSERT INTO Versions(DocumentID, Version, Comment, Size, LastSavedWith, ArchiveFile) VALUES(11, 3, 'e', 320, '', '11_3');"
            L"INSERT INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion) VALUES(11, 3, 10, 2, 2);"
            L"INSERT INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion) VALUES(11, 1, 10, 2, 1);"
            L"INSERT INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion) VALUES(11, 3, 10, 3, 70000);"
            L"INSERT INTO Users(UserID, Login, FullName) VALUES(1, 'admin', 'Administrator');"
            L"INSERT INTO Users(UserID, Login, FullName) VALUES(5, 'o''brien', 'Pat O''Brien');");
        m_db = new Db(m_connection.c_str(), false);
        ASSERT_EQ(S_OK, m_db->mhOpen(DbAccessAll, L"", nullptr, nullptr, false));
        // A failed assertion in SetUp keeps the test body from running, so the tests use m_sp
        // without a null check.
        m_sp = m_db->mpoGetSp(nullptr);
        ASSERT_NE(nullptr, m_sp);
    }

    std::vector<std::vector<SqlValue>> Query(const std::wstring& sql, const std::vector<SqlColumn>& columns)
    {
        OdbcConnection db(m_connection);
        return db.mvQuery(sql, {}, columns);
    }

    TempFolder m_dir;
    std::wstring m_connection;
    RefPtr<Db> m_db;
    // Taken from m_db and not deleted here. It stays usable only while m_db is open; after a close
    // its calls return SP_E_NOTOPEN.
    SpMgr* m_sp = nullptr;
};

// Four statements but two result sets: the Set lines give none, each Exec gives one.
const wchar_t kVersionsBatch[] =
    L"Set Transaction Isolation Level READ UNCOMMITTED\n"
    L"Exec KAZ_GetSimpleXRefs 11 \n"
    L"Exec KAZ_GetVNLastSavedWithByVer 11, 1 \n"
    L"Set Transaction Isolation Level READ COMMITTED\n";

// Sorting by UserID puts user 1 in row 0 and user 5 in row 1, whatever the order of the
// recipients. kNotificationColumns matches this list by position, so the two must change together.
const wchar_t kNotificationSelect[] =
    L"SELECT UserID, Product, EventText, WorkInstruction, Computer, UserName, Code, Detail FROM Notifications ORDER BY UserID";
const std::vector<SqlColumn> kNotificationColumns = {SqlColumn::Int, SqlColumn::Text, SqlColumn::Text, SqlColumn::Text,
                                                     SqlColumn::Text, SqlColumn::Text, SqlColumn::Int, SqlColumn::Text};

}  // namespace

TEST_F(VaultDb, VersionsAndReferencesBatchGivesTwoResultSets)
{
    SpResultPtr r;
    ASSERT_EQ(S_OK, m_sp->mhExecute(kVersionsBatch, r, true, false));
    ASSERT_TRUE(r);
    ASSERT_EQ(2, r->miResultSetCount());
    // Columns count from 1: version, referenced document, its folder, its version. {1, 10, 2, 1}
    // says that version 1 of document 11 uses version 1 of document 10 in folder 2; version 2 has
    // no references. 70000 is above 65535, so a version cut to 16 bits would come back as 4464.
    std::vector<std::vector<long>> refs;
    while (r->mbNextRow())
        refs.push_back({r->miGetInt(1), r->miGetInt(2), r->miGetInt(3), r->miGetInt(4)});
    EXPECT_EQ((std::vector<std::vector<long>>{{1, 10, 2, 1}, {3, 10, 2, 2}, {3, 10, 3, 70000}}), refs);
    // Running out of rows does not lead into the next set; this call does.
    r->mvNextResultSet();
    std::vector<std::pair<long, std::wstring>> saved;
    while (r->mbNextRow())
        saved.emplace_back(r->miGetInt(1), r->mpoGetStr(2).Str());
    // The second argument of the procedure does not limit the rows to that version: with 11, 1
    // versions 1, 2 and 3 all come back. Version 3 has an empty text and still gets its row.
    EXPECT_EQ((std::vector<std::pair<long, std::wstring>>{{1, L"Vortan 2019"}, {2, L"Vortan 2021"}, {3, L""}}), saved);
    // The level outlives the batch, and the last Set statement decides it.
    EXPECT_EQ(IsolationLevel::ReadCommitted, m_sp->meGetIsolationLevel());
}

TEST_F(VaultDb, DocumentWithoutReferencesStillGivesItsVersions)
{
    SpResultPtr r;
    ASSERT_EQ(S_OK, m_sp->mhExecute(L"Exec KAZ_GetSimpleXRefs 10 \nExec KAZ_GetVNLastSavedWithByVer 10, 2 \n", r, true, false));
    ASSERT_TRUE(r);
    // The set without rows still counts as the first one, so the versions stay in second place and
    // a reader need not know whether references exist.
    EXPECT_FALSE(r->mbNextRow());
    r->mvNextResultSet();
    // Two steps reach the row of version 2, whose text is checked.
    ASSERT_TRUE(r->mbNextRow());
    ASSERT_TRUE(r->mbNextRow());
    EXPECT_EQ(L"Vortan 2024 SP1", r->msGetStr(2));
    // Only isolation statements: no result set at all.
    ASSERT_EQ(S_OK, m_sp->mhExecute(L"Set Transaction Isolation Level READ UNCOMMITTED\n", r, true, false));
    // The pointer held a result before the call and is null now. A null result means no sets at
    // all, unlike a result whose set has no rows.
    EXPECT_FALSE(r);
    EXPECT_EQ(IsolationLevel::ReadUncommitted, m_sp->meGetIsolationLevel());
}

// A result kept across batches is filled again: after each batch it holds that
// batch's sets and rows alone, from their first row, as a new result would.
TEST_F(VaultDb, AResultKeptAcrossBatchesHoldsEachBatchsRowsAlone)
{
    using Sets = std::vector<std::vector<std::vector<std::wstring>>>;
    auto read = [](SpResult& r) {
        Sets sets;
        for (int s = 0; s < r.miResultSetCount(); ++s, r.mvNextResultSet()) {
            auto& rows = sets.emplace_back();
            while (r.mbNextRow()) {
                auto& row = rows.emplace_back();
                for (int c = 1; c <= r.miColumnCount(); ++c)
                    row.push_back(r.msGetStr(c));
            }
        }
        return sets;
    };
    // The number of sets goes 2, 3, 2, 2, 1, so a refilled result has to drop surplus sets as well
    // as add new ones. Document 99 does not exist and puts an empty set between two filled ones.
    const std::wstring batches[] = {
        kVersionsBatch,
        L"Exec KAZ_GetProjectPaths 10 \nExec KAZ_GetProjectPaths 99 \nExec KAZ_GetProjectPaths 11 \n",  // one set query
        L"Exec KAZ_GetSimpleXRefs 10 \nExec KAZ_GetVNLastSavedWithByVer 10, 2 \n",  // an empty first set
        kVersionsBatch,
        L"Exec KAZ_GetProjectPaths 10 \n",
    };
    SpResultPtr kept;
    for (size_t i = 0; i < std::size(batches); ++i) {
        SCOPED_TRACE("batch " + std::to_string(i));
        const std::wstring& batch = batches[i];
        // Declared inside the loop, so it starts null in each round and receives a new result to
        // compare with, while kept carries its old contents into the call.
        SpResultPtr fresh;
        ASSERT_EQ(S_OK, m_sp->mhExecute(batch.c_str(), fresh, true, false));
        ASSERT_TRUE(fresh);
        const Sets expected = read(*fresh);
        // Without this check, two results that both came back without sets would compare equal.
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(S_OK, m_sp->mhExecute(batch.c_str(), kept, true, false));
        ASSERT_TRUE(kept);
        EXPECT_EQ(expected, read(*kept));
        // Left in the middle of its rows, as a reader may leave it.
        kept->mvNextResultSet();
        kept->mbNextRow();
    }
    // A batch without result sets, and a refused one, leave it empty.
    ASSERT_EQ(S_OK, m_sp->mhExecute(L"Set Transaction Isolation Level READ COMMITTED\n", kept, true, false));
    EXPECT_FALSE(kept);
    // kept is filled again first; otherwise the null check after the refused batch would hold
    // without that batch clearing anything.
    ASSERT_EQ(S_OK, m_sp->mhExecute(kVersionsBatch, kept, true, false));
    ASSERT_TRUE(kept);
    EXPECT_EQ(SP_E_SYNTAX, m_sp->mhExecute(L"Exec KAZ_NoSuchProcedure 1 \n", kept, true, false));
    EXPECT_FALSE(kept);
}

TEST_F(VaultDb, ProjectPathsOfASharedDocument)
{
    SpResultPtr r;
    ASSERT_EQ(S_OK, m_sp->mhExecute(L"Set Transaction Isolation Level READ UNCOMMITTED\nExec KAZ_GetProjectPaths 10 \n"
                                    L"Set Transaction Isolation Level READ COMMITTED\n", r, true, false));
    ASSERT_TRUE(r);
    std::vector<std::pair<long, std::wstring>> paths;
    while (r->mbNextRow())
        paths.emplace_back(r->miGetInt(1), r->mpoGetStr(2).Str());
    // One row per folder that holds the document, with the folder id and its path, in order of the
    // id although folder 3 was linked first.
    EXPECT_EQ((std::vector<std::pair<long, std::wstring>>{{2, L"\\Parts\\"}, {3, L"\\Shared\\"}}), paths);
}

// Calls of the project-path procedure in a row run as one set query: each call
// still gets the result set it gets alone, in the order of the calls.
TEST_F(VaultDb, ProjectPathsOfSeveralDocumentsInOneBatchAsEachAlone)
{
    using Paths = std::vector<std::pair<long, std::wstring>>;
    // Runs a batch and returns its sets as lists of folder id and path. ASSERT macros return
    // without a value and cannot be used in a lambda that returns one, so EXPECT is used, and the
    // test of r in the loop covers a batch that failed.
    auto sets = [&](const std::wstring& batch) {
        SpResultPtr r;
        EXPECT_EQ(S_OK, m_sp->mhExecute(batch.c_str(), r, true, false)) << m_sp->msGetLastError();
        std::vector<Paths> out;
        for (int s = 0; r && s < r->miResultSetCount(); ++s, r->mvNextResultSet()) {
            EXPECT_EQ(2, r->miColumnCount());
            Paths& paths = out.emplace_back();
            while (r->mbNextRow())
                paths.emplace_back(r->miGetInt(1), r->mpoGetStr(2).Str());
        }
        return out;
    };
    gvRunSqlScript(m_connection, L"INSERT INTO Folders(FolderID, ParentFolderID, Name, Path) VALUES(4, 1, 'Ünï', '\\Ünï ''q''\\');"
                                 L"INSERT INTO DocumentsInFolders(DocumentID, FolderID) VALUES(11, 4);");
    // Shared, repeated, unknown, a negative id, and a run broken by another statement.
    const long ids[] = {11, 10, 99, 10, 11, -3};
    std::wstring batch = L"Set Transaction Isolation Level READ UNCOMMITTED\n";
    std::vector<Paths> alone;
    for (long id : ids) {
        std::wstring exec = L"Exec KAZ_GetProjectPaths " + std::to_wstring(id) + L" \n";
        batch += exec;
        std::vector<Paths> one = sets(exec);
        // Each call gives exactly one set, also for 99 and -3, where no document exists. This
        // keeps the sets of a batch aligned with its calls.
        ASSERT_EQ(1u, one.size());
        alone.push_back(one[0]);
    }
    // The isolation statement ends the run of six calls, so the seventh stands apart from them. It
    // asks for document 10 again, whose result is alone[1], and that is why the next line appends
    // a copy.
    batch += L"Set Transaction Isolation Level READ COMMITTED\nExec KAZ_GetProjectPaths 10 \n";
    alone.push_back(alone[1]);
    EXPECT_EQ((Paths{{1, L"\\"}, {4, L"\\Ünï 'q'\\"}}), alone[0]);
    EXPECT_EQ((Paths{{2, L"\\Parts\\"}, {3, L"\\Shared\\"}}), alone[1]);
    EXPECT_TRUE(alone[2].empty());
    // Seven sets are expected in call order, including the repeats of documents 10 and 11, which
    // must not be merged.
    EXPECT_EQ(alone, sets(batch));
    EXPECT_EQ(IsolationLevel::ReadCommitted, m_sp->meGetIsolationLevel());
}

TEST_F(VaultDb, NotificationReachesEveryChosenUserWithTextsUnchanged)
{
    const std::wstring file = L"O'Brien's upgrade'); DELETE FROM Users; --.wrkins";
    // Inside N'...' a quote is written twice, so O'Brien's becomes O''Brien''s. Undoubled, the
    // literal would end after the O and the rest would be read as batch text.
    std::wstring doubled;
    for (wchar_t c : file)
        doubled += c == L'\'' ? std::wstring(L"''") : std::wstring(1, c);
    // The notification procedure takes no user argument. Its recipients are the rows of
    // #Recipients, so the table is created and filled ahead of the Exec in the same batch. The
    // Union All list names users 5, 1 and 99.
    std::wstring batch = L"Create Table #Recipients(UserID Int) \nInsert Into #Recipients \nSelect 5 as UserID \n"
                         L"Union All \nSelect 1 as UserID \nUnion All \nSelect 99 as UserID \n\n"
                         L"Exec KAZ_GenerateToolNotifications N'Vortan Korvid', N'File version upgrade process failed ', N'" +
                         doubled + L"', N'WS-1', N'Pat O''Brien', 3, N'part1.vtnprt' \n";
    ASSERT_EQ(S_OK, m_sp->mhExecute(batch.c_str(), true, false)) << m_sp->msGetLastError();
    auto rows = Query(kNotificationSelect, kNotificationColumns);
    ASSERT_EQ(2u, rows.size());  // the unknown user 99 gets nothing
    EXPECT_EQ(int64_t{1}, std::get<int64_t>(rows[0][0]));
    EXPECT_EQ(int64_t{5}, std::get<int64_t>(rows[1][0]));
    EXPECT_EQ(L"Vortan Korvid", std::get<std::wstring>(rows[1][1]));
    // The trailing space must survive; neither the batch reader nor the database may trim it.
    EXPECT_EQ(L"File version upgrade process failed ", std::get<std::wstring>(rows[1][2]));
    EXPECT_EQ(file, std::get<std::wstring>(rows[1][3]));
    EXPECT_EQ(L"Pat O'Brien", std::get<std::wstring>(rows[1][5]));
    EXPECT_EQ(int64_t{3}, std::get<int64_t>(rows[1][6]));
    EXPECT_EQ(L"part1.vtnprt", std::get<std::wstring>(rows[1][7]));
    // The DELETE inside the file name stayed text, so both users are still there.
    EXPECT_EQ(2u, Query(L"SELECT UserID FROM Users", {SqlColumn::Int}).size());

    // The temporary table lives for one batch: the same batch runs again.
    ASSERT_EQ(S_OK, m_sp->mhExecute(batch.c_str(), true, false)) << m_sp->msGetLastError();
    // Users 1 and 5 get one more row each: 2 + 2 = 4. User 99 is passed over again.
    EXPECT_EQ(4u, Query(kNotificationSelect, kNotificationColumns).size());
    // Without chosen users nothing is queued, and the call still succeeds.
    ASSERT_EQ(S_OK, m_sp->mhExecute(L"Create Table #Recipients(UserID Int) \n\nExec KAZ_GenerateToolNotifications "
                                    L"N'Vortan Korvid', N'File version upgrade process started', N'a.wrkins', N'WS', N'u', -1, N' ' \n",
                                    true, false));
    EXPECT_EQ(4u, Query(kNotificationSelect, kNotificationColumns).size());
}

// A batch is refused as a whole. The first entry starts with a complete notification for user 1,
// which would leave a row behind if the statements ahead of the bad one took effect.
TEST_F(VaultDb, RefusedBatchRunsNothing)
{
    // KAZ_GetSimpleXRefs accepts one number, so a second argument or a text is refused. In the
    // notification call the sixth argument must be a number, so N'1' fails where 1 passes. The
    // last entry ends with an Exec that names no procedure.
    const wchar_t* refused[] = {
        // Valid notification followed by a statement outside the language.
        L"Create Table #Recipients(UserID Int) \nInsert Into #Recipients \nSelect 1 as UserID \n\n"
        L"Exec KAZ_GenerateToolNotifications N'P', N'E', N'W', N'C', N'U', 1, N'D' \nDelete From Users",
        // Unknown procedure after a valid one.
        L"Exec KAZ_GenerateToolNotifications N'P', N'E', N'W', N'C', N'U', 1, N'D' \nExec KAZ_DropEverything 1",
        // Argument count and types.
        L"Exec KAZ_GetSimpleXRefs 1, 2",
        L"Exec KAZ_GetSimpleXRefs N'1'",
        L"Exec KAZ_GenerateToolNotifications N'P', N'E', N'W', N'C', N'U', N'1', N'D'",
        L"Exec KAZ_GetSimpleXRefs 11 Exec",
    };
    for (const wchar_t* batch : refused) {
        SpResultPtr r;
        EXPECT_EQ(SP_E_SYNTAX, m_sp->mhExecute(batch, r, true, false)) << batch;
        EXPECT_FALSE(r);
        // Each refusal also leaves a text that a caller can log.
        EXPECT_FALSE(m_sp->msGetLastError().empty());
    }
    EXPECT_TRUE(Query(kNotificationSelect, kNotificationColumns).empty());
    EXPECT_EQ(2u, Query(L"SELECT UserID FROM Users", {SqlColumn::Int}).size());
}

TEST_F(VaultDb, FailedStatementIsReportedAndUndone)
{
    // The second call fails in the database: the first call's rows are rolled back.
    {
        // No mvCommit is called here, yet the trigger must outlast this block. The connection is
        // therefore opened with true, unlike the default one, which loses uncommitted work when it
        // closes.
        OdbcConnection admin(m_connection, true);
        // The trigger fires only for the detail 'boom', so the first call inserts its row and the
        // second fails. In SQLite, RAISE(ABORT) undoes just the failing statement; the row of the
        // first call disappears only because the whole batch is rolled back.
        admin.mlExecute(L"CREATE TRIGGER NoDetail BEFORE INSERT ON Notifications WHEN NEW.Detail = 'boom' "
                        L"BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    std::wstring batch = L"Create Table #Recipients(UserID Int) \nInsert Into #Recipients \nSelect 1 as UserID \n\n"
                         L"Exec KAZ_GenerateToolNotifications N'P', N'E', N'W', N'C', N'U', 1, N'fine' \n"
                         L"Exec KAZ_GenerateToolNotifications N'P', N'E', N'W', N'C', N'U', 1, N'boom' \n";
    // SP_E_FAILED, not SP_E_SYNTAX: the text of the batch was accepted and the database refused
    // the work. The trigger's own message must show up in msGetLastError.
    EXPECT_EQ(SP_E_FAILED, m_sp->mhExecute(batch.c_str(), true, false));
    EXPECT_NE(std::wstring::npos, m_sp->msGetLastError().find(L"refused"));
    EXPECT_TRUE(Query(kNotificationSelect, kNotificationColumns).empty());
    // The connection stays usable.
    SpResultPtr r;
    EXPECT_EQ(S_OK, m_sp->mhExecute(kVersionsBatch, r, true, false));
    EXPECT_TRUE(r);
}

TEST_F(VaultDb, LogRowsAreSavedWithEveryField)
{
    SpTrvt* trvt = m_sp->mpoGetTrvt();
    ASSERT_NE(nullptr, trvt);
    std::vector<TRVTLogRow> rows(2);
    // Columns 2 and 3 exist as a number and as a text. The first row fills the texts and the
    // second the numbers, so a mix-up of the two would show.
    rows[0].iCol1 = 1;
    rows[0].sCol2 = L"Start";
    rows[0].sCol3 = L"it's";
    rows[0].iStatus = 6;
    rows[1].iCol1 = 2;
    rows[1].iCol2 = 4;
    rows[1].iCol3 = 10;
    rows[1].sCol4 = L"C:\\Vault\\Parts\\bolt.vtnprt";
    rows[1].iCol5 = 2;
    rows[1].bCol6 = true;
    rows[1].sCol7 = L"locked";
    rows[1].sCol9 = L"NULL";
    rows[1].bCol10 = true;
    rows[1].sCol11 = L"NULL";
    rows[1].iStatus = 4;
    ASSERT_EQ(S_OK, trvt->mhSaveLogsInDB(L"Pre_Batch1_Suf", rows, L"Pre", L"Suf")) << m_sp->msGetLastError();
    // The checks below go by position in this list: 5 is Col2Text, 7 is Col3Text, 10 is Col6, 12
    // is Col8, 14 is Col10 and 16 is Status. A column added in the middle shifts those after it
    // and needs its kind at the same place in the second list.
    auto saved = Query(L"SELECT LogName, Prefix, Suffix, Col1, Col2, Col2Text, Col3, Col3Text, Col4, Col5, Col6, Col7, Col8, "
                       L"Col9, Col10, Col11, Status FROM TRVTLogRows ORDER BY RowID",
                       {SqlColumn::Text, SqlColumn::Text, SqlColumn::Text, SqlColumn::Int, SqlColumn::Int, SqlColumn::Text,
                        SqlColumn::Int, SqlColumn::Text, SqlColumn::Text, SqlColumn::Int, SqlColumn::Int, SqlColumn::Text,
                        SqlColumn::Int, SqlColumn::Text, SqlColumn::Int, SqlColumn::Text, SqlColumn::Int});
    ASSERT_EQ(2u, saved.size());
    EXPECT_EQ(L"Pre_Batch1_Suf", std::get<std::wstring>(saved[0][0]));
    EXPECT_EQ(L"Start", std::get<std::wstring>(saved[0][5]));
    EXPECT_EQ(L"it's", std::get<std::wstring>(saved[0][7]));
    EXPECT_EQ(int64_t{6}, std::get<int64_t>(saved[0][16]));
    const auto& r = saved[1];
    EXPECT_EQ(int64_t{2}, std::get<int64_t>(r[3]));
    EXPECT_EQ(int64_t{4}, std::get<int64_t>(r[4]));
    EXPECT_EQ(int64_t{10}, std::get<int64_t>(r[6]));
    EXPECT_EQ(L"C:\\Vault\\Parts\\bolt.vtnprt", std::get<std::wstring>(r[8]));
    EXPECT_EQ(int64_t{2}, std::get<int64_t>(r[9]));
    // The flags are stored as numbers, so true reads back as 1.
    EXPECT_EQ(int64_t{1}, std::get<int64_t>(r[10]));
    EXPECT_EQ(L"locked", std::get<std::wstring>(r[11]));
    // Nothing above sets the eighth column; it is stored as 0, not as null, and get would throw on
    // a null.
    EXPECT_EQ(int64_t{0}, std::get<int64_t>(r[12]));
    EXPECT_EQ(int64_t{1}, std::get<int64_t>(r[14]));
    EXPECT_EQ(int64_t{4}, std::get<int64_t>(r[16]));
    // An empty list is a success, so callers need not check for rows first.
    EXPECT_EQ(S_OK, trvt->mhSaveLogsInDB(L"x", {}, L"", L""));
}

TEST_F(VaultDb, ClosedOrReadOnlyConnectionsRefuse)
{
    // The second constructor argument opens the database for reading only. The versions batch
    // still works, including its isolation statements.
    RefPtr<Db> readOnly = new Db(m_connection.c_str(), true);
    ASSERT_EQ(S_OK, readOnly->mhOpen(DbAccessAll, L"", nullptr, nullptr, false));
    SpMgr* sp = readOnly->mpoGetSp(nullptr);
    SpResultPtr r;
    EXPECT_EQ(S_OK, sp->mhExecute(kVersionsBatch, r, true, false));
    // A refused write has two codes: batch text gives SP_E_SYNTAX and saving rows gives
    // E_ACCESSDENIED. A caller that looks for one of them misses the other.
    EXPECT_EQ(SP_E_SYNTAX, sp->mhExecute(L"Exec KAZ_GenerateToolNotifications N'P', N'E', N'W', N'C', N'U', 1, N'D'", true, false));
    EXPECT_EQ(E_ACCESSDENIED, sp->mpoGetTrvt()->mhSaveLogsInDB(L"x", std::vector<TRVTLogRow>(1), L"", L""));
    // This batch succeeded a moment ago; only the last argument differs, and asynchronous
    // execution is refused.
    EXPECT_EQ(SP_E_ASYNC, sp->mhExecute(kVersionsBatch, r, true, true));

    // The Db is closed but not released: readOnly still holds it, and the later calls through sp
    // depend on that.
    readOnly->mvClose(false);
    EXPECT_FALSE(readOnly->mbIsOpen(nullptr));
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, readOnly->mpoGetSp(&hr));
    EXPECT_EQ(SP_E_NOTOPEN, hr);
    // A pointer taken before the close fails instead of crashing.
    EXPECT_EQ(SP_E_NOTOPEN, sp->mhExecute(kVersionsBatch, r, true, false));
    // mpoGetTrvt still returns an object after the close; the refusal comes from the save call.
    EXPECT_EQ(SP_E_NOTOPEN, sp->mpoGetTrvt()->mhSaveLogsInDB(L"x", std::vector<TRVTLogRow>(1), L"", L""));
}

namespace {

// A vault view entry in the current user's registry, removed again.
class VaultView {
public:
    // The size is given in bytes and includes the terminator, as REG_SZ data requires.
    VaultView(const std::wstring& name, const std::wstring& connection)
        : m_key(std::wstring(gszVaultViewsKey) + L"\\" + name)
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), gszDatabaseConnectionValue, REG_SZ, connection.c_str(),
                        static_cast<DWORD>((connection.size() + 1) * sizeof(wchar_t)));
    }
    // The entry goes with the object, so a VaultView has to live until the last mhOpen that uses
    // its name.
    ~VaultView() { RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str()); }

private:
    std::wstring m_key;
};

}  // namespace

TEST_F(VaultDb, OpensByVaultViewName)
{
    // The process id keeps test programs that run at the same time from sharing or deleting one
    // another's entry.
    std::wstring name = L"TrvDbTest" + std::to_wstring(GetCurrentProcessId());
    VaultView view(name, m_connection);
    // With an empty connection string, mhOpen finds the database through the view name. The other
    // tests do the reverse: they give a connection string and an empty name.
    RefPtr<Db> db = new Db(L"", false);
    ASSERT_EQ(S_OK, db->mhOpen(7, name.c_str(), nullptr, nullptr, false));
    EXPECT_TRUE(db->mbIsOpen(nullptr));
    SpResultPtr r;
    EXPECT_EQ(S_OK, db->mpoGetSp(nullptr)->mhExecute(kVersionsBatch, r, true, false));
    EXPECT_TRUE(r);

    // The last two names contain the existing view's name inside a registry path. They must not be
    // found: a view name is a single key name, not a path that can lead up or down the tree.
    const std::wstring unknown[] = {L"", L"NoSuchVault", L"..\\" + name, name + L"\\x"};
    for (const auto& n : unknown) {
        RefPtr<Db> other = new Db(L"", false);
        std::wstring why;
        HRESULT hr = other->mhOpen(7, n.c_str(), nullptr, &why, false);
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), hr) << n;
        EXPECT_FALSE(why.empty());
        HRESULT last = S_OK;
        // The code of the failed open is kept, and mbIsOpen hands it out later through its
        // argument.
        EXPECT_FALSE(other->mbIsOpen(&last));
        EXPECT_EQ(hr, last);
        EXPECT_EQ(nullptr, other->mpoGetSp(nullptr));
    }
    RefPtr<Db> bad = new Db(L"Driver=NoSuchDriver;Database=/nowhere;", false);
    EXPECT_EQ(E_FAIL, bad->mhOpen(7, L"", nullptr, nullptr, false));
    // The driver is still missing here, yet the code is E_INVALIDARG instead of E_FAIL, so the
    // access value 8 is rejected ahead of the connection attempt. 7 is accepted above.
    EXPECT_EQ(E_INVALIDARG, bad->mhOpen(8, L"", nullptr, nullptr, false));
}

TEST_F(VaultDb, ConnectionsOfParallelWorkersReadTheSameRows)
{
    // As the analysis does: one connection per worker, all reading at once.
    auto readAll = [&](SpMgr* sp, std::vector<long>& out) {
        for (int round = 0; round < 50; ++round)
            for (unsigned doc : {10u, 11u, 12u}) {
                // With two-digit ids the text has 164 characters and fits with its terminator.
                // Longer statements need a larger buffer, since swprintf fails when the text does
                // not fit.
                wchar_t sql[200];
                swprintf(sql, 200, L"Set Transaction Isolation Level READ UNCOMMITTED\nExec KAZ_GetSimpleXRefs %u \n"
                                   L"Exec KAZ_GetVNLastSavedWithByVer %u, %u \nSet Transaction Isolation Level READ COMMITTED\n",
                         doc, doc, 1u);
                SpResultPtr r;
                // A failed batch adds -1, which no row can produce because versions are positive.
                // The failure then shows as a difference in the final comparison.
                if (FAILED(sp->mhExecute(sql, r, true, false))) {
                    out.push_back(-1);
                    continue;
                }
                // Each row is folded into one number, version * 1000 plus the length of the second
                // column. Version 1 with 'Vortan 2019' gives 1 * 1000 + 11 = 1011.
                for (int set = 0; r && set < r->miResultSetCount(); ++set, r->mvNextResultSet())
                    while (r->mbNextRow())
                        out.push_back(r->miGetInt(1) * 1000 + static_cast<long>(r->msGetStr(2).size()));
            }
    };
    // The reference list is read on the fixture's connection before the workers start. It must not
    // be empty, or workers that read nothing would pass.
    std::vector<long> expected;
    readAll(m_sp, expected);
    ASSERT_FALSE(expected.empty());
    // Sized before the threads start and not resized afterwards, so each worker's pointer to its
    // own element stays valid. No two workers share an element, so no lock is needed.
    std::vector<std::vector<long>> got(8);
    std::vector<std::thread> workers;
    for (auto& g : got)
        workers.emplace_back([&, out = &g] {
            RefPtr<Db> db = new Db(m_connection.c_str(), true);
            // A worker that cannot open its connection leaves its list empty, which differs from
            // the expected one and fails the test after the join.
            if (FAILED(db->mhOpen(DbAccessAll, L"", nullptr, nullptr, false)))
                return;
            readAll(db->mpoGetSp(nullptr), *out);
            db->mvClose(false);
        });
    // The lists may be read only after their writers have finished, and destroying a std::thread
    // that was not joined would end the program.
    for (auto& w : workers)
        w.join();
    for (const auto& g : got)
        EXPECT_EQ(expected, g);
}
