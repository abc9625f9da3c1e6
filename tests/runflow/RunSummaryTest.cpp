/*
 * Fills the manager's internal batches and file records by hand, calls mvWriteSummary and checks
 * where the result goes: the main log text caught in mirror, the rows of the CSV log, and the
 * message box of the database export. Tests open the logs they need first, then build batches with
 * mrAdd, set the special flags and hand the batches to the manager last. The state is split:
 * failure flags and reasons sit in the entry, while converted, archived, replaced, aborted and
 * unlockFailed sit in the file record, which entries with the same id share across batches.
 */
#include "RunFixture.h"

namespace {

class RunSummaryTest : public RunTest {
protected:
    // Entry of id (version 1) with the given conversion state of its version.
    BatchEntry& mrAdd(upgrade::Batch& batch, std::int32_t id, bool converted, bool noArchiveAction)
    {
        // An id added before keeps its record: the three flags set below overwrite those of the
        // earlier add, while others, such as aborted or replaced, stay as they were.
        upgrade::ConvFileInfo* record = manager->mpoFindFile(id);
        if (!record)
            record = mpoAddRecord(id, L"doc" + std::to_wstring(id) + L".vtnprt");
        record->versions[0].converted = converted;
        record->versions[0].noArchiveAction = noArchiveAction;
        // A converted version with something to archive was checked in.
        record->versions[0].archived = converted && !noArchiveAction;
        batch.push_back(moEntry(id));
        // The reference points into the batch, so callers set the entry's flags at once, before
        // anything else is pushed into the same batch.
        return batch.back();
    }

