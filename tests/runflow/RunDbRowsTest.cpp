/*
 * Reads back, over ODBC, the log rows that a run's summary leaves in a vault database. The fixture
 * creates a SQLite vault from the schema script, gives the wizard an open Db on it and opens a
 * main log whose file name reappears in the rows. A test switches the database rows on with
 * mvInitCsv, lets setting rows collect, calls mvWriteSummary and only then reads the table through
 * mvRows. Internal batches decide the outcome: with none, the table stays empty.
 */
#include "Db.h"
#include "OdbcConnection.h"
#include "RunFixture.h"
#include "runflow/RunSettingsLog.h"

namespace {

// The run's database log rows saved in a vault database over ODBC.
class RunDbRowsTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        const std::wstring schema = gsReadVaultSchema();
        // Skipping here leaves the test body out, but googletest still calls TearDown, which copes
        // with a database that was never set.
        if (schema.empty())
            GTEST_SKIP() << "the vault schema is not in the source tree";
        connection = gsSqliteConnection(dir.Path() + L"\\vault.db");
        gvRunSqlScript(connection, schema);
        wizard.m_database = new Db(connection.c_str(), false);
        ASSERT_EQ(S_OK, wizard.m_database->mhOpen(DbAccessAll, L"", nullptr, nullptr, false));
        wizard.m_logPrefix = L"P";
        wizard.m_logSuffix = L"S";
        // The name without its extension is what LogName must hold; P and S are also expected on
        // their own as Prefix and Suffix.
        manager->m_mainLog = std::make_unique<LogFile>(dir.Path() + L"\\P_Upgrade 1A2B Batch 1_S.log", &mirror, false);
        ASSERT_TRUE(manager->m_mainLog->mbOpen());
    }

    void TearDown() override
    {
        wizard.m_database = nullptr;
        RunTest::TearDown();
    }

    std::vector<std::vector<SqlValue>> mvRows()
    {
        OdbcConnection db(connection);
        // Types pair with columns by position, and the tests index the same order: 3 is Col1, 6 is
        // Col3, 16 is Status. A column added in the middle shifts every later index.
        return db.mvQuery(L"SELECT LogName, Prefix, Suffix, Col1, Col2, Col2Text, Col3, Col3Text, Col4, Col5, Col6, "
                          L"Col7, Col8, Col9, Col10, Col11, Status FROM TRVTLogRows ORDER BY RowID",
                          {},
                          {SqlColumn::Text, SqlColumn::Text, SqlColumn::Text, SqlColumn::Int, SqlColumn::Int,
                           SqlColumn::Text, SqlColumn::Int, SqlColumn::Text, SqlColumn::Text, SqlColumn::Int,
                           SqlColumn::Int, SqlColumn::Text, SqlColumn::Int, SqlColumn::Text, SqlColumn::Int,
                           SqlColumn::Text, SqlColumn::Int});
    }

    static std::wstring S(const SqlValue& v) { return std::get<std::wstring>(v); }
    static std::int64_t I(const SqlValue& v) { return std::get<std::int64_t>(v); }

    std::wstring connection;
};

TEST_F(RunDbRowsTest, SettingAndResultRowsReachTheVaultDatabase)
{
    mvInitCsv(0, 1);
    gvWriteRunSettings(*manager, wizard.m_searchCriteria, manager->m_mainLog.get(), manager->m_csvLog.get(),
                       RunCriteriaNames{}, nullptr);
    upgrade::ConvFileInfo* ok = mpoAddRecord(7, L"bolt.vtnprt");
    ok->versions[0].converted = ok->versions[0].archived = true;  // converted and checked in
    mpoAddRecord(8, L"nut.vtnprt");
    // The failure is set on the batch entry, while the success of record 7 is set on the record's
    // version.
    BatchEntry failed = moEntry(8);
    failed.second.conversionFailed = true;
    failed.second.conversionReason = L"Open failed";
    manager->m_internalBatches = {{moEntry(7)}, {failed}};
    manager->mvWriteSummary();

    const auto rows = mvRows();
    ASSERT_GT(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_EQ(S(row[0]), L"P_Upgrade 1A2B Batch 1_S");  // the main log's name
        EXPECT_EQ(S(row[1]), L"P");
        EXPECT_EQ(S(row[2]), L"S");
    }
    EXPECT_EQ(I(rows[0][3]), 1);
    EXPECT_EQ(S(rows[0][5]), L"Upgrade process started at ");
    EXPECT_EQ(S(rows[1][5]), L"Korvid Version");
    EXPECT_EQ(S(rows[1][7]), L"2026");

    // Result rows follow the setting rows in batch order, so counting from the end works however
    // many settings were written.
    const auto& done = rows[rows.size() - 2];
    EXPECT_EQ(I(done[3]), 2);
    EXPECT_EQ(I(done[4]), 1);   // internal batch 1
    EXPECT_EQ(I(done[6]), 7);   // document id
    EXPECT_EQ(S(done[8]), L"C:\\v\\bolt.vtnprt");
    EXPECT_EQ(I(done[9]), 1);   // version
    EXPECT_EQ(S(done[11]), L"NULL");
    EXPECT_EQ(I(done[16]), 0);  // Completed

    const auto& notConverted = rows.back();
    EXPECT_EQ(I(notConverted[4]), 2);
    EXPECT_EQ(I(notConverted[6]), 8);
    EXPECT_EQ(I(notConverted[12]), 1);
    EXPECT_EQ(S(notConverted[13]), L"Open failed");
    EXPECT_EQ(I(notConverted[14]), 0);
    EXPECT_EQ(I(notConverted[16]), 2);  // Not converted
}

// A station without internal batches exports nothing (its CSV log is still closed).
TEST_F(RunDbRowsTest, NoInternalBatchExportsNothing)
{
    // The database switch is on, so the empty table comes from the absent batches.
    mvInitCsv(1, 1);
    manager->m_csvLog->mvWriteSettingRow(L"Korvid Version", L"2026", L"");
    manager->mvWriteSummary();
    EXPECT_TRUE(mvRows().empty());
    EXPECT_FALSE(manager->m_csvLog->mbIsOpen());
}

}  // namespace
