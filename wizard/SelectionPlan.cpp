#include "SelectionPlan.h"

namespace {

// Rough costs under Wine, in microseconds, measured on the Files page's list
// of 100,000 rows.
constexpr double kRowChange = 10.0;    // one row's state change, with its notifications to the page
constexpr double kWholeListRow = 1.7;  // one row of a whole-list change
constexpr double kRunVisit = 0.0065;   // one run visited by a linear search of the runs
constexpr double kReset = 3000.0;      // the rows taken away and given back, focus and scrolling restored
constexpr double kResetRun = 0.05;     // one run freed by the reset
constexpr double kQuiet = 10000.0;     // redrawing switched off and on again

}  // namespace

SelectionPlan gePlanSelection(const std::vector<int>& selected, const std::vector<char>& wanted, int rows)
{
    if (rows <= 0)
        return SelectionPlan::Changes;
    const size_t count = static_cast<size_t>(rows);
    std::vector<char> now(count, 0);
    for (int row : selected)
        if (row >= 0 && row < rows)
            now[static_cast<size_t>(row)] = 1;
    auto want = [&](size_t row) { return row < wanted.size() && wanted[row]; };
    auto kept = [&](size_t row) { return row < count && now[row] && want(row); };

    size_t selectedRuns = 0, keptRuns = 0;
    for (size_t row = 0; row < count; ++row) {
        selectedRuns += now[row] && (row == 0 || !now[row - 1]);
        keptRuns += kept(row) && (row == 0 || !kept(row - 1));
    }

    // One ascending walk: the runs below a row in the state each plan has
    // reached there. A deselection searches the kept runs below it; a
    // selection next to a selected row merges, which searches every run.
    double changes = 0, resetAdd = 0;
    size_t changed = 0, unwanted = 0;
    size_t keptRunsBelow = 0, wantedRunsBelow = 0;
    for (size_t row = 0; row < count; ++row) {
        const bool w = want(row);
        const bool previousWanted = row > 0 && want(row - 1);
        if (kept(row) && (row == 0 || !kept(row - 1)))
            ++keptRunsBelow;
        if (w && !previousWanted)
            ++wantedRunsBelow;
        unwanted += !w;
        if (now[row] && !w) {
            changes += kRowChange + kRunVisit * static_cast<double>(keptRunsBelow);
            ++changed;
        } else if (w && !now[row]) {
            changes += kRowChange;
            if (previousWanted || kept(row + 1))
                changes += kRunVisit * static_cast<double>(wantedRunsBelow + keptRuns - keptRunsBelow);
            ++changed;
        }
        if (w) {
            resetAdd += kRowChange;
            if (previousWanted)
                resetAdd += kRunVisit * static_cast<double>(wantedRunsBelow);
        }
    }
    const double reset = selectedRuns == 0 ? 0.0 : kReset + kResetRun * static_cast<double>(selectedRuns);
    if (changed > kQuietRowChanges)
        changes += kQuiet;
    resetAdd += reset + kQuiet;
    const double resetFill = reset + kQuiet + kWholeListRow * static_cast<double>(count) +
                             kRowChange * static_cast<double>(unwanted);
    if (changes <= resetAdd && changes <= resetFill)
        return SelectionPlan::Changes;
    return resetAdd <= resetFill ? SelectionPlan::ResetThenAdd : SelectionPlan::ResetThenFill;
}
