/*
 * Checks how gsGetIconDllPath derives the DLL's path from a registry value. SetUp redirects
 * HKEY_LOCAL_MACHINE, for this process only, to a key under HKEY_CURRENT_USER; the cases write
 * there through m_key, and TearDown lifts the redirection. A folder of normal length gives a full
 * path, while an empty, absent or overlong one gives the bare file name.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "IconLibrary.h"
#include "TestKey.h"

namespace {

struct Case {
    const wchar_t* location;  // null: no value
    const wchar_t* expected;
};

// HKEY_LOCAL_MACHINE stands for a key of the test while a case runs.
class IconLibraryPathTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, m_key.Path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &m_machine, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_machine), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (m_machine)
            ::RegCloseKey(m_machine);
    }

    TestKey m_key{L"IconLibrary"};
    HKEY m_machine = nullptr;
};

TEST_P(IconLibraryPathTest, LocationRule)
{
    const Case k = GetParam();
    const std::wstring client = L"Software\\Vortan\\Applications\\Korvid";
    // Creates the client key even when location is null, which keeps a missing value apart from a
    // missing key.
    m_key.SetString(client, L"Other", L"x");
    if (k.location)
        m_key.SetString(client, L"Location", k.location);
    EXPECT_EQ(gsGetIconDllPath(), k.expected);
}

// 303 characters, more than MAX_PATH (260). Case stores only a pointer, so the string has to
// outlive the test run.
const std::wstring kLong = L"C:\\" + std::wstring(300, L'a');

INSTANTIATE_TEST_SUITE_P(Values, IconLibraryPathTest,
                         ::testing::Values(Case{L"C:\\Program Files\\Korvid", L"C:\\Program Files\\Korvid\\Iconvale.dll"},
                                           Case{L"C:\\Program Files\\Korvid\\", L"C:\\Program Files\\Korvid\\Iconvale.dll"},
                                           Case{L"", L"Iconvale.dll"},
                                           Case{nullptr, L"Iconvale.dll"},
                                           Case{kLong.c_str(), L"Iconvale.dll"}));

TEST_F(IconLibraryPathTest, MissingKeyGivesTheBareName)
{
    EXPECT_EQ(gsGetIconDllPath(), L"Iconvale.dll");
}

}  // namespace
