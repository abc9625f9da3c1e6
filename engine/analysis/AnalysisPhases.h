#pragma once
// The ends of the analysis' phases, for whoever measures them (the analysis
// benchmark). Without a hook the calls cost a null test.
#include <functional>

// Phase names as PreAnalyze reports them.
namespace analysis_phase {
inline constexpr const wchar_t* kPrefetch = L"prefetch";
inline constexpr const wchar_t* kRecords = L"records";
inline constexpr const wchar_t* kParallelRead = L"parallel read";
inline constexpr const wchar_t* kReferenceWalk = L"reference walk";
inline constexpr const wchar_t* kCyclesAndLocks = L"cycles and locks";
inline constexpr const wchar_t* kValidation = L"validation";
}  // namespace analysis_phase

using AnalysisPhaseFn = std::function<void(const wchar_t* phase)>;
// Called on the analysis thread when a phase ends. Set it before the analysis starts.
void gvSetAnalysisPhaseHook(AnalysisPhaseFn fn);
void gvAnalysisPhaseEnded(const wchar_t* phase);
