/*
 * Checks the writer that sends log rows to a text file, to rows collected for the database, or to
 * both, as two registry switches decide. The fixture puts the switches and the regional list
 * separator into keys of its own and starts a writer on them; the tests then write setting rows
 * and a sample result row and compare the file's bytes and the collected rows. A row is built
 * field by field and finished by mvEndRow, so the tests also follow the column position when a
 * write fails in mid row. The text file stays on disk only if mvClose is called before the writer
 * is destroyed.
 */
#include <gtest/gtest.h>
#include "CsvTestKeys.h"
#include "TempVaultDb.h"
#include "csv/CsvFileWriterTRVT.h"
#include "runflow/RunCsvLog.h"

namespace {

class CsvFileWriterTRVTTest : public ::testing::Test {
protected:
    // A writer whose switches and list separator rule read this test's keys.
    void Init(CsvFileWriterTRVT& w, DWORD text, DWORD database, const wchar_t* regionalList = L";")
    {
        m_key.SetDword(L"Traviso", L"CsvTxtFileSave", text);
        m_key.SetDword(L"Traviso", L"CsvDatabaseSave", database);
        if (regionalList)
            m_key.SetString(L"International", L"sList", regionalList);
        w.mvSetSwitchKey(CsvLogSwitchKey{HKEY_CURRENT_USER, m_key.Sub(L"Traviso")});
        ListSeparatorSource source;
        source.internationalKey = m_key.Sub(L"International");
        source.classesRoot = m_classes.Get();
        w.mvSetListSeparatorSource(source);
        // Comes last because it acts on what was set above: with the text switch on it opens
        // m_path, and it throws when that fails. The 12 matches the twelve fields of a result row.
        w.mvInit(m_path, 12, L';', true);
    }

    // One result row as the summary writes it.
    static void WriteResultRow(CsvFileWriterTRVT& w)
    {
        // The leading 2 tells a result row from a setting row, whose first column is 1.
        w.mvWriteInt(2);
        w.mvWriteInt(1);
        w.mvWriteInt(42);
        w.mvWriteText(L"C:\\Vault\\Parts\\bolt;M8.vtnprt", 6);
        w.mvWriteInt(3);
        w.mvWriteInt(1);
        w.mvWriteText(L"Locked by\r\nanother user", 6);
        w.mvWriteInt(0);
        w.mvWriteText(L"NULL", 6);
        w.mvWriteInt(0);
        w.mvWriteText(L"NULL", 6);
        // The collected row is expected to hold this 3 in iStatus, not the 6 passed with the texts
        // before it.
        w.mvWriteText(L"Aborted", 3);
        w.mvEndRow();
    }

    // Puts the byte order mark in front, so that m_expected lists only the rows.
    std::wstring Text() const { return std::wstring(L"\xFEFF") + m_expected; }

