/*
 * Builds and updates the monitor's rows and turns them into display text. gvReadMonitorRows fills
 * the rows from the work instruction files; gvRefreshMonitorHost then finds the station to ask for
 * a row, and gbApplyMonitorSnapshot merges that station's reply. What is known about a file lives
 * in its MonitorRow, which the percent and host text functions only read. Moments are whole
 * seconds since 1970 until they are formatted.
 */
#include "MonitorRows.h"
#include <windows.h>
#include <algorithm>
#include <ctime>
#include "Station.h"
#include "util/Str.h"
#include "wif/WorkInstructionFile.h"

namespace {

UpgradeRunState StatusOfExitCode(int code)
{
    switch (code) {
    case 1:
        return UpgradeRunState::Finished;
    case 2:
    case 3:
    case 4:
        return UpgradeRunState::Paused;
    default:
        return UpgradeRunState::NotStarted;
    }
}

std::uint32_t Count(int value) { return value > 0 ? static_cast<std::uint32_t>(value) : 0; }

}  // namespace

std::wstring gsReadMonitorHost(const std::wstring& path)
{
    std::wstring owner = WorkInstructionFile::msGetLockOwner(path);
    // A wstring counts trailing NULs as characters, so they would reach the name check and the
    // pipe path.
    while (!owner.empty() && owner.back() == L'\0')
        owner.pop_back();
    return gbIsComputerName(owner) ? owner : std::wstring();
}

std::wstring gsGetMonitorPipeName(const std::wstring& host, const std::wstring& fileName)
{
    if (!gbIsComputerName(host))
        return std::wstring();
    // Host PC7 and file "Run 1.x" give \\PC7\pipe\Run1.x. The serving side must form the name by
    // the same rule to be found.
    std::wstring name = gsFormat(L"\\\\%s\\pipe\\%s", host.c_str(), fileName.c_str());
    name.erase(std::remove(name.begin(), name.end(), L' '), name.end());
    return name;
}

