/*
 * Pins the mapping from wizard page numbers to dialog ids, and that numbers without a page give 0.
 */
#include <gtest/gtest.h>
#include "UpgradeWizard.h"

namespace {

TEST(PageIdTest, PageNumbersNameTheirDialogs)
{
    const int expected[] = {0, 103, 104, 105, 106, 107, 108, 1160, 1172, 109, 111, 112, 114, 141, 142, 0};
    // The index is the page number: number 7 must give 1160, and both ends give 0.
    for (int number = 0; number < static_cast<int>(std::size(expected)); ++number)
        EXPECT_EQ(CUpgradeWizard::miGetPageDialogId(number), expected[number]) << "page number " << number;
    EXPECT_EQ(CUpgradeWizard::miGetPageDialogId(-1), 0);
    // The version settings page (117) has no page number.
    for (int number = -5; number < 40; ++number)
        EXPECT_NE(CUpgradeWizard::miGetPageDialogId(number), 117);
}

}  // namespace
