/*
 * Passes the name of an ended phase to one process-wide callback, without locking.
 */
#include "analysis/AnalysisPhases.h"

namespace {

AnalysisPhaseFn g_phaseHook;

}  // namespace

void gvSetAnalysisPhaseHook(AnalysisPhaseFn fn)
{
    g_phaseHook = std::move(fn);
}

void gvAnalysisPhaseEnded(const wchar_t* phase)
{
    if (g_phaseHook)
        g_phaseHook(phase);
}
