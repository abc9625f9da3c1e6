#include <gtest/gtest.h>
#include "util/Str.h"

TEST(Str, Find)
{
    struct Case { const wchar_t* text; const wchar_t* pattern; int pos; } cases[] = {
        {L"Upgrade Batch 2", L"Batch", 8},
        {L"Upgrade Batch 2", L"batch", -1},  // case-sensitive
        {L"abcabc", L"c", 2},                 // first occurrence
        {L"abc", L"", 0},
        {L"", L"", 0},
        {L"", L"a", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.pos, Str(c.text).miFind(c.pattern)) << c.text << " / " << c.pattern;
}

TEST(Str, ReplaceCountsAndDoesNotRescanInsertedText)
{
    Str s(L"aaa");
    EXPECT_EQ(3, s.miReplace(L"a", L"aa"));
    EXPECT_EQ(L"aaaaaa", s.msText());

    Str t(L"x--y--");
    EXPECT_EQ(2, t.miReplace(L"--", L"-"));
    EXPECT_EQ(L"x-y-", t.msText());

    Str overlap(L"aaaa");
    EXPECT_EQ(2, overlap.miReplace(L"aa", L"b"));  // left to right, no overlaps
    EXPECT_EQ(L"bb", overlap.msText());

    Str none(L"abc");
    EXPECT_EQ(0, none.miReplace(L"", L"x"));
    EXPECT_EQ(0, none.miReplace(L"z", L"x"));
    EXPECT_EQ(L"abc", none.msText());
}

TEST(Str, ReplaceArgKeepsTheEscape)
{
    struct Case { const wchar_t* text; const wchar_t* ph; const wchar_t* value; const wchar_t* expected; } cases[] = {
        {L"Progress %1%% of %2", L"%1", L"50", L"Progress 50%% of %2"},
        {L"%%1 is not %1", L"%1", L"X", L"%%1 is not X"},
        {L"no escape %1 and %1", L"%1", L"v", L"no escape v and v"},
        {L"100%%", L"%1", L"v", L"100%%"},
        // The text already holds the first stand-in token for the escape.
        {L"a\n0\nb %1 %%", L"%1", L"v", L"a\n0\nb v %%"},
        // A value that looks like the token stays as it is.
        {L"%1 %%", L"%1", L"\n0\n", L"\n0\n %%"},
        // The value is not scanned again for the placeholder.
        {L"%1 %%", L"%1", L"%1%1", L"%1%1 %%"},
    };
    for (const Case& c : cases) {
        Str s(c.text);
        s.mvReplaceArg(c.ph, c.value, L"%%");
        EXPECT_EQ(std::wstring(c.expected), s.msText()) << c.text;
    }
}

TEST(Str, FormatFollowsWidePrintf)
{
    Str s;
    s.mvFormat(L"%s=%d %08X %I64X %ld", L"id", -7, 0xBEEFu, 0x123456789ABCull, 42L);
    EXPECT_EQ(L"id=-7 0000BEEF 123456789ABC 42", s.msText());

    std::wstring big(5000, L'x');
    s.mvFormat(L"[%s]", big.c_str());
    EXPECT_EQ(L"[" + big + L"]", s.msText());
    s.mvFormat(L"%d", 3);  // the scratch buffer is reused, the text is not
    EXPECT_EQ(L"3", s.msText());

    s.mvFormat(L"");
    EXPECT_TRUE(s.mbIsEmpty());
}

TEST(Str, PlainStringOperations)
{
    StrComp a(L"build ");
    a += L"1234";
    a += L'.';
    Str b = a;
    b += std::wstring(L"5");
    EXPECT_EQ(L"build 1234.", a.msText());
    EXPECT_EQ(L"build 1234.5", b.msText());
    b = L"other";
    EXPECT_EQ(6, a.miFind(L"1234"));
    EXPECT_STREQ(L"other", b.c_str());
    Str* base = new StrComp(L"x");
    delete base;  // deletes through the base
}
