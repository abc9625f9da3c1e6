/*
 * Pins down the small SQL language that gvParseSqlBatch accepts: isolation levels, procedure calls
 * with integer and N'' text arguments, and temporary tables filled with integers. The tests call
 * only the parser and execute no statement. They take the returned variants apart with std::get,
 * which throws when a statement is of another kind than expected. Parsing into a used batch is
 * checked by comparing text from Describe, and refused input by the SqlSyntaxError it must raise.
 */
#include <gtest/gtest.h>
#include "SqlBatch.h"

namespace {

const SqlExec& AsExec(const SqlStatement& s) { return std::get<SqlExec>(s); }

// One line per statement, with every field, for comparing parsed batches.
std::wstring Describe(const std::vector<SqlStatement>& batch)
{
    std::wstring out;
    for (const auto& s : batch) {
        if (const auto* iso = std::get_if<SqlSetIsolation>(&s)) {
            out += L"set " + std::to_wstring(static_cast<int>(iso->level));
        } else if (const auto* e = std::get_if<SqlExec>(&s)) {
            out += L"exec " + e->procedure;
            // Integers are marked i and texts t, so the number 5 (i5) and the text N'5' (t'5')
            // cannot compare as equal.
            for (const auto& a : e->arguments)
                out += std::holds_alternative<int64_t>(a) ? L" i" + std::to_wstring(std::get<int64_t>(a))
                                                          : L" t'" + std::get<std::wstring>(a) + L"'";
        } else if (const auto* c = std::get_if<SqlCreateTemp>(&s)) {
            out += L"create " + c->table;
            for (const auto& col : c->columns)
                out += L" " + col;
        } else if (const auto* ins = std::get_if<SqlInsertTemp>(&s)) {
            out += L"insert " + ins->table;
            for (const auto& row : ins->rows)
                for (int64_t v : row)
                    out += L" " + std::to_wstring(v);
        }
        // Ends each statement's line, so the number of statements counts in the comparison too.
        out += L"\n";
    }
    return out;
}

}  // namespace

TEST(SqlBatch, ParsesTheVersionsAndReferencesBatch)
{
    auto b = gvParseSqlBatch(
        L"Set Transaction Isolation Level READ UNCOMMITTED\n"
        L"Exec KAZ_GetSimpleXRefs 4294967295 \n"
        L"Exec KAZ_GetVNLastSavedWithByVer 12, 0 \n"
        L"Set Transaction Isolation Level READ COMMITTED\n");
    // Stops the test on a wrong count, since the lines below index b[0] to b[3] unchecked.
    ASSERT_EQ(4u, b.size());
    EXPECT_EQ(IsolationLevel::ReadUncommitted, std::get<SqlSetIsolation>(b[0]).level);
    EXPECT_EQ(L"KAZ_GetSimpleXRefs", AsExec(b[1]).procedure);
    ASSERT_EQ(1u, AsExec(b[1]).arguments.size());
    // This is the largest unsigned 32-bit value. It must come back as a positive 64-bit number and
    // not wrap to -1.
    EXPECT_EQ(int64_t{4294967295}, std::get<int64_t>(AsExec(b[1]).arguments[0]));
    ASSERT_EQ(2u, AsExec(b[2]).arguments.size());
    EXPECT_EQ(int64_t{12}, std::get<int64_t>(AsExec(b[2]).arguments[0]));
    EXPECT_EQ(int64_t{0}, std::get<int64_t>(AsExec(b[2]).arguments[1]));
    EXPECT_EQ(IsolationLevel::ReadCommitted, std::get<SqlSetIsolation>(b[3]).level);
}

TEST(SqlBatch, ParsesTheNotificationBatchWithQuotesAndRecipients)
{
    // The third argument holds doubled quotes, a semicolon and two dashes. All of them belong to
    // the text, so they must neither end the statement nor start a comment.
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
    // Each Select joined by Union All gives one row, here of one value because the table has one
    // column.
    EXPECT_EQ((std::vector<std::vector<int64_t>>{{3}, {-7}}), ins.rows);
    const auto& e = AsExec(b[2]);
    ASSERT_EQ(7u, e.arguments.size());
    // Each doubled quote inside a literal is read as one, so O''Brien''s becomes O'Brien's.
    EXPECT_EQ(L"O'Brien's;--.wrkins", std::get<std::wstring>(e.arguments[2]));
    EXPECT_EQ(L"PC'1", std::get<std::wstring>(e.arguments[3]));
    EXPECT_EQ(L"", std::get<std::wstring>(e.arguments[4]));
    EXPECT_EQ(int64_t{3}, std::get<int64_t>(e.arguments[5]));
}

