#pragma once
// Enumerations shared by the engine, the logs and the wizard. The numeric values
// are stored in work instruction files, logs and the vault database: never renumber.
#include <cstdint>

// Version mode of a run. Modes 3 and 4 overwrite versions on the archive server;
// every other value (also one outside 0..4) creates new versions.
enum class UpgradeMode : std::uint32_t {
    NewVersion = 0,                   // check out, convert, check in a new version
    NewVersionMoveRevision = 1,       // also move the revision tags to the new version
    NewVersionIncrementRevision = 2,  // also increment the revision
    OverwriteAllVersions = 3,
    OverwriteVersion = 4,             // latest version / latest with revision / version with a revision
};

// Result of the virtual conversion of one file version.
enum class ConvertResult : std::uint32_t {
    Converted = 0,
    Failed = 1,
    CadFailure = 2,          // no CAD application, or a CAD call failed again
    MissingRefsIgnored = 3,
    Skipped = 4,             // already in the target format or nothing to do; no archive action
    RetryRequested = 5,      // a CAD call failed; restart the CAD and convert again
};

// The step at which a document stopped in a run, kept on its record.
// 4 and 6 are reserved: only the check-in or overwrite step abandons a batch.
enum class FileStepStatus : std::uint32_t {
    None = 0,
    Cancelled = 1,          // the user cancelled before the step reached the file
    SkippedAborted = 2,     // the record was aborted
    CheckOutFailed = 3,     // check-out or get
    CheckOutAbandoned = 4,
    ConvertFailed = 5,
    ConvertAbandoned = 6,
    ArchiveFailed = 7,      // check-in or overwrite
    ArchiveAbandoned = 8,
};

// Outcome of one entry in the summary, the CSV log and the database rows.
enum class FileVersionStatus : std::uint32_t {
    Completed = 0,
    InTargetFormat = 1,
    NotConverted = 2,
    Aborted = 3,
    UnlockFailure = 4,
    Ignored = 5,
    Unknown = 6,
};

// State served by the progress pipe and shown by the monitor.
enum class UpgradeRunState : std::uint32_t {
    NotStarted = 0,
    Finished = 1,
    InProcess = 2,
    Paused = 3,
};

// [Progress] "Exit code" of a work instruction file.
enum class WorkInstructionExitCode : std::uint32_t {
    NotStarted = 0,               // written at creation
    Finished = 1,
    AbortedByUser = 2,
    TerminatedProgressSaved = 3,  // the user chose Retry
    TerminatedNotSaved = 4,       // the user chose Cancel
};

enum class NotificationEvent : std::uint32_t {
    Started = 0,
    Completed = 1,
    Failed = 2,
    Resumed = 3,
    Paused = 4,
};

// The display texts of the enumerations ("Completed", "In Process", ...); empty
// for a value outside the enumeration.
const wchar_t* gsFileVersionStatusText(FileVersionStatus status) noexcept;
const wchar_t* gsUpgradeRunStateText(UpgradeRunState state) noexcept;

// The CAD releases the program upgrades to (the target years the wizard offers).
inline constexpr std::int32_t kOfferedReleases[] = {2024, 2025, 2026};
constexpr bool gbIsOfferedRelease(std::int32_t year) noexcept
{
    for (std::int32_t offered : kOfferedReleases)
        if (offered == year)
            return true;
    return false;
}

// False for modes 3 and 4, true for every other value.
constexpr bool gbCreatesNewVersions(UpgradeMode mode) noexcept
{
    return mode != UpgradeMode::OverwriteAllVersions && mode != UpgradeMode::OverwriteVersion;
}
