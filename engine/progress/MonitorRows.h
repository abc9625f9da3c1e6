#pragma once
// What the monitor shows of one shared folder: one row per work instruction
// file, read from the files' saved progress and kept current from the
// snapshots that the stations serve over their progress pipes. No windows:
// the monitor pages show these rows.
#include <cstdint>
#include <string>
#include <vector>
#include "ProgressSnapshot.h"
#include "manager/UpgradeEnums.h"

struct MonitorRow {
    std::wstring fileName;  // without folder
    std::wstring folder;
    std::uint32_t totalFiles = 0;
    std::uint32_t totalBatches = 0;  // internal batches
    std::uint32_t processedBatches = 0;
    std::uint32_t processedFiles = 0;
    std::wstring host;  // the computer that holds the file's lock; empty when none
    std::wstring lastWorkstation;
    std::wstring pipeName;
    std::wstring startTimeText;
    std::wstring elapsedTimeText;
    UpgradeRunState status = UpgradeRunState::NotStarted;
    bool changed = false;
    std::wstring comment;

    std::wstring msGetPath() const { return folder + L"\\" + fileName; }
};

// The rows of every work instruction file of the folder, in listing order,
// each marked changed: status from the exit code (0 Not Started, 1 Finished,
// 2 to 4 Paused, others Not Started); a file that has ended a run (exit code
// not 0) also gives its lock owner, last workstation and saved progress, a
// processed count above its total making both 0.
std::vector<MonitorRow> gvReadMonitorRows(const std::wstring& folder);

// The computer that holds the file's lock, as a pipe host: empty when the
// file is not locked or the lock file holds no valid computer name.
std::wstring gsReadMonitorHost(const std::wstring& path);
// "\\host\pipe\<file name>" with every blank removed; empty when host is not
// a computer name.
std::wstring gsGetMonitorPipeName(const std::wstring& host, const std::wstring& fileName);
// Before a row asks its station: a Not Started or Paused row reads its host
// again from the lock; a known host gives the pipe name.
void gvRefreshMonitorHost(MonitorRow& row);
// A reply of the row's station, now in seconds since 1970: taken when its
// state differs from the row's status or is In Process (counts and state;
// in process the start time once and the elapsed time every time; Finished
// with no host known, the file's last workstation). True, with the row marked
// changed, when taken.
bool gbApplyMonitorSnapshot(MonitorRow& row, const ProgressSnapshot& snapshot, std::int64_t now);

// Processed files in percent of the total (0 for no files), at least 1 while
// in process, at most 100.
int giGetMonitorPercent(const MonitorRow& row);
// "-" while Not Started; else the host, or the last workstation when no host is known.
std::wstring gsGetMonitorHostText(const MonitorRow& row);
// All rows' processed files in percent of all their files (a total of 0 counts as 1).
int giGetMonitorOverallPercent(const std::vector<MonitorRow>& rows);

// "hh:mm:ss" of a duration; the hours run on past a day (27:00:00). A
// negative duration shows as 00:00:00.
std::wstring gsFormatMonitorDuration(std::int64_t seconds);
// "hh:mm:ss", the local time of a moment in seconds since 1970; empty when
// the moment cannot be a time.
std::wstring gsFormatMonitorClock(std::int64_t seconds);
// Now, in seconds since 1970.
std::int64_t giMonitorNow();
