// The file list's header direction rule, its check box hit box and the plan
// by which its selection changes.
#include <gtest/gtest.h>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>
#include "FileListCtrl.h"
#include "SelectionPlan.h"

namespace {

class Listener : public CFileListHeaderListener {
public:
    void OnHeaderClick(int column, bool ascending) override { clicks.emplace_back(column, ascending); }
    std::vector<std::pair<int, bool>> clicks;
};

TEST(FileListHeader, TheSameColumnFlipsAnotherKeepsTheDirection)
{
    CFileListHeaderCtrl header;
    Listener first, second;
    EXPECT_TRUE(header.mbAddListener(&first));
    EXPECT_FALSE(header.mbAddListener(&first));
    EXPECT_TRUE(header.mbAddListener(&second));

    // The header starts on column 0, ascending: a first click on it sorts descending.
    for (int column : {0, 2, 2, 1, 0, 0})
        header.mvOnColumnClick(column);
    const std::vector<std::pair<int, bool>> expected = {{0, false}, {2, false}, {2, true}, {1, true}, {0, true}, {0, false}};
    EXPECT_EQ(first.clicks, expected);
    EXPECT_EQ(second.clicks, expected);
    EXPECT_EQ(header.miGetLastColumn(), 0);
    EXPECT_FALSE(header.mbIsAscending());

    EXPECT_TRUE(header.mbRemoveListener(&second));
    EXPECT_FALSE(header.mbRemoveListener(&second));
    header.mvOnColumnClick(2);
    EXPECT_EQ(first.clicks.back(), std::make_pair(2, false));
    EXPECT_EQ(second.clicks.size(), expected.size());
}

TEST(FileListHeader, AFirstClickOnAnotherColumnKeepsAscending)
{
    CFileListHeaderCtrl header;
    Listener listener;
    header.mbAddListener(&listener);
    header.mvOnColumnClick(2);
    EXPECT_EQ(listener.clicks, (std::vector<std::pair<int, bool>>{{2, true}}));
}

TEST(FileListCheckBox, HitBoxIsSixteenPixelsAtSixAndOne)
{
    const RECT cell = {230, 40, 290, 57};
    const struct {
        POINT point;
        bool inside;
    } cases[] = {
        {{236, 41}, true},  {{251, 56}, true},  {{243, 48}, true},
        {{235, 41}, false}, {{252, 48}, false},  // left of and right of the box
        {{240, 40}, false}, {{240, 57}, false},  // above it, and below its last row
        {{280, 48}, false},                      // in the cell, beside the box
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileListCtrl::mbIsInCheckBox(cell, c.point), c.inside) << c.point.x << "," << c.point.y;
    EXPECT_EQ(CFileListCtrl::mptCheckBoxOrigin(cell).x, 236);
    EXPECT_EQ(CFileListCtrl::mptCheckBoxOrigin(cell).y, 41);
}

// The cheap plan where another would search the list's many runs of rows
// once per changed row (seconds on 100,000 rows under Wine).
TEST(FileListSelectionPlan, AvoidsSearchingManyRunsPerRow)
{
    constexpr int kRows = 100000;
    using Shape = std::function<bool(int)>;
    const Shape none = [](int) { return false; };
    const Shape all = [](int) { return true; };
    // About 18% of the rows, scattered as a file type's rows are.
    const Shape scattered = [](int row) { return (static_cast<std::uint32_t>(row) * 2654435761u >> 7) % 100 < 18; };
    const Shape otherScattered = [&](int row) { return scattered(row + 1); };
    const Shape runsOfFive = [](int row) { return (row / 5) % 2 == 0; };
    const Shape scatteredAndTen = [&](int row) { return scattered(row) || (row % 10000 == 1 && !scattered(row)); };
    const Shape allButTen = [](int row) { return row % 10000 != 3; };
    const struct {
        const char* what;
        Shape before, after;
        SelectionPlan plan;
    } cases[] = {
        {"ten rows more on a scattered selection", scattered, scatteredAndTen, SelectionPlan::Changes},
        {"ten rows fewer of every row", all, allButTen, SelectionPlan::Changes},
        {"a scattered selection to every row", scattered, all, SelectionPlan::ResetThenFill},
        {"no row to every row", none, all, SelectionPlan::ResetThenFill},
        {"a scattered selection to half the rows in runs of five", scattered, runsOfFive, SelectionPlan::ResetThenFill},
        {"every row to none", all, none, SelectionPlan::ResetThenAdd},
        {"a scattered selection to none", scattered, none, SelectionPlan::ResetThenAdd},
        {"a scattered selection to another", scattered, otherScattered, SelectionPlan::ResetThenAdd},
    };
    for (const auto& c : cases) {
        std::vector<int> selected;
        std::vector<char> wanted(kRows);
        for (int row = 0; row < kRows; ++row) {
            if (c.before(row))
                selected.push_back(row);
            wanted[row] = c.after(row);
        }
        EXPECT_EQ(gePlanSelection(selected, wanted, kRows), c.plan) << c.what;
    }
}

}  // namespace
