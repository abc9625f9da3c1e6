/*
 * Checks how stored result sets are read by row, one-based column and set, and how RefPtr counts
 * references, using data built in memory.
 */
#include <gtest/gtest.h>
#include "RefPtr.h"
#include "SpResult.h"

TEST(SpResult, WalksRowsAndResultSets)
{
    std::vector<SpResultSet> sets(3);
    sets[0].columns = 2;
    // Cells lie row after row in one flat list, so four cells at two columns make two rows: (1, a)
    // and (2, null).
    sets[0].cells = {int64_t{1}, std::wstring(L"a"), int64_t{2}, SqlValue{}};
    sets[1].columns = 3;  // no rows
    sets[2].columns = 2;
    sets[2].cells = {std::wstring(L"42x"), int64_t{-5}};
    SpResultPtr r(new SpResult(std::move(sets)));
    EXPECT_EQ(0, r->miGetInt(1));  // before the first row
    ASSERT_TRUE(r->mbNextRow());
    EXPECT_EQ(1, r->miGetInt(1));
    EXPECT_EQ(L"a", r->msGetStr(2));
    EXPECT_EQ(L"a", r->mpoGetStr(2).Str());
    ASSERT_TRUE(r->mbNextRow());
    EXPECT_TRUE(r->mbIsNull(2));
    EXPECT_EQ(L"", r->msGetStr(2));
    EXPECT_NE(nullptr, r->mpoGetStr(2).GetBSTR());
    EXPECT_EQ(0, r->miGetInt(9));
    EXPECT_FALSE(r->mbNextRow());
    EXPECT_FALSE(r->mbNextRow());

    r->mvNextResultSet();
    EXPECT_FALSE(r->mbNextRow());
    r->mvNextResultSet();
    ASSERT_TRUE(r->mbNextRow());
    EXPECT_EQ(42, r->miGetInt(1));
    EXPECT_EQ(L"-5", r->msGetStr(2));
    EXPECT_FALSE(r->mbNextRow());
    r->mvNextResultSet();
    EXPECT_FALSE(r->mbNextRow());
}

namespace {

struct Counted {
    int refs = 0;
    // Points outside the object, because the object is already deleted when the test looks at the
    // flag.
    bool* destroyed;
    void AddRef() { ++refs; }
    void Release() { if (--refs == 0) { *destroyed = true; delete this; } }
};

}  // namespace

TEST(RefPtr, AddsAndReleasesReferences)
{
    bool destroyed = false;
    auto* c = new Counted{0, &destroyed};
    {
        RefPtr<Counted> a(c);
        EXPECT_EQ(1, c->refs);
        RefPtr<Counted> b = a;
        EXPECT_EQ(2, c->refs);
        RefPtr<Counted> m = std::move(b);
        EXPECT_EQ(2, c->refs);
        EXPECT_FALSE(b);
        // m still holds the object, so the count drops from 2 to 1 and c stays valid until the
        // scope ends.
        a = nullptr;
        EXPECT_EQ(1, c->refs);
    }
    EXPECT_TRUE(destroyed);
}