std::vector<MonitorRow> gvReadMonitorRows(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WorkInstructionFile::miListFiles(folder, names, false);
    std::wstring dir = folder;
    while (!dir.empty() && dir.back() == L'\\')
        dir.pop_back();
    std::vector<MonitorRow> rows;
    rows.reserve(names.size());
    for (const std::wstring& name : names) {
        MonitorRow row;
        row.fileName = name;
        row.folder = dir;
        const std::wstring path = row.msGetPath();
        row.comment = WorkInstructionFile::msGetComment(path);
        const int exitCode = WorkInstructionFile::miGetExitCode(path);
        row.status = StatusOfExitCode(exitCode);
        // With exit code 0 the host and the counts keep their defaults; gvRefreshMonitorHost can
        // still supply the host, and a snapshot the counts.
        if (exitCode != 0) {
            row.host = gsReadMonitorHost(path);
            row.lastWorkstation = WorkInstructionFile::msGetLastWorkstation(path);
            row.processedBatches = Count(WorkInstructionFile::miGetLastBatch(path));
            row.processedFiles = Count(WorkInstructionFile::miGetLastFile(path));
            row.totalBatches = Count(WorkInstructionFile::miGetBatchCount(path));
            row.totalFiles = Count(WorkInstructionFile::miGetFileCount(path));
            if (row.processedBatches > row.totalBatches)
                row.processedBatches = row.totalBatches = 0;
            if (row.processedFiles > row.totalFiles)
                row.processedFiles = row.totalFiles = 0;
        }
        row.pipeName = gsGetMonitorPipeName(row.host, row.fileName);
        row.changed = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

void gvRefreshMonitorHost(MonitorRow& row)
{
    // Another station may have taken the lock since the last look. A row in any other state keeps
    // the host it has.
    if (row.status == UpgradeRunState::NotStarted || row.status == UpgradeRunState::Paused)
        row.host = gsReadMonitorHost(row.msGetPath());
    if (!row.host.empty())
        row.pipeName = gsGetMonitorPipeName(row.host, row.fileName);
}

bool gbApplyMonitorSnapshot(MonitorRow& row, const ProgressSnapshot& snapshot, std::int64_t now)
{
    const UpgradeRunState state = snapshot.meGetState();
    // In Process is let through again and again because its counts and elapsed time move while the
    // state stays the same.
    if (state == row.status && state != UpgradeRunState::InProcess)
        return false;
    row.totalFiles = snapshot.uTotalFiles;
    row.totalBatches = snapshot.uInternalBatches;
    row.processedBatches = snapshot.uInternalBatchesDone;
    row.processedFiles = snapshot.uFilesDone;
    row.status = state;
    // A run that ended between two passes took its lock with it, and so the
    // host: the file names the computer whose run saved it before the state
    // turned Finished.
    if (state == UpgradeRunState::Finished && row.host.empty())
        row.lastWorkstation = WorkInstructionFile::msGetLastWorkstation(row.msGetPath());
    if (state == UpgradeRunState::InProcess) {
        // If the start time could not be formatted, the text is still empty and the next snapshot
        // tries again.
        if (row.startTimeText.empty())
            row.startTimeText = gsFormatMonitorClock(snapshot.llStartTime);
        row.elapsedTimeText = gsFormatMonitorDuration(now - snapshot.llStartTime);
    }
    row.changed = true;
    return true;
}

int giGetMonitorPercent(const MonitorRow& row)
{
    if (row.totalFiles == 0)
        return 0;
    // The product needs 64 bits: 50,000,000 files times 100 is 5,000,000,000. One file of 300
    // divides down to 0, which shows as 1 while in process.
    const std::uint64_t percent = std::uint64_t{row.processedFiles} * 100 / row.totalFiles;
    if (percent == 0 && row.status == UpgradeRunState::InProcess)
        return 1;
    return static_cast<int>(std::min<std::uint64_t>(percent, 100));
}

std::wstring gsGetMonitorHostText(const MonitorRow& row)
{
    if (row.status == UpgradeRunState::NotStarted)
        return L"-";
    return row.host.empty() ? row.lastWorkstation : row.host;
}

int giGetMonitorOverallPercent(const std::vector<MonitorRow>& rows)
{
    std::uint64_t processed = 0, total = 0;
    for (const MonitorRow& row : rows) {
        processed += row.processedFiles;
        total += row.totalFiles;
    }
    // Rows weigh by their file counts: 10 of 10 and 0 of 90 give 10, not the average of 50.
    return static_cast<int>(std::min<std::uint64_t>(processed * 100 / (total ? total : 1), 100));
}

std::wstring gsFormatMonitorDuration(std::int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    // For 3725 seconds: 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5, so 01:02:05. The casts
    // match the %d fields; the hours stay 64-bit for I64d.
    return gsFormat(L"%02I64d:%02d:%02d", seconds / 3600, static_cast<int>(seconds / 60 % 60),
                    static_cast<int>(seconds % 60));
}

std::wstring gsFormatMonitorClock(std::int64_t seconds)
{
    // FILETIME counts 100 ns from 1601; the last moment SYSTEMTIME holds is in 30827.
    constexpr std::int64_t kFrom1601 = 11644473600LL;
    // The limit moved to seconds since 1970. Testing it first also keeps the tick product below
    // within the signed 64-bit range that FileTimeToSystemTime accepts.
    constexpr std::int64_t kLast = 910692730085LL - kFrom1601;
    if (seconds < 0 || seconds > kLast)
        return std::wstring();
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<ULONGLONG>(seconds + kFrom1601) * 10000000ULL;
    FILETIME utc = {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME universal = {}, local = {};
    if (!::FileTimeToSystemTime(&utc, &universal) || !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return std::wstring();
    return gsFormat(L"%02d:%02d:%02d", local.wHour, local.wMinute, local.wSecond);
}

std::int64_t giMonitorNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}