    TestKey m_key;
    // Opened through m_key, as m_path is built from m_dir: these members must stay declared after
    // the ones they use.
    UniqueHKey m_classes = m_key.Open(L"Classes");
    TempFolder m_dir;
    std::wstring m_path = m_dir.Path() + L"\\Upgrade_1_CSVLogData.txt";
    std::wstring m_expected;
};

TEST_F(CsvFileWriterTRVTTest, SettingAndResultRowsInBothDestinations)
{
    {
        CsvFileWriterTRVT w;
        Init(w, 1, 1);
        EXPECT_EQ(w.msGetPath(), m_path);
        w.mvWriteSettingRow(L"Upgrade started", L"2026-12-18 20:00", L"");
        w.mvWriteSettingRow(L"Comment", L"", L"only the extra");
        WriteResultRow(w);
        // Needed before the file is read below, since destroying the writer with its file open
        // would delete the file. The collected rows remain readable after it.
        w.mvClose();

        const auto& rows = w.mvGetCollectedRows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].iCol1, 1);
        EXPECT_EQ(rows[0].sCol2, L"Upgrade started");
        EXPECT_EQ(rows[0].sCol3, L"2026-12-18 20:00");
        EXPECT_EQ(rows[0].iStatus, 6);
        EXPECT_EQ(rows[1].sCol3, L"only the extra");  // an empty value leaves its column to the extra
        EXPECT_EQ(rows[1].sCol4, L"");
        const TRVTLogRow& r = rows[2];
        EXPECT_EQ(r.iCol1, 2);
        EXPECT_EQ(r.iCol2, 1);
        EXPECT_EQ(r.iCol3, 42);
        // The third field was written as a number and so went to iCol3; the text column beside it
        // stays empty. In a setting row the third column is text and lands in sCol3.
        EXPECT_EQ(r.sCol3, L"");
        EXPECT_EQ(r.sCol4, L"C:\\Vault\\Parts\\bolt;M8.vtnprt");  // database rows keep the value as it is
        EXPECT_EQ(r.iCol5, 3);
        // The 1 and 0 written as integers in columns 6, 8 and 10 are collected as true and false.
        EXPECT_TRUE(r.bCol6);
        EXPECT_EQ(r.sCol7, L"Locked by\r\nanother user");
        EXPECT_FALSE(r.bCol8);
        EXPECT_EQ(r.sCol9, L"NULL");
        EXPECT_FALSE(r.bCol10);
        EXPECT_EQ(r.sCol11, L"NULL");
        EXPECT_EQ(r.iStatus, 3);
    }
    // Each line has eleven separators for twelve fields, so a setting row ends in nine empty ones,
    // and a lone CR ends the row. Only the file's copy is cleaned: "bolt;M8" becomes "bolt:M8" and
    // the line break in "Locked by" is dropped, while the collected row above keeps both.
    m_expected = L"1;Upgrade started;2026-12-18 20:00;;;;;;;;;\r"
                 L"1;Comment;only the extra;;;;;;;;;\r"
                 L"2;1;42;C:\\Vault\\Parts\\bolt:M8.vtnprt;3;1;Locked byanother user;0;NULL;0;NULL;Aborted\r";
    EXPECT_EQ(gsReadFileBytes(m_path), gsUtf16Bytes(Text()));
}

TEST_F(CsvFileWriterTRVTTest, EachSwitchTurnsOnlyItsDestinationOn)
{
    struct Case { DWORD text, database; bool file, rows; };
    const Case cases[] = {
        {1, 0, true, false},
        {0, 1, false, true},
        {0, 0, false, false},
        {2, 2, false, false},  // only exactly 1 switches a destination on
    };
    for (const Case& k : cases) {
        {
            CsvFileWriterTRVT w;
            Init(w, k.text, k.database);
            EXPECT_EQ(w.mbIsTextFileOn(), k.file);
            EXPECT_EQ(w.mbIsDatabaseOn(), k.rows);
            EXPECT_EQ(w.msGetPath().empty(), !k.file);
            w.mvWriteSettingRow(L"Mode", L"4", L"");
            w.mvWriteInt(7);
            // With both destinations off, the 7 must not move the column position.
            if (!k.file && !k.rows) {
                EXPECT_EQ(w.miGetCurrentColumn(), 1);
            }
            // The 7 starts a second row that is never ended, so only the setting row is counted.
            EXPECT_EQ(w.mvGetCollectedRows().size(), k.rows ? 1u : 0u);
            // Without this the writer's destructor would delete the file, and the check for its
            // existence below would fail.
            w.mvClose();
        }
        bool exists = ::GetFileAttributesW(m_path.c_str()) != INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(exists, k.file) << k.text << "/" << k.database;
        ::DeleteFileW(m_path.c_str());
    }
}