    // Column 12 (status text) of every CSV row, in order.
    std::vector<std::wstring> mvStatuses()
    {
        std::vector<std::wstring> statuses;
        const std::wstring text = msReadUtf16(csvPath);
        std::size_t start = 0;
        // Rows end in a lone '\r'. Text after the last one is dropped, and an empty file gives an
        // empty list.
        for (std::size_t end; (end = text.find(L'\r', start)) != std::wstring::npos; start = end + 1) {
            const std::wstring row = text.substr(start, end - start);
            // Searching from the end finds the status without counting columns:
            // "2;1;43;...;NULL;Completed" gives "Completed".
            statuses.push_back(row.substr(row.rfind(L';') + 1));
        }
        return statuses;
    }
};

TEST_F(RunSummaryTest, EntriesAreClassifiedByTheFirstRuleAndEachPairCountsOnce)
{
    mvOpenMainLog();
    // The first switch turns on the CSV file, the second the rows collected for the database.
    mvInitCsv(1, 1);
    upgrade::Batch first, second;
    mrAdd(first, 1, false, false).second.conversionFailed = true;
    manager->mpoFindFile(1)->aborted = true;                  // aborted before anything else
    // mrAdd marks this version as archived, so unlockFailed alone turns it from Completed (0) into
    // Unlock Failure (4).
    mrAdd(first, 2, true, false);
    manager->mpoFindFile(2)->unlockFailed = true;             // converted, but not checked in
    {
        upgrade::FileVersion& v = mrAdd(first, 3, false, false).second;
        v.conversionFailed = true;
        v.conversionReason = L"Bad; retry";
        // The error lines print this stamp as "Batch no": 1 here, 0 for the entries that leave it
        // unset.
        v.reasonBatchStamp = 1;
        manager->mpoFindFile(3)->folderPaths[10] = L"C:\\v\\100%s.vtnprt";
    }
    {
        upgrade::FileVersion& v = mrAdd(first, 4, false, false).second;
        v.ignored = true;
        v.conversionReason = L"missing references";
    }
    mrAdd(first, 5, true, false);                              // converted and checked in
    mrAdd(first, 6, true, true);                               // skipped by the CAD, no failure
    mrAdd(first, 7, true, true).second.conversionFailed = true;  // no rule: failure, not ignored
    {
        upgrade::FileVersion& v = mrAdd(first, 9, true, true).second;
        v.conversionFailed = true;
        v.ignored = true;                                      // rule 3, ignored
    }
    // Records 1, 3 and 9 exist already, so these calls write the same conversion flags again. The
    // new entries start without the failure flags, stamp and reasons of the first ones. That makes
    // eleven entries but eight different pairs of file and version.
    mrAdd(second, 1, false, false);                            // the same pairs again
    mrAdd(second, 3, false, false);
    mrAdd(second, 9, true, true);                              // clean now, but listed already
    // The batches are copied here, so a flag set later on an entry of first or second would not
    // reach the summary; a change to a file record would.
    manager->m_internalBatches = {first, second};

    manager->mvWriteSummary();

    EXPECT_EQ(mvStatuses(), (std::vector<std::wstring>{L"Aborted", L"Unlock Failure", L"Not converted", L"Ignored",
                                                        L"Completed", L"In target format", L"Unknown", L"Ignored",
                                                        L"Unknown", L"Unknown", L"Unknown"}));
    const std::vector<TRVTLogRow>& rows = manager->m_csvLog->mvGetCollectedRows();
    ASSERT_EQ(rows.size(), 11u);
    // The codes stand for the texts above, position by position. Index 6 is file 7, which fits no
    // rule; the last three repeat pairs that were already counted, so they get 6 as well.
    const int codes[] = {3, 4, 2, 5, 0, 1, 6, 5, 6, 6, 6};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].iStatus, codes[i]) << i;
        EXPECT_EQ(rows[i].iCol1, 2);
        EXPECT_EQ(rows[i].iCol2, i < 8 ? 1 : 2);  // position of the internal batch
    }
    EXPECT_EQ(rows[2].iCol3, 3);
    EXPECT_EQ(rows[2].sCol4, L"C:\\v\\100%s.vtnprt");
    EXPECT_EQ(rows[2].sCol7, L"NULL");
    // The collected row keeps the ';' of the reason, whereas the CSV file gets a ':' in its place
    // (see the byte comparison further down).
    EXPECT_EQ(rows[2].sCol9, L"Bad; retry");
    EXPECT_TRUE(rows[2].bCol8);

    // The counts, the lists and their order; a "%" in a path stays as it is.
    const std::wstring expected[] = {
        L"Total of 8 files processed:\r\n\r\n",
        L"1 files successfully converted.\r\n",
        L"1 files already in target format or successfully converted.\r\n",
        L"The following files were not converted due to error:\r\n\r\n",
        L"C:\\v\\doc1.vtnprt - Version 1 \r\n",
        L"C:\\v\\doc2.vtnprt - Version 1 \r\n",
        L"C:\\v\\100%s.vtnprt - Version 1 \r\n",
        L"2 were ignored from upgrade process. They are:-\r\n",
        L"File ignored in <Batch no: 0> <DocID: 4> <Version: 1> 'C:\\v\\doc4.vtnprt' Reason: \r\n",
        L"File ignored in <Batch no: 0> <DocID: 9> <Version: 1> 'C:\\v\\doc9.vtnprt' Reason: \r\n",
        L"1 files failed to convert. They are:-\r\n",
        L"Error found in <Batch no: 1> <DocID: 3> <Version: 1> 'C:\\v\\100%s.vtnprt' Reason: Bad; retry\r\n",
        L"Error found in <Batch no: 0> <DocID: 3> <Version: 1> 'C:\\v\\100%s.vtnprt' Reason: \r\n",
        L"1 files aborted. They are:-\r\n",
        L"Error found in <Batch no: 0> <DocID: 1> <Version: 1> 'C:\\v\\doc1.vtnprt' Reason: \r\n",
        L"Error found in <Batch no: 0> <DocID: 1> <Version: 1> 'C:\\v\\doc1.vtnprt' Reason: \r\n",
        L"1 files failed to check in. They are:-\r\n",
        L"Error found in <Batch no: 0> <DocID: 2> <Version: 1> 'C:\\v\\doc2.vtnprt' Reason: \r\n",
    };
    // Each search starts where the last match ended, which proves the order. The counts add up to
    // 1 + 1 + 2 + 1 + 1 + 1 = 7 of the 8 files, as file 7 is in no list. Files 1 and 3 count once
    // but have two error lines, one per entry; the second line of file 3 shows batch 0 and no
    // reason because its second entry has neither.
    std::size_t at = 0;
    for (const std::wstring& part : expected) {
        const std::size_t found = mirror.find(part, at);
        ASSERT_NE(found, std::wstring::npos) << std::string(part.begin(), part.end());
        at = found + part.size();
    }
    EXPECT_EQ(mirror.substr(at), L"\r\n");  // the closing empty line
    EXPECT_EQ(miOccurrences(mirror, L" - Version 1 "), 3);  // each name once
    EXPECT_FALSE(manager->m_csvLog->mbIsOpen());
    // No vault database here: the export reports its failure and the rows stay.
    ASSERT_EQ(boxes.size(), 1u);
    // Finding the text at position 0 makes this a "starts with" test, which leaves the error code
    // itself open.
    EXPECT_EQ(boxes[0].text.rfind(L"CUpgradeMgr::mvExportLogToDB failed with error code 0x", 0), 0u);
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

