// The file list's header direction rule and its check box hit box.
#include <gtest/gtest.h>
#include <utility>
#include <vector>
#include "FileListCtrl.h"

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

}  // namespace
