#pragma once
// How an owner-data list view's selection is best turned into another. Wine's
// list view keeps the selection as a sorted array of row runs and finds the
// run of a deselected row, or merges a selected row into its neighbours, by a
// linear search of that array: many single-row changes on a selection of many
// runs cost runs times changes. Dropping the whole selection at once (the
// list's rows taken away and given back) and selecting every row at once
// avoid the searches; a rough cost model of each plan picks the cheapest.
#include <cstddef>
#include <vector>

// More single-row changes than this are made with redrawing off.
constexpr std::size_t kQuietRowChanges = 256;

enum class SelectionPlan {
    Changes,        // only the rows that differ: deselections, then selections, ascending
    ResetThenAdd,   // the selection dropped at once, then each wanted row, ascending
    ResetThenFill,  // the selection dropped at once, every row selected, then each unwanted row, descending
};

// The cheapest plan from the selected rows (ascending, within 0..rows-1) to
// the wanted ones (one flag per row; rows past its end are not wanted).
SelectionPlan gePlanSelection(const std::vector<int>& selected, const std::vector<char>& wanted, int rows);