// A version converted but neither checked in nor replaced (the run stopped
// before its archive step, or the step gave up) is still in its old release:
// no completed file, but one not converted.
TEST_F(RunSummaryTest, ConvertedButNotArchivedIsNotCompleted)
{
    mvOpenMainLog();
    mvInitCsv(0, 1);
    for (UpgradeMode mode : {UpgradeMode::NewVersion, UpgradeMode::OverwriteAllVersions}) {
        SCOPED_TRACE(static_cast<int>(mode));
        manager->m_upgradeMode = mode;
        // Without this the second pass could match text written by the first.
        mirror.clear();
        // Both passes collect into the same CSV log, so the new rows start at 0 in the first pass
        // and at 2 in the second.
        const std::size_t before = manager->m_csvLog->mvGetCollectedRows().size();
        upgrade::Batch batch;
        mrAdd(batch, 11, true, false);                                  // checked in or replaced
        mrAdd(batch, 12, true, false);
        // Takes back the archived flag that mrAdd derived from converted.
        manager->mpoFindFile(12)->versions[0].archived = false;          // converted only
        if (mode == UpgradeMode::OverwriteAllVersions) {
            // With archived cleared, replaced is the one sign left that file 11 reached the
            // archive, and it has to be enough for Completed.
            manager->mpoFindFile(11)->versions[0].archived = false;
            manager->mpoFindFile(11)->versions[0].replaced = true;
        }
        manager->m_internalBatches = {batch};
        manager->mvWriteSummary();

        const std::vector<TRVTLogRow>& rows = manager->m_csvLog->mvGetCollectedRows();
        ASSERT_EQ(rows.size(), before + 2);
        EXPECT_EQ(rows[before].iStatus, 0);      // Completed
        EXPECT_EQ(rows[before + 1].iStatus, 2);  // Not converted
        muAt(mirror, L"1 files successfully converted.");
        muAt(mirror, L"C:\\v\\doc12.vtnprt - Version 1 ");
        EXPECT_EQ(mirror.find(L"doc11.vtnprt - Version 1 "), std::wstring::npos);
    }
}

TEST_F(RunSummaryTest, ReasonColumnsAndTheCsvFileBytes)
{
    mvInitCsv(1, 0);
    upgrade::Batch batch;
    {
        upgrade::FileVersion& v = mrAdd(batch, 42, false, false).second;
        v.checkOutFailed = true;
        // A separator and a line break inside a reason would split the row, so the file gets
        // "Locked:by someone": ';' becomes ':' and "\r\n" is dropped.
        v.checkOutReason = L"Locked;\r\nby someone";
        v.replaceFailed = true;
        v.replaceReason = L"busy";
    }
    mrAdd(batch, 43, true, false);
    manager->m_internalBatches = {batch};
    manager->mvWriteSummary();

    ASSERT_FALSE(manager->m_csvLog->mbIsOpen());
    // After the byte order mark, columns 6 to 11 are three pairs of flag and reason, for
    // check-out, conversion and replacement. For file 42 they read 1 with its text, 0 with NULL
    // for the empty reason, and 1 with "busy".
    const std::string expected = std::string("\xFF\xFE", 2) +
        gsUtf16Bytes(L"2;1;42;C:\\v\\doc42.vtnprt;1;1;Locked:by someone;0;NULL;1;busy;Not converted\r"
                     L"2;1;43;C:\\v\\doc43.vtnprt;1;0;NULL;0;NULL;0;NULL;Completed\r");
    EXPECT_EQ(gsReadFileBytes(csvPath), expected);
    EXPECT_TRUE(manager->m_csvLog->mvGetCollectedRows().empty());  // database rows off
}

