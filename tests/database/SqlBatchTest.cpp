#include <gtest/gtest.h>
#include "SqlBatch.h"

namespace {

const SqlExec& AsExec(const SqlStatement& s) { return std::get<SqlExec>(s); }

}  // namespace

TEST(SqlBatch, ParsesTheVersionsAndReferencesBatch)
{
    auto b = gvParseSqlBatch(
        L"Set Transaction Isolation Level READ UNCOMMITTED\n"
        L"Exec KAZ_GetSimpleXRefs 4294967295 \n"
        L"Exec KAZ_GetVNLastSavedWithByVer 12, 0 \n"
        L"Set Transaction Isolation Level READ COMMITTED\n");
    ASSERT_EQ(4u, b.size());
    EXPECT_EQ(IsolationLevel::ReadUncommitted, std::get<SqlSetIsolation>(b[0]).level);
    EXPECT_EQ(L"KAZ_GetSimpleXRefs", AsExec(b[1]).procedure);
    ASSERT_EQ(1u, AsExec(b[1]).arguments.size());
    EXPECT_EQ(int64_t{4294967295}, std::get<int64_t>(AsExec(b[1]).arguments[0]));
    ASSERT_EQ(2u, AsExec(b[2]).arguments.size());
    EXPECT_EQ(int64_t{12}, std::get<int64_t>(AsExec(b[2]).arguments[0]));
    EXPECT_EQ(int64_t{0}, std::get<int64_t>(AsExec(b[2]).arguments[1]));
    EXPECT_EQ(IsolationLevel::ReadCommitted, std::get<SqlSetIsolation>(b[3]).level);
}

TEST(SqlBatch, ParsesTheNotificationBatchWithQuotesAndRecipients)
{
    auto b = gvParseSqlBatch(
        L"Create Table #Recipients(UserID Int) \n"
        L"Insert Into #Recipients \nSelect 3 as UserID \nUnion All \nSelect -7 as UserID \n\n"
        L"Exec KAZ_GenerateToolNotifications N'Vortan Korvid', N'File version upgrade process failed ', "
        L"N'O''Brien''s;--.wrkins', N'PC''1', N'', 3, N'part1.vtnprt' \n");
    ASSERT_EQ(3u, b.size());
    const auto& create = std::get<SqlCreateTemp>(b[0]);
    EXPECT_EQ(L"#Recipients", create.table);
    EXPECT_EQ(std::vector<std::wstring>{L"UserID"}, create.columns);
    const auto& ins = std::get<SqlInsertTemp>(b[1]);
    EXPECT_EQ((std::vector<std::vector<int64_t>>{{3}, {-7}}), ins.rows);
    const auto& e = AsExec(b[2]);
    ASSERT_EQ(7u, e.arguments.size());
    EXPECT_EQ(L"O'Brien's;--.wrkins", std::get<std::wstring>(e.arguments[2]));
    EXPECT_EQ(L"PC'1", std::get<std::wstring>(e.arguments[3]));
    EXPECT_EQ(L"", std::get<std::wstring>(e.arguments[4]));
    EXPECT_EQ(int64_t{3}, std::get<int64_t>(e.arguments[5]));
}

TEST(SqlBatch, RecipientsPartWithoutUsersAndOtherForms)
{
    // No chosen user: only the create line; keywords in any case; ";" separators.
    auto b = gvParseSqlBatch(L"Create Table #Recipients(UserID Int) \n\nexecute kaz_x;EXEC y N'a',1;;");
    ASSERT_EQ(3u, b.size());
    EXPECT_TRUE(AsExec(b[1]).arguments.empty());
    EXPECT_EQ(2u, AsExec(b[2]).arguments.size());
    EXPECT_TRUE(gvParseSqlBatch(L"  \r\n\t").empty());
    auto iso = gvParseSqlBatch(L"set transaction isolation level repeatable read set transaction isolation level serializable");
    EXPECT_EQ(IsolationLevel::RepeatableRead, std::get<SqlSetIsolation>(iso[0]).level);
    EXPECT_EQ(IsolationLevel::Serializable, std::get<SqlSetIsolation>(iso[1]).level);
}

TEST(SqlBatch, RefusesWhatIsNotInTheLanguage)
{
    const wchar_t* bad[] = {
        L"Exec KAZ_GetSimpleXRefs 1; Drop Table Documents",            // other statements
        L"Exec KAZ_GetSimpleXRefs 1 2",                                // missing comma
        L"Exec KAZ_GetSimpleXRefs 1,",                                 // dangling comma
        L"Exec KAZ_X N'unterminated",                                  // open literal
        L"Exec KAZ_X 'narrow'",                                        // only N'' texts
        L"Exec KAZ_X 4294967296",                                      // beyond 32 bits
        L"Exec KAZ_X -2147483649",
        L"Exec KAZ_X 12abc",
        L"Exec KAZ_X 1 -- comment",
        L"Exec #Recipients",
        L"Set Transaction Isolation Level READ SOMETHING",
        L"Create Table Documents(UserID Int)",                         // only temporary tables
        L"Create Table #R(UserID NVarChar)",
        L"Create Table #R(A Int, a Int)",
        L"Create Table #R(A Int) Create Table #r(B Int)",
        L"Insert Into #R Select 1",                                    // table not created
        L"Create Table #R(A Int, B Int) Insert Into #R Select 1",      // row width
        L"Create Table #R(A Int) Insert Into #R Select 1 Union Select 2",
        L"Create Table #R(A Int) Insert Into #R (B) Select 1",
        L"Create Table #R(A Int) Insert Into #R Select N'x'",
        L"Select 1",
        L"Exec",
    };
    for (const wchar_t* text : bad)
        EXPECT_THROW(gvParseSqlBatch(text), SqlSyntaxError) << text;
}

TEST(SqlBatch, ReportsTheOffsetOfTheFault)
{
    try {
        gvParseSqlBatch(L"Exec A 1\nExec B ?");
        FAIL();
    } catch (const SqlSyntaxError& e) {
        EXPECT_EQ(16u, e.Offset());
    }
}
