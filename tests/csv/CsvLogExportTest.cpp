/*
 * Passes rows collected by a CSV writer through gbExportCsvLogToDB into a temporary SQLite vault
 * and reads the table back over a second ODBC connection. SetUp builds the schema and opens m_db;
 * a test then calls Init before it writes rows, because Init stores the registry switches and
 * points the writer at them. Export hands the writer and the Db on and gathers reported errors in
 * m_errors.
 */
#include <gtest/gtest.h>
#include "CsvTestKeys.h"
#include "Db.h"
#include "OdbcConnection.h"
#include "TempVaultDb.h"
#include "csv/CsvFileWriterTRVT.h"
#include "csv/CsvLogExport.h"

namespace {

// The export against a vault database through the database library over ODBC.
class CsvLogExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::wstring schema = gsReadVaultSchema();
        // The skip leaves SetUp before m_db is assigned, and the test body does not run then.
        if (schema.empty())
            GTEST_SKIP() << "the vault schema is not in the source tree";
        m_connection = gsSqliteConnection(m_dir.Path() + L"\\vault.db");
        gvRunSqlScript(m_connection, schema);
        m_db = new Db(m_connection.c_str(), false);
        ASSERT_EQ(S_OK, m_db->mhOpen(DbAccessAll, L"", nullptr, nullptr, false));
    }

    void Init(CsvFileWriterTRVT& w, DWORD database)
    {
        // Both values are stored before the writer gets its key and is initialised, so it cannot
        // start with settings from elsewhere.
        m_key.SetDword(L"Traviso", L"CsvTxtFileSave", 0);
        m_key.SetDword(L"Traviso", L"CsvDatabaseSave", database);
        w.mvSetSwitchKey(CsvLogSwitchKey{HKEY_CURRENT_USER, m_key.Sub(L"Traviso")});
        w.mvInit(m_dir.Path() + L"\\unused.txt", 12, L';', true);
    }

    bool Export(const CsvFileWriterTRVT& w)
    {
        return gbExportCsvLogToDB(w, m_db.Get(), L"C:\\Logs\\pre_Upgrade_1_suf.log", L"pre", L"suf", nullptr,
                                  [this](const std::wstring& text) { m_errors.push_back(text); });
    }

    std::vector<std::vector<SqlValue>> Rows()
    {
        OdbcConnection db(m_connection);
        return db.mvQuery(L"SELECT LogName, Prefix, Suffix, Col1, Col2Text, Col3Text, Col3, Col4, Status "
                          L"FROM TRVTLogRows ORDER BY RowID",
                          {},
                          {SqlColumn::Text, SqlColumn::Text, SqlColumn::Text, SqlColumn::Int, SqlColumn::Text,
                           SqlColumn::Text, SqlColumn::Int, SqlColumn::Text, SqlColumn::Int});
    }

    TestKey m_key;
    TempFolder m_dir;
    std::wstring m_connection;
    // Members are destroyed in reverse order, so this reference is dropped before m_dir is
    // destroyed.
    RefPtr<Db> m_db;
    std::vector<std::wstring> m_errors;
};

TEST_F(CsvLogExportTest, CollectedRowsAreSavedUnderTheLogName)
{
    CsvFileWriterTRVT w;
    Init(w, 1);
    w.mvWriteSettingRow(L"Version mode", L"4", L"Overwrite latest version");
    // The setting row has 1 in Col1, so this row starts with 2. 42 is the third value and lands in
    // Col3, the path is the fourth and lands in Col4.
    w.mvWriteInt(2);
    w.mvWriteInt(1);
    w.mvWriteInt(42);
    w.mvWriteText(L"C:\\Vault\\bolt.vtnprt", 6);
    w.mvFillRow();
    w.mvEndRow();
    ASSERT_TRUE(Export(w));
    EXPECT_TRUE(m_errors.empty());
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The log name is the file name without folder and extension; prefix and suffix stay in it and
    // are stored separately as well.
    EXPECT_EQ(std::get<std::wstring>(rows[0][0]), L"pre_Upgrade_1_suf");
    EXPECT_EQ(std::get<std::wstring>(rows[0][1]), L"pre");
    EXPECT_EQ(std::get<std::wstring>(rows[0][2]), L"suf");
    EXPECT_EQ(std::get<int64_t>(rows[0][3]), 1);
    EXPECT_EQ(std::get<std::wstring>(rows[0][4]), L"Version mode");
    EXPECT_EQ(std::get<std::wstring>(rows[0][5]), L"4");
    EXPECT_EQ(std::get<int64_t>(rows[1][3]), 2);
    EXPECT_EQ(std::get<int64_t>(rows[1][6]), 42);
    EXPECT_EQ(std::get<std::wstring>(rows[1][7]), L"C:\\Vault\\bolt.vtnprt");
    EXPECT_EQ(w.mvGetCollectedRows().size(), 2u);  // the rows stay collected
}

TEST_F(CsvLogExportTest, SwitchValueTwoExportsAnEmptyListAndZeroNothing)
{
    CsvFileWriterTRVT w;
    Init(w, 2);
    w.mvWriteSettingRow(L"Version mode", L"4", L"");
    EXPECT_TRUE(w.mvGetCollectedRows().empty());
    EXPECT_TRUE(Export(w));
    EXPECT_TRUE(Rows().empty());

    m_db->mvClose(false);  // a call now would fail: with 0 none is made
    // The writer is not initialised again, so the 0 can take effect only if the switch is read at
    // export time.
    m_key.SetDword(L"Traviso", L"CsvDatabaseSave", 0);
    EXPECT_TRUE(Export(w));
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(CsvLogExportTest, DatabaseFailureIsReportedWithTheOperationName)
{
    CsvFileWriterTRVT w;
    Init(w, 1);
    w.mvWriteSettingRow(L"Version mode", L"4", L"");
    m_db->mvClose(false);
    EXPECT_FALSE(Export(w));
    ASSERT_EQ(m_errors.size(), 1u);
    // rfind with position 0 tests for a prefix and leaves the digits of the code open.
    EXPECT_EQ(m_errors[0].rfind(L"CUpgradeMgr::mvExportLogToDB failed with error code 0x", 0), 0u) << m_errors[0];
    EXPECT_EQ(w.mvGetCollectedRows().size(), 1u);
}

}  // namespace