TEST_F(RunSummaryTest, OverwriteModeReportsReplaceFailuresUnderTheArchiveServer)
{
    mvOpenMainLog();
    manager->mvSetVersionOptions(UpgradeMode::OverwriteAllVersions, false, false, false, false, false);
    upgrade::Batch batch;
    {
        upgrade::FileVersion& v = mrAdd(batch, 5, true, false).second;
        // The version is converted, and mrAdd also marked it as archived, yet the failed
        // replacement keeps it out of the successful count: of two files, one succeeds and one
        // fails.
        v.notReplaced = true;
        v.replaceFailed = true;
        v.replaceReason = L"archive busy";
        v.reasonBatchStamp = 1;
    }
    manager->mpoFindFile(5)->unlockFailed = true;  // counts only in the new-version modes
    mrAdd(batch, 6, true, false);
    manager->m_internalBatches = {batch};
    manager->mvWriteSummary();

    muAt(mirror, L"1 files successfully converted.");
    // The position of the header is the start of the next search, so the error line has to follow
    // it.
    const std::size_t header = muAt(mirror, L"1 files failed to replace on the archive server. They are:-\r\n");
    EXPECT_NE(mirror.find(L"Error found in <Batch no: 1> <DocID: 5> <Version: 1> 'C:\\v\\doc5.vtnprt' Reason: archive busy",
                          header),
              std::wstring::npos);
    EXPECT_EQ(mirror.find(L"failed to check in"), std::wstring::npos);
}

TEST_F(RunSummaryTest, InternalBatchesWithoutEntriesWriteZeroCountsOnly)
{
    mvOpenMainLog();
    mvInitCsv(1, 1);
    // Two empty batches are not the same as no batch: the totals are still written, with zeros,
    // and the lists are left out.
    manager->m_internalBatches = {upgrade::Batch{}, upgrade::Batch{}};
    manager->mvWriteSummary();
    EXPECT_NE(mirror.find(L"Total of 0 files processed:\r\n\r\n"), std::wstring::npos);
    EXPECT_NE(mirror.find(L"0 files successfully converted.\r\n"), std::wstring::npos);
    EXPECT_EQ(mirror.find(L"They are"), std::wstring::npos);
    EXPECT_EQ(mirror.find(L"already in target format"), std::wstring::npos);
    EXPECT_TRUE(manager->m_csvLog->mvGetCollectedRows().empty());
    // The file holds just its byte order mark, as no entry gave a row.
    EXPECT_EQ(gsReadFileBytes(csvPath), std::string("\xFF\xFE", 2));
    EXPECT_EQ(boxes.size(), 1u);  // the export (no vault database here)
}

// Without any internal batch nothing is counted, but the CSV log is closed,
// so its settings rows stay when the writer goes away.
TEST_F(RunSummaryTest, NoInternalBatchClosesTheCsvLogAndKeepsItsRows)
{
    mvOpenMainLog();
    mvInitCsv(1, 0);
    manager->m_csvLog->mvWriteSettingRow(L"Korvid Version", L"2026", L"");
    manager->mvWriteSummary();
    EXPECT_TRUE(mirror.empty());
    EXPECT_FALSE(manager->m_csvLog->mbIsOpen());
    EXPECT_EQ(manager->msGetCsvLogPath(), csvPath);  // the link to the file stays
    // Destroying the writer before reading shows that its end does not discard the closed file.
    manager->m_csvLog.reset();
    EXPECT_EQ(gsReadFileBytes(csvPath), std::string("\xFF\xFE", 2) + gsUtf16Bytes(L"1;Korvid Version;2026;;;;;;;;;\r"));
}

}  // namespace
