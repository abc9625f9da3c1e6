#pragma once
// The progress record a station serves over its progress pipe: exactly these
// 32 bytes, little-endian, sent as they lie in memory. One instance per process,
// zero at start, written by the run's worker without a lock and copied whole by
// the pipe's reply threads (a reply may mix values of two moments).
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include "manager/UpgradeEnums.h"

struct ProgressSnapshot {
    std::uint32_t uTotalFiles;           // batch entries of this station's internal batches
    std::uint32_t uInternalBatches;
    std::uint32_t uInternalBatchesDone;  // the batch in progress is this + 1
    std::uint32_t uFilesDone;
    std::int64_t llStartTime;            // seconds since 1970-01-01 00:00 UTC
    std::uint32_t uState;                // UpgradeRunState
    std::uint32_t uReserved;             // always 0

    UpgradeRunState meGetState() const noexcept { return static_cast<UpgradeRunState>(uState); }
    void mvSetState(UpgradeRunState state) noexcept { uState = static_cast<std::uint32_t>(state); }
};
static_assert(sizeof(ProgressSnapshot) == 32, "the pipe sends exactly 32 bytes");
static_assert(offsetof(ProgressSnapshot, llStartTime) == 16 && offsetof(ProgressSnapshot, uState) == 24,
              "field offsets are part of the pipe's format");

constexpr DWORD kProgressSnapshotSize = sizeof(ProgressSnapshot);

// The process-wide record.
ProgressSnapshot& goGetProgressSnapshot() noexcept;
// The reply callback of the run's pipe server: copies the process-wide record
// into buffer (32 bytes). The pipe instance is not used.
void gvGetProgressSnapshot(void* buffer, void* instance) noexcept;
