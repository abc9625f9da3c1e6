#pragma once
// The settings of a run as the run writes them at its start: paragraphs of the
// main log and setting rows (kind 1) of the CSV log, in one fixed order.
#include <cstdint>
#include <functional>
#include <string>

class CUpgradeMgr;
class CsvFileWriterTRVT;
class LogFile;
struct IKvdVault;
struct SearchCriteria;

// The display names of the search's workflow state and variables.
struct RunCriteriaNames {
    std::function<std::wstring(std::int32_t stateId)> stateName;
    std::function<std::wstring(std::int32_t variableId)> variableName;
};

// Names read from the vault: "<workflow>.<state>" as the search lists the
// states, the variable's name; empty when the vault does not know the id or a
// vault call fails.
RunCriteriaNames goVaultCriteriaNames(IKvdVault* vault);

// The release text and build number of the vault client interface the tool uses.
inline constexpr const wchar_t* kVaultClientRelease = L"2026";
inline constexpr const wchar_t* kVaultClientBuild = L"5069";

// The scope text of a CAD-side option group ("Option not selected" when it is
// not enabled; empty for a scope its kind does not have).
std::wstring gsOptionScopeText(std::int32_t kind, std::int32_t scope, bool enabled);

// Writes the settings to the main log and the CSV log (either may be null);
// afterFirstRow runs once the start row is written (the start notification).
// CSV failures are logged and leave the remaining rows out.
void gvWriteRunSettings(const CUpgradeMgr& manager, const SearchCriteria& criteria, LogFile* mainLog,
                        CsvFileWriterTRVT* csv, const RunCriteriaNames& names,
                        const std::function<void()>& afterFirstRow);
