/*
 * Checks OdbcConnection against temporary SQLite files: values bound to a statement come back
 * unchanged, one statement can run again with other kinds of parameter, and work that is not
 * committed is lost. Each test has its own folder, so the tables named t do not meet.
 */
#include <gtest/gtest.h>
#include "OdbcConnection.h"
#include "TempVaultDb.h"

TEST(OdbcConnection, BindsEveryValueAndReadsItBack)
{
    TempFolder dir;
    OdbcConnection db(gsSqliteConnection(dir.Path() + L"\\t.db"));
    db.mlExecute(L"CREATE TABLE t(id INTEGER, name TEXT)");
    // Quotes and SQL in the text stay data only because it is bound as a parameter. 4294967295
    // does not fit in 32 signed bits, so a narrowed integer would show.
    std::wstring tricky = L"it's a '); DROP TABLE t; -- \x00e9\x4e2d " + std::wstring(3000, L'x');
    db.mlExecute(L"INSERT INTO t VALUES(?, ?)", {int64_t{4294967295}, tricky});
    db.mlExecute(L"INSERT INTO t VALUES(?, ?)", {int64_t{-3}, SqlValue{}});
    db.mlExecute(L"INSERT INTO t VALUES(?, ?)", {int64_t{0}, std::wstring()});
    db.mvCommit();
    auto rows = db.mvQuery(L"SELECT id, name FROM t ORDER BY id", {}, {SqlColumn::Int, SqlColumn::Text});
    // ORDER BY id gives -3, 0, 4294967295, not the order of insertion. Row 0 holds the null and
    // row 1 the empty text, which must stay distinct.
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(int64_t{-3}, std::get<int64_t>(rows[0][0]));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[0][1]));
    EXPECT_EQ(L"", std::get<std::wstring>(rows[1][1]));
    EXPECT_EQ(int64_t{4294967295}, std::get<int64_t>(rows[2][0]));
    EXPECT_EQ(tricky, std::get<std::wstring>(rows[2][1]));
    // The same prepared statement with other parameters.
    auto one = db.mvQuery(L"SELECT name FROM t WHERE id = ?", {int64_t{0}}, {SqlColumn::Text});
    ASSERT_EQ(1u, one.size());
    one = db.mvQuery(L"SELECT name FROM t WHERE id = ?", {int64_t{77}}, {SqlColumn::Text});
    EXPECT_TRUE(one.empty());
}

TEST(OdbcConnection, OneStatementRunWithParametersOfChangingKinds)
{
    // Integers in the same places reuse the bound storage; any other kind is
    // bound afresh. Each run must see its own value and kind.
    TempFolder dir;
    OdbcConnection db(gsSqliteConnection(dir.Path() + L"\\t.db"));
    // The longer text directly follows abc, so storage kept from the first would be too short for
    // the second.
    const struct {
        SqlValue param;
        const wchar_t* expected;
    } runs[] = {
        {int64_t{5}, L"5 integer"},
        {int64_t{-7}, L"-7 integer"},
        {SqlValue{}, L"null"},
        {int64_t{8}, L"8 integer"},
        {std::wstring(L"abc"), L"abc text"},
        {std::wstring(L"a longer text, bound again"), L"a longer text, bound again text"},
        {int64_t{9}, L"9 integer"},
        {SqlValue{}, L"null"},
    };
    for (const auto& run : runs) {
        // typeof shows the kind that was bound: 5 gives '5 integer'. With a null the concatenation
        // is null as well, and COALESCE turns it into 'null'.
        auto rows = db.mvQuery(L"SELECT COALESCE(CAST(? AS TEXT) || ' ' || typeof(?), 'null')", {run.param, run.param},
                               {SqlColumn::Text});
        ASSERT_EQ(1u, rows.size());
        EXPECT_EQ(run.expected, std::get<std::wstring>(rows[0][0]));
    }
}

TEST(OdbcConnection, RollbackDropsUncommittedWork)
{
    TempFolder dir;
    std::wstring cs = gsSqliteConnection(dir.Path() + L"\\t.db");
    {
        OdbcConnection db(cs);
        db.mlExecute(L"CREATE TABLE t(id INTEGER)");
        db.mvCommit();
        db.mlExecute(L"INSERT INTO t VALUES(?)", {int64_t{1}});
        // The table was committed and stays; row 1 goes here, and row 2 goes when the connection
        // closes.
        db.mvRollback();
        db.mlExecute(L"INSERT INTO t VALUES(?)", {int64_t{2}});
    }  // closed without commit
    OdbcConnection db(cs);
    auto rows = db.mvQuery(L"SELECT id FROM t", {}, {SqlColumn::Int});
    EXPECT_TRUE(rows.empty());
    EXPECT_THROW(db.mvQuery(L"SELECT nothing FROM missing", {}, {SqlColumn::Int}), OdbcError);
}
