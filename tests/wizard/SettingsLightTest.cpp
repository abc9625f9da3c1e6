/*
 * Runs SettingsLight on a registry key set up for the test and checks which language it settles
 * on, what it writes back and which help file path follows. Registry values go in first, then a
 * settings object is built on the same key, and the result is compared with the values left in the
 * registry.
 */
#include <gtest/gtest.h>
#include "SettingsLight.h"
#include "TestKey.h"
#include "TravisoApp.h"

namespace {

const wchar_t kGlobal[] = L"User\\Vaults\\_-Global\\Settings";

class SettingsLightTest : public ::testing::Test {
protected:
    TestKey key{L"SettingsLight"};
    // Both product keys below the test's own key.
    SettingsLightKeys Keys() const
    {
        // Both halves sit under HKEY_CURRENT_USER, so the machine values can be written without
        // administrator rights.
        return SettingsLightKeys{HKEY_CURRENT_USER, key.Child(L"User"), HKEY_CURRENT_USER, key.Child(L"Machine")};
    }
    std::wstring Language()
    {
        // A new object for each call, destroyed before the test looks at the registry again.
        SettingsLight settings(Keys());
        return settings.GetLanguage();
    }
};

TEST_F(SettingsLightTest, UserLanguageIsUsedAsItStands)
{
    key.SetString(kGlobal, L"0", L"DE");
    key.SetString(L"Machine", L"DefaultLanguage", L"FR");
    EXPECT_EQ(Language(), L"DE");
    EXPECT_EQ(key.GetString(L"Machine", L"DefaultLanguage"), L"FR");
    EXPECT_EQ(key.GetString(L"User", L"Language"), L"<missing>");
}

// An "s" at user level passes the choice to the machine value. FR then replaces the "s" and is
// also stored as the user's Language.
TEST_F(SettingsLightTest, UserSLeadsToTheMachineLanguageWhichIsWrittenBack)
{
    key.SetString(kGlobal, L"0", L"s");
    key.SetString(L"Machine", L"DefaultLanguage", L"FR");
    EXPECT_EQ(Language(), L"FR");
    EXPECT_EQ(key.GetString(kGlobal, L"0"), L"FR");
    EXPECT_EQ(key.GetString(L"User", L"Language"), L"FR");
    EXPECT_EQ(key.GetString(L"Machine", L"DefaultLanguage"), L"FR");
}

TEST_F(SettingsLightTest, MachineSGivesGBEverywhere)
{
    key.SetString(L"Machine", L"DefaultLanguage", L"S");
    EXPECT_EQ(Language(), L"GB");
    EXPECT_EQ(key.GetString(kGlobal, L"0"), L"GB");
    EXPECT_EQ(key.GetString(L"User", L"Language"), L"GB");
    EXPECT_EQ(key.GetString(L"Machine", L"DefaultLanguage"), L"GB");
}

TEST_F(SettingsLightTest, NothingSetGivesGBAndWritesNothing)
{
    EXPECT_EQ(Language(), L"GB");
    EXPECT_EQ(key.GetString(kGlobal, L"0"), L"<missing>");
    EXPECT_EQ(key.GetString(L"User", L"Language"), L"<missing>");
}

// LangDir is set only so that the Machine key exists. GB is a mere fallback here, so the user's S
// is not overwritten, unlike with a machine S.
TEST_F(SettingsLightTest, MachineKeyWithoutLanguageGivesGB)
{
    key.SetString(kGlobal, L"0", L"S");
    key.SetString(L"Machine", L"LangDir", L"C:\\Lang");
    EXPECT_EQ(Language(), L"GB");
    EXPECT_EQ(key.GetString(kGlobal, L"0"), L"S");
}

struct PathCase {
    const wchar_t* langDir;   // null: no value
    const wchar_t* location;  // null: no value
    const wchar_t* expected;
};

class HelpPathTest : public SettingsLightTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(HelpPathTest, LanguageFolderRule)
{
    const PathCase k = GetParam();
    key.SetString(kGlobal, L"0", L"DE");
    // Makes the Machine key exist even in the row that sets neither path.
    key.SetString(L"Machine", L"Other", L"x");
    if (k.langDir)
        key.SetString(L"Machine", L"LangDir", k.langDir);
    if (k.location)
        key.SetString(L"Machine", L"Location", k.location);
    SettingsLight settings(Keys());
    EXPECT_EQ(CTravisoApp::msGetHelpFilePath(settings), k.expected);
}

// LangDir goes before Location, Location gets Lang added, and a trailing backslash is not doubled.
// With neither value the path stays relative. The DE folder is the user language set in the test.
INSTANTIATE_TEST_SUITE_P(
    Values, HelpPathTest,
    ::testing::Values(PathCase{L"C:\\Korvid\\Languages", L"C:\\Korvid", L"C:\\Korvid\\Languages\\DE\\Traviso.chm"},
                      PathCase{L"C:\\Korvid\\Languages\\", nullptr, L"C:\\Korvid\\Languages\\DE\\Traviso.chm"},
                      PathCase{L"", L"C:\\Korvid", L"C:\\Korvid\\Lang\\DE\\Traviso.chm"},
                      PathCase{nullptr, L"C:\\Korvid\\", L"C:\\Korvid\\Lang\\DE\\Traviso.chm"},
                      PathCase{nullptr, nullptr, L"Lang\\DE\\Traviso.chm"}));

}  // namespace
