#include <gtest/gtest.h>
#include <string>
#include "IconLibrary.h"
#include "TestKey.h"

namespace {

struct Case {
    const wchar_t* location;  // null: no value
    const wchar_t* expected;
};

class IconLibraryPathTest : public ::testing::TestWithParam<Case> {};

TEST_P(IconLibraryPathTest, LocationRule)
{
    const Case k = GetParam();
    TestKey key(L"IconLibrary");
    key.SetString(L"", L"Other", L"x");
    if (k.location)
        key.SetString(L"", L"Location", k.location);
    EXPECT_EQ(gsGetIconDllPathFrom(HKEY_CURRENT_USER, key.Path().c_str()), k.expected);
}

const std::wstring kLong = L"C:\\" + std::wstring(300, L'a');

INSTANTIATE_TEST_SUITE_P(Values, IconLibraryPathTest,
                         ::testing::Values(Case{L"C:\\Program Files\\Korvid", L"C:\\Program Files\\Korvid\\Iconvale.dll"},
                                           Case{L"C:\\Program Files\\Korvid\\", L"C:\\Program Files\\Korvid\\Iconvale.dll"},
                                           Case{L"", L"Iconvale.dll"},
                                           Case{nullptr, L"Iconvale.dll"},
                                           Case{kLong.c_str(), L"Iconvale.dll"}));

TEST(IconLibraryPathTest, MissingKeyGivesTheBareName)
{
    EXPECT_EQ(gsGetIconDllPathFrom(HKEY_CURRENT_USER, L"Software\\TravisoTests\\NoSuchKey"), L"Iconvale.dll");
}

}  // namespace