// A regional ":" gives the replacement ";", the run's own separator: the writer
// takes another one, so a ";" inside a value does not split its row.
TEST_F(CsvFileWriterTRVTTest, RegionalColonDoesNotLetValuesSplitRows)
{
    {
        CsvFileWriterTRVT w;
        Init(w, 1, 0, L":");
        // The separator given to mvInit stays; it is the replacement that gives way.
        EXPECT_EQ(w.mcGetSeparator(), L';');
        EXPECT_NE(w.mcGetReplacement(), L';');
        w.mvWriteSettingRow(L"Folder", L"\\Parts;Old", L"");
        w.mvClose();
    }
    m_expected = L"1;Folder;\\Parts:Old;;;;;;;;;\r";
    EXPECT_EQ(gsReadFileBytes(m_path), gsUtf16Bytes(Text()));
}

TEST_F(CsvFileWriterTRVTTest, UnopenableTextFileLeavesTheRowsCollected)
{
    m_path = m_dir.Path() + L"\\missing\\log.txt";
    CsvFileWriterTRVT w;
    // The exception leaves Init, but the writer stays usable: its text side is off and its path
    // empty, while the database side goes on collecting.
    EXPECT_THROW(Init(w, 1, 1), CsvFileWriter::Exception);
    EXPECT_FALSE(w.mbIsTextFileOn());
    EXPECT_TRUE(w.msGetPath().empty());
    w.mvWriteSettingRow(L"Mode", L"4", L"");
    EXPECT_EQ(w.mvGetCollectedRows().size(), 1u);
}

// A field write that fails in the middle of a row ends that row: the rows
// after it keep their columns in the file and in the database rows.
TEST_F(CsvFileWriterTRVTTest, AWriteThatFailsInsideARowEndsThatRow)
{
    CsvFileWriterTRVT w;
    Init(w, 1, 1);
    RunCsvRows first(&w, nullptr);
    first.mvRow([](CsvFileWriterTRVT& x) {
        x.mvWriteInt(2);
        x.mvWriteInt(1);
        x.mvWriteInt(41);
        // Closes the file with three of the row's columns written, so the next field fails in mid
        // row.
        x.mvClose();  // the file takes no more writes from here
        x.mvWriteText(L"C:\\Vault\\nut.vtnprt", 6);
        x.mvFillRow();
        x.mvEndRow();
    });
    EXPECT_TRUE(first.mbFailed());
    // Back at the first column although the failing function never reached its mvEndRow. Otherwise
    // the next row's leading 2 would land in a later column.
    EXPECT_EQ(w.miGetCurrentColumn(), 1);

    RunCsvRows second(&w, nullptr);
    second.mvRow(WriteResultRow);
    // The file is still closed, yet this row reports no failure: after the failed write, rows go
    // on being collected without a new error.
    EXPECT_FALSE(second.mbFailed());
    const std::vector<TRVTLogRow>& rows = w.mvGetCollectedRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].iCol1, 2);
    EXPECT_EQ(rows[0].iCol3, 41);
    // The value whose file write failed is still in the collected row.
    EXPECT_EQ(rows[0].sCol4, L"C:\\Vault\\nut.vtnprt");
    EXPECT_EQ(rows[1].iCol1, 2);
    EXPECT_EQ(rows[1].iCol2, 1);
    EXPECT_EQ(rows[1].iCol3, 42);
    EXPECT_EQ(rows[1].iCol5, 3);
    EXPECT_EQ(rows[1].sCol7, L"Locked by\r\nanother user");
    EXPECT_EQ(rows[1].iStatus, 3);
    EXPECT_EQ(w.miGetCurrentColumn(), 1);
}

TEST_F(CsvFileWriterTRVTTest, WriterDestroyedWithItsFileOpenDeletesIt)
{
    {
        CsvFileWriterTRVT w;
        Init(w, 1, 0);
        w.mvWriteSettingRow(L"Mode", L"4", L"");
    }
    // The setting row was complete, so it is the missing mvClose, not a half-written row, that
    // costs the file.
    EXPECT_EQ(::GetFileAttributesW(m_path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
