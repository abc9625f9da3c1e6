// The monitor's rows: read from the work instruction files of a folder (their
// saved progress and lock files) and kept current from the stations' snapshots.
#include <gtest/gtest.h>
#include <windows.h>
#include <cwctype>
#include <string>
#include "TempFolder.h"
#include "TestFiles.h"
#include "progress/MonitorRows.h"

namespace {

// Writes work instruction and lock files into a temporary folder, reads them back as rows and then
// changes single rows through gvRefreshMonitorHost and gbApplyMonitorSnapshot. A SavedFile holds
// the numbers that WriteFile puts under [Progress]: the exit code decides the status, the other
// four the counts. WriteLock and RemoveLock play a station that takes a file and lets it go.
// Snapshot fills in what a station would report, so the tests need no running station.
struct SavedFile {
    const wchar_t* name;
    int exitCode;
    int lastBatch, lastFile, batches, files;
};

// A file as a station leaves it: the comment and the [Progress] keys.
void WriteFile(const TempFolder& folder, const SavedFile& f, const char* comment = "Upgrade to 2026",
               const char* lastWorkstation = "LASTPC")
{
    // Batch Number and File Number are the totals, Last batch and Last file what has been
    // processed. The keys stand in a different order from the members of SavedFile, so mind the
    // pairing when adding one.
    const std::string text = std::string("\r\n[General]\r\nComment=") + comment +
                             "\r\n\r\n[Progress]\r\nBatch Number=" + std::to_string(f.batches) +
                             "\r\nFile Number=" + std::to_string(f.files) + "\r\nLast file=" +
                             std::to_string(f.lastFile) + "\r\nLast batch=" + std::to_string(f.lastBatch) +
                             "\r\nLast workstation=" + lastWorkstation +
                             "\r\nExit code=" + std::to_string(f.exitCode) + "\r\n";
    // A failed ASSERT leaves only this helper; the test that called it is marked as failed but
    // runs on.
    ASSERT_TRUE(gbWriteFileBytes(folder.File(f.name), text));
}

// A lock file holding the given characters and the terminating zero.
void WriteLock(const TempFolder& folder, const std::wstring& file, const std::wstring& owner)
{
    // The size counts the terminating zero: STATION7 has 8 characters and gives 18 bytes, and an
    // empty owner still gives 2.
    std::string bytes(reinterpret_cast<const char*>(owner.c_str()), (owner.size() + 1) * sizeof(wchar_t));
    // The lock lies beside the file it locks and has the same name with ~& in front.
    const std::wstring lock = folder.File(L"~&" + file);
    ASSERT_TRUE(gbWriteFileBytes(lock, bytes));
    ::SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

void RemoveLock(const TempFolder& folder, const std::wstring& file)
{
    const std::wstring lock = folder.File(L"~&" + file);
    ::SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(lock.c_str());
}

const MonitorRow* Find(const std::vector<MonitorRow>& rows, const std::wstring& name)
{
    // The result points into the vector, so it holds only while the vector lives and is not
    // changed.
    for (const MonitorRow& row : rows)
        if (row.fileName == name)
            return &row;
    return nullptr;
}

TEST(MonitorRowsTest, StatusAndSavedProgressComeFromEachFileAlone)
{
    TempFolder folder(L"monitor");
    // Whatever order the platform lists them in, a file that has not run
    // shows none of the counts of a file listed before it.
    const SavedFile files[] = {
        {L"Upgrade 1 Batch 1.wrkins", 1, 4, 40, 4, 40},  // finished
        {L"Upgrade 1 Batch 2.wrkins", 0, 0, 0, 3, 30},   // not started: the coordinator's counts only
        {L"Upgrade 1 Batch 3.wrkins", 2, 1, 12, 5, 50},  // cancelled
        {L"Upgrade 1 Batch 4.wrkins", 3, 2, 20, 5, 50},  // ended with its progress saved
        {L"Upgrade 1 Batch 5.wrkins", 4, 0, 0, 5, 50},   // ended without saving
        {L"Upgrade 1 Batch 6.wrkins", 9, 0, 0, 5, 50},   // an exit code no run writes
        {L"Upgrade 1 Batch 7.wrkins", 1, 6, 60, 5, 50},  // more processed than there are: both 0
    };
    for (const SavedFile& f : files)
        WriteFile(folder, f);
    // Only the third file is locked, so only its row may name STATION7; the others have LASTPC
    // from the file to fall back on.
    WriteLock(folder, files[2].name, L"STATION7");

    // The trailing backslash is given on purpose: the rows must come back with the folder name
    // without it.
    const std::vector<MonitorRow> rows = gvReadMonitorRows(folder.Path() + L"\\");
    ASSERT_EQ(rows.size(), std::size(files)) << "one row per file, lock files left out";
    for (const MonitorRow& row : rows) {
        EXPECT_TRUE(row.changed);
        EXPECT_EQ(row.folder, folder.Path());
        EXPECT_EQ(row.comment, L"Upgrade to 2026");
    }
    struct Expected {
        UpgradeRunState status;
        std::uint32_t batchesDone, filesDone, batches, files;
        const wchar_t* hostText;
    };
    // A file with exit code 0 shows no totals, although it was saved with 3 batches and 30 files,
    // while the unknown code 9 also counts as not started but keeps its 5 and 50. The last file
    // claims 6 of 5 batches and 60 of 50 files, so its four counts become 0 and only the status
    // stays. The host text is the lock's owner where there is one, the last workstation for other
    // files that have run, and a dash for those not started.
    const Expected expected[] = {
        {UpgradeRunState::Finished, 4, 40, 4, 40, L"LASTPC"},
        {UpgradeRunState::NotStarted, 0, 0, 0, 0, L"-"},
        {UpgradeRunState::Paused, 1, 12, 5, 50, L"STATION7"},
        {UpgradeRunState::Paused, 2, 20, 5, 50, L"LASTPC"},
        {UpgradeRunState::Paused, 0, 0, 5, 50, L"LASTPC"},
        {UpgradeRunState::NotStarted, 0, 0, 5, 50, L"-"},
        {UpgradeRunState::Finished, 0, 0, 0, 0, L"LASTPC"},
    };
    // Rows come in listing order and expected in the order of files, so each row is looked up by
    // name.
    for (size_t i = 0; i < std::size(files); ++i) {
        const MonitorRow* row = Find(rows, files[i].name);
        ASSERT_TRUE(row) << i;
        const Expected& e = expected[i];
        EXPECT_EQ(row->status, e.status) << i;
        EXPECT_EQ(row->processedBatches, e.batchesDone) << i;
        EXPECT_EQ(row->processedFiles, e.filesDone) << i;
        EXPECT_EQ(row->totalBatches, e.batches) << i;
        EXPECT_EQ(row->totalFiles, e.files) << i;
        EXPECT_EQ(gsGetMonitorHostText(*row), e.hostText) << i;
    }
    // The pipe is named after the file with its spaces taken out.
    EXPECT_EQ(Find(rows, files[2].name)->pipeName, L"\\\\STATION7\\pipe\\Upgrade1Batch3.wrkins");
    EXPECT_EQ(Find(rows, files[0].name)->pipeName, L"") << "no lock, no host";
}

TEST(MonitorRowsTest, OnlyAComputerNameFromALockFileBecomesThePipesHost)
{
    TempFolder folder(L"monitor");
    const std::wstring file = L"Upgrade 2 Batch 1.wrkins";
    WriteFile(folder, {file.c_str(), 0, 0, 0, 1, 1});
    const std::wstring path = folder.File(file);
    EXPECT_EQ(gsReadMonitorHost(path), L"") << "not locked";
    // Backslashes would lead the path to a different pipe, and the long name has 21 characters
    // where a NetBIOS computer name has at most 15. The empty one leaves a lock that holds just
    // the terminating zero.
    for (const wchar_t* bad : {L"evil\\pipe\\other", L"two words", L"..", L"A-NAME-LONGER-THAN-15", L""}) {
        WriteLock(folder, file, bad);
        EXPECT_EQ(gsReadMonitorHost(path), L"") << bad;
        // The row is read and then refreshed under the same bad lock, so both ways of finding a
        // host have to reject it.
        MonitorRow row = gvReadMonitorRows(folder.Path())[0];
        gvRefreshMonitorHost(row);
        EXPECT_EQ(row.pipeName, L"") << bad;
        EXPECT_EQ(gsGetMonitorPipeName(bad, file), L"") << bad;
        RemoveLock(folder, file);
    }
    // A station takes the file: the next pass finds its host and pipe.
    MonitorRow row = gvReadMonitorRows(folder.Path())[0];
    WriteLock(folder, file, L"STATION-2");
    gvRefreshMonitorHost(row);
    EXPECT_EQ(row.host, L"STATION-2");
    EXPECT_EQ(row.pipeName, L"\\\\STATION-2\\pipe\\Upgrade2Batch1.wrkins");
    // An In Process row keeps its host while the lock changes hands.
    row.status = UpgradeRunState::InProcess;
    RemoveLock(folder, file);
    gvRefreshMonitorHost(row);
    EXPECT_EQ(row.host, L"STATION-2");
}

// Fixes the totals at 200 files and 4 batches with 1 done; the tests vary only the state, the
// files done and the start time.
ProgressSnapshot Snapshot(UpgradeRunState state, std::uint32_t filesDone, std::int64_t start)
{
    ProgressSnapshot s = {};
    s.uTotalFiles = 200;
    s.uInternalBatches = 4;
    s.uInternalBatchesDone = 1;
    s.uFilesDone = filesDone;
    s.llStartTime = start;
    s.mvSetState(state);
    return s;
}

TEST(MonitorRowsTest, SnapshotsAreTakenWhileInProcessAndOnEveryChangeOfState)
{
    const std::int64_t start = 1700000000;
    MonitorRow row;
    row.status = UpgradeRunState::NotStarted;
    // The state is the one the row already has and the run is not in process, so nothing is taken
    // and changed stays false.
    EXPECT_FALSE(gbApplyMonitorSnapshot(row, Snapshot(UpgradeRunState::NotStarted, 0, 0), start));
    EXPECT_FALSE(row.changed);

    EXPECT_TRUE(gbApplyMonitorSnapshot(row, Snapshot(UpgradeRunState::InProcess, 0, start), start + 5));
    EXPECT_TRUE(row.changed);
    EXPECT_EQ(row.status, UpgradeRunState::InProcess);
    EXPECT_EQ(row.totalFiles, 200u);
    EXPECT_EQ(row.totalBatches, 4u);
    EXPECT_EQ(row.processedBatches, 1u);
    EXPECT_EQ(row.elapsedTimeText, L"00:00:05");
    // 0 of 200 files would be 0 percent; the row shows 1, which sets it apart from one that has
    // not begun.
    EXPECT_EQ(giGetMonitorPercent(row), 1) << "in process with no file done yet";
    const std::wstring startText = row.startTimeText;
    EXPECT_EQ(startText, gsFormatMonitorClock(start));

    // The same state again: taken every time; the start time stays as first set.
    row.changed = false;
    // 3661 seconds are one hour, one minute and one second, and 50 of 200 files are 25 percent.
    EXPECT_TRUE(gbApplyMonitorSnapshot(row, Snapshot(UpgradeRunState::InProcess, 50, start), start + 3661));
    EXPECT_EQ(row.processedFiles, 50u);
    EXPECT_EQ(row.startTimeText, startText);
    EXPECT_EQ(row.elapsedTimeText, L"01:01:01");
    EXPECT_EQ(giGetMonitorPercent(row), 25);

    // Finished: the counts and the state, the times as they were.
    EXPECT_TRUE(gbApplyMonitorSnapshot(row, Snapshot(UpgradeRunState::Finished, 200, start), start + 7200));
    EXPECT_EQ(row.status, UpgradeRunState::Finished);
    // Worked out anew at start + 7200 this would read 02:00:00; the text of the last In Process
    // snapshot is kept.
    EXPECT_EQ(row.elapsedTimeText, L"01:01:01");
    EXPECT_EQ(giGetMonitorPercent(row), 100);
    row.changed = false;
    // The row is already Finished, so the same state again is refused and the row is not marked as
    // changed.
    EXPECT_FALSE(gbApplyMonitorSnapshot(row, Snapshot(UpgradeRunState::Finished, 200, start), start + 7300));
    EXPECT_FALSE(row.changed);
}

// A station takes the file, runs it and ends between two passes: the next
// pass finds the lock gone before the station's pipe tells Finished.
TEST(MonitorRowsTest, ARunThatEndedBetweenTwoPassesShowsTheComputerThatRanIt)
{
    TempFolder folder(L"monitor");
    const SavedFile created = {L"Upgrade 3 Batch 1.wrkins", 0, 0, 0, 2, 20};
    // The file names COORDINATOR as its last workstation before any run, which must not show up as
    // the computer that ran it.
    WriteFile(folder, created, "Upgrade to 2026", "COORDINATOR");
    MonitorRow row = gvReadMonitorRows(folder.Path())[0];
    EXPECT_EQ(gsGetMonitorHostText(row), L"-");
    WriteLock(folder, created.name, L"STATION-3");
    gvRefreshMonitorHost(row);
    EXPECT_EQ(row.host, L"STATION-3");

    // The file now tells of a finished run, but the row in memory is not read again: it stays Not
    // Started until the snapshot is applied.
    WriteFile(folder, {created.name, 1, 2, 20, 2, 20}, "Upgrade to 2026", "STATION-3");
    RemoveLock(folder, created.name);
    gvRefreshMonitorHost(row);
    EXPECT_EQ(row.host, L"") << "unlocked";
    EXPECT_EQ(row.pipeName, L"\\\\STATION-3\\pipe\\Upgrade3Batch1.wrkins") << "the station's pipe is still asked";
    ProgressSnapshot finished = {};
    finished.uTotalFiles = finished.uFilesDone = 20;
    finished.uInternalBatches = finished.uInternalBatchesDone = 2;
    finished.mvSetState(UpgradeRunState::Finished);
    ASSERT_TRUE(gbApplyMonitorSnapshot(row, finished, 1700000000));
    EXPECT_EQ(row.status, UpgradeRunState::Finished);
    // The host was empty after the last refresh, so applying the snapshot has to bring the name
    // back.
    EXPECT_EQ(gsGetMonitorHostText(row), L"STATION-3");
    EXPECT_EQ(giGetMonitorPercent(row), 100);

    // A row that knew its host when the run finished keeps it.
    MonitorRow held = gvReadMonitorRows(folder.Path())[0];
    held.status = UpgradeRunState::InProcess;
    // The file names STATION-3, so STATION-4 can come only from the row itself.
    held.host = L"STATION-4";
    ASSERT_TRUE(gbApplyMonitorSnapshot(held, finished, 1700000000));
    EXPECT_EQ(gsGetMonitorHostText(held), L"STATION-4");
}

TEST(MonitorRowsTest, PercentsAndTimes)
{
    MonitorRow row;
    row.status = UpgradeRunState::Paused;
    EXPECT_EQ(giGetMonitorPercent(row), 0) << "no files";
    row.totalFiles = 3;
    row.processedFiles = 2;
    // 200 / 3 is 66.67, and the fraction is cut off, not rounded.
    EXPECT_EQ(giGetMonitorPercent(row), 66);
    row.processedFiles = 7;  // a station that reports more than it has
    // 700 / 3 would be 233, so the value is held at 100.
    EXPECT_EQ(giGetMonitorPercent(row), 100);

    std::vector<MonitorRow> rows(3);
    EXPECT_EQ(giGetMonitorOverallPercent(rows), 0) << "no files anywhere";
    rows[0].totalFiles = 100;
    rows[0].processedFiles = 100;
    rows[1].totalFiles = 300;
    rows[1].processedFiles = 0;
    // Files are added up before dividing: 100 of 400 is 25 percent, where the mean of the two
    // rows' percents would be 50. The third row has no files and adds nothing.
    EXPECT_EQ(giGetMonitorOverallPercent(rows), 25);

    struct Duration {
        std::int64_t seconds;
        const wchar_t* text;
    };
    // Hours run on past a day: 86400 + 3661 seconds give 25:01:01. A negative time, as when a
    // station's clock is ahead, reads as zero.
    for (const Duration& d : {Duration{0, L"00:00:00"}, Duration{59, L"00:00:59"}, Duration{86399, L"23:59:59"},
                              Duration{86400 + 3661, L"25:01:01"}, Duration{400 * 3600 + 5, L"400:00:05"},
                              Duration{-30, L"00:00:00"}})
        EXPECT_EQ(gsFormatMonitorDuration(d.seconds), d.text) << d.seconds;

    // Only the shape is checked, digits with colons at places 2 and 5, so the test holds in any
    // time zone.
    const std::wstring clock = gsFormatMonitorClock(1700000000);
    ASSERT_EQ(clock.size(), 8u);
    for (size_t i : {0, 1, 3, 4, 6, 7})
        EXPECT_TRUE(std::iswdigit(clock[i])) << i;
    EXPECT_EQ(clock[2], L':');
    EXPECT_EQ(clock[5], L':');
    // A time outside the range that can be shown gives an empty text, not a wrong clock.
    EXPECT_EQ(gsFormatMonitorClock(-1), L"");
    EXPECT_EQ(gsFormatMonitorClock(0x7FFFFFFFFFFFFFFFLL), L"") << "no time a station can have started at";
}

}  // namespace