TEST(SqlBatch, RecipientsPartWithoutUsersAndOtherForms)
{
    // No chosen user: only the create line; keywords in any case; ";" separators.
    auto b = gvParseSqlBatch(L"Create Table #Recipients(UserID Int) \n\nexecute kaz_x;EXEC y N'a',1;;");
    // The create line and the two calls make three; the extra semicolons at the end add no empty
    // statement.
    ASSERT_EQ(3u, b.size());
    EXPECT_TRUE(AsExec(b[1]).arguments.empty());
    EXPECT_EQ(2u, AsExec(b[2]).arguments.size());
    EXPECT_TRUE(gvParseSqlBatch(L"  \r\n\t").empty());
    // No separator stands between these two statements: the second one starts at its own keyword.
    auto iso = gvParseSqlBatch(L"set transaction isolation level repeatable read set transaction isolation level serializable");
    EXPECT_EQ(IsolationLevel::RepeatableRead, std::get<SqlSetIsolation>(iso[0]).level);
    EXPECT_EQ(IsolationLevel::Serializable, std::get<SqlSetIsolation>(iso[1]).level);
}

TEST(SqlBatch, ParsingIntoTheLastBatchGivesExactlyTheNewOne)
{
    // The statements of the previous batch are reused in place: nothing of it
    // may show through in the next, whatever its shape.
    const struct {
        // The pairs differ in what could linger in a reused batch: more arguments before than
        // after, a text where a number follows, another statement kind at the same index, other
        // table and column names, or more statements than the next batch has.
        const wchar_t* previous;
        const wchar_t* next;
    } cases[] = {
        {L"Exec KAZ_GetVNLastSavedWithByVer 12, 3", L"Exec KAZ_GetSimpleXRefs 7"},
        {L"Exec A N'long text argument', 1 Exec B 2", L"Exec A 5"},
        {L"Exec A 1", L"Set Transaction Isolation Level Snapshot Exec A 2 Exec B N'x'"},
        {L"Set Transaction Isolation Level Serializable Exec A 1", L"Exec A 1 Set Transaction Isolation Level Snapshot"},
        {L"Create Table #R(A Int) Insert Into #R Select 4 Exec C", L"Create Table #S(B Int) Insert Into #S Select 5"},
        {L"Exec A 1 Exec B 2 Exec C 3", L""},
        {L"Exec A 1", L"Exec A 1 ; Exec A 1"},
    };
    for (const auto& c : cases) {
        std::vector<SqlStatement> batch = gvParseSqlBatch(c.previous);
        gvParseSqlBatchInto(c.next, batch);
        // A fresh parse of the same text is the yardstick, so a new pair needs no expected value
        // written out.
        EXPECT_EQ(Describe(gvParseSqlBatch(c.next)), Describe(batch)) << c.previous << L" then " << c.next;
    }
}

TEST(SqlBatch, RefusesWhatIsNotInTheLanguage)
{
    // Two of the numbers sit one step outside 32 bits: 4294967296 is one above the largest
    // unsigned value and -2147483649 one below the smallest signed one. Names are compared without
    // regard to case, so the columns A and a clash, as do the tables #R and #r.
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
    // A valid beginning does not save a batch: the call before Drop Table is well formed, yet the
    // whole parse must throw.
    for (const wchar_t* text : bad)
        EXPECT_THROW(gvParseSqlBatch(text), SqlSyntaxError) << text;
}

TEST(SqlBatch, ReportsTheOffsetOfTheFault)
{
    try {
        gvParseSqlBatch(L"Exec A 1\nExec B ?");
        // Reached only when the parser accepts the text, which would otherwise let the test pass
        // unnoticed.
        FAIL();
    } catch (const SqlSyntaxError& e) {
        // Offsets count from zero over the whole batch: the first statement takes 0 to 7, the line
        // break 8, and "Exec B " 9 to 15, so the question mark is at 16.
        EXPECT_EQ(16u, e.Offset());
    }
}
