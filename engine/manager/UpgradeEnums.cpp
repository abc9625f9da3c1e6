/*
 * Maps status and run state values to fixed display texts. The results point to string literals,
 * so a caller may keep them and must not free them.
 */
#include "manager/UpgradeEnums.h"

const wchar_t* gsFileVersionStatusText(FileVersionStatus status) noexcept
{
    switch (status) {
    case FileVersionStatus::Completed: return L"Completed";
    case FileVersionStatus::InTargetFormat: return L"In target format";
    case FileVersionStatus::NotConverted: return L"Not converted";
    case FileVersionStatus::Aborted: return L"Aborted";
    case FileVersionStatus::UnlockFailure: return L"Unlock Failure";
    case FileVersionStatus::Ignored: return L"Ignored";
    case FileVersionStatus::Unknown: return L"Unknown";
    }
    // Reached for a number without an enumerator, such as 7; with no default label, compilers can
    // warn when a new enumerator lacks its case.
    return L"";
}

const wchar_t* gsUpgradeRunStateText(UpgradeRunState state) noexcept
{
    switch (state) {
    case UpgradeRunState::NotStarted: return L"Not Started";
    case UpgradeRunState::Finished: return L"Finished";
    case UpgradeRunState::InProcess: return L"In Process";
    case UpgradeRunState::Paused: return L"Paused";
    }
    return L"";
}
