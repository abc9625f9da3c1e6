/*
 * Checks the rules behind the version settings page without opening a window: how a VersionChoice
 * becomes an upgrade mode and manager flags, which controls a clicked option enables or disables,
 * and which revision variant a click unticks. The mode is checked both as geVersionMode computes
 * it and as gvApplyVersionChoice stores it, so the two have to agree. The enabling rules yield
 * pairs of id and state, which SplitOf turns into two sorted lists that can be compared whole.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include "NoCadUpgradeMgr.h"
#include "VersionSettingsRules.h"
#include "WizardResource.h"

namespace {

TEST(VersionSettingsRules, ChoiceGivesModeAndEveryFlag)
{
    struct Case {
        const char* name;
        VersionChoice choice;
        UpgradeMode mode;
    };
    VersionChoice defaults;
    // The cases are built by changing single fields of a default choice, so each row shows which
    // field moves the mode.
    VersionChoice noRevision = defaults;
    noRevision.moveRevision = false;
    VersionChoice increment = noRevision;
    increment.incrementRevision = true;
    VersionChoice all = defaults;
    all.newVersion = false;
    all.overwriteAll = true;
    VersionChoice one = defaults;
    one.newVersion = false;
    // No variant ticked is still "overwrite one version".
    one.latestVersion = false;
    // Overwrite options may still be ticked when the user returns to "new version": the mode must
    // ignore them, while the flags still reach the manager as they are.
    VersionChoice backToNew = defaults;
    backToNew.latestWithRevision = true;
    backToNew.skipBrokenCheck = true;
    backToNew.relink = true;
    const Case cases[] = {
        {"defaults", defaults, UpgradeMode::NewVersionMoveRevision},
        {"no revision update", noRevision, UpgradeMode::NewVersion},
        {"increment", increment, UpgradeMode::NewVersionIncrementRevision},
        {"overwrite all", all, UpgradeMode::OverwriteAllVersions},
        {"overwrite one, no variant", one, UpgradeMode::OverwriteVersion},
        {"new version with overwrite states kept", backToNew, UpgradeMode::NewVersionMoveRevision},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(geVersionMode(c.choice), c.mode) << c.name;
        // A fresh manager for each case, so no flag set by an earlier row can hide one that is not
        // written.
        NoCadUpgradeMgr manager;
        gvApplyVersionChoice(manager, c.choice);
        EXPECT_EQ(manager.miGetUpgradeMode(), static_cast<std::int32_t>(c.mode)) << c.name;
        EXPECT_EQ(manager.m_relinkToNewVersion, c.choice.relink) << c.name;
        EXPECT_EQ(manager.m_overwriteLatestVersion, c.choice.latestVersion) << c.name;
        EXPECT_EQ(manager.m_overwriteVersionWithRevision, c.choice.versionWithRevision) << c.name;
        EXPECT_EQ(manager.m_overwriteLatestWithRevision, c.choice.latestWithRevision) << c.name;
        EXPECT_EQ(manager.mbIsSkipBrokenRefCheck(), c.choice.skipBrokenCheck) << c.name;
    }
}

TEST(VersionSettingsRules, DefaultsAreMoveRevisionWithLatestVersion)
{
    NoCadUpgradeMgr manager;
    gvApplyVersionChoice(manager, VersionChoice());
    // Compared with the bare number, so renumbering the enum shows up here; the table above would
    // follow such a change unnoticed.
    EXPECT_EQ(manager.miGetUpgradeMode(), 1);
    EXPECT_TRUE(manager.mbCreatesNewVersions());
    EXPECT_FALSE(manager.m_relinkToNewVersion);
    EXPECT_TRUE(manager.m_overwriteLatestVersion);
    EXPECT_FALSE(manager.m_overwriteVersionWithRevision);
    EXPECT_FALSE(manager.m_overwriteLatestWithRevision);
    EXPECT_FALSE(manager.mbIsSkipBrokenRefCheck());
}

// The controls a click leaves enabled and disabled, as sorted id lists.
struct Split {
    std::vector<int> enabled, disabled;
};

// Sorting makes the comparison independent of the order in which the rule lists its controls. An
// id that the rule leaves out appears in neither list, which means its state is kept.
Split SplitOf(int clicked, bool oneVersion)
{
    Split s;
    for (const auto& [id, enable] : gvModeEnabling(clicked, oneVersion))
        (enable ? s.enabled : s.disabled).push_back(id);
    std::sort(s.enabled.begin(), s.enabled.end());
    std::sort(s.disabled.begin(), s.disabled.end());
    return s;
}

TEST(VersionSettingsRules, ClicksEnableTheirGroups)
{
    // Written as numbers in ascending order, because SplitOf returns sorted lists and the vectors
    // are compared element by element.
    const std::vector<int> newVersion = {1079, 1104, 1105, 1106, 1107, 1108, 1109};
    const std::vector<int> variants = {1090, 1091, 1092};

    Split s = SplitOf(IDC_VS_NEW_VERSION, true);
    EXPECT_EQ(s.enabled, newVersion);
    EXPECT_EQ(s.disabled, (std::vector<int>{1088, 1089, 1090, 1091, 1092, 1121}));

    s = SplitOf(IDC_VS_OVERWRITE, true);
    EXPECT_EQ(s.enabled, (std::vector<int>{1088, 1089, 1090, 1091, 1092, 1121}));
    EXPECT_EQ(s.disabled, newVersion);
    // "Overwrite all versions" checked: the variants keep their state.
    s = SplitOf(IDC_VS_OVERWRITE, false);
    EXPECT_EQ(s.enabled, (std::vector<int>{1088, 1089, 1121}));
    EXPECT_EQ(s.disabled, newVersion);

    // The two inner overwrite options touch the variants alone; the "new version" group is already
    // off by then and must not be mentioned again.
    s = SplitOf(IDC_VS_OVERWRITE_ALL, false);
    EXPECT_TRUE(s.enabled.empty());
    EXPECT_EQ(s.disabled, variants);
    s = SplitOf(IDC_VS_OVERWRITE_ONE, true);
    EXPECT_EQ(s.enabled, variants);
    EXPECT_TRUE(s.disabled.empty());

    // Controls that are not mode options must change nothing when clicked.
    for (int other : {1079, 1105, 1107, 1108, 1109, 1090, 1091, 1092, 1121, 1104})
        EXPECT_TRUE(gvModeEnabling(other, true).empty()) << other;
}

TEST(VersionSettingsRules, RevisionVariantsExcludeEachOther)
{
    struct Case {
        int clicked;
        bool latestWithRevision;  // checked after the click
        int unchecked;
    };
    // With the flag true, each revision variant names the other one to untick; with it false the
    // answer is 0, nothing to untick.
    const Case cases[] = {
        {IDC_VS_LATEST_WITH_REVISION, true, IDC_VS_WITH_REVISION},
        {IDC_VS_LATEST_WITH_REVISION, false, 0},
        {IDC_VS_WITH_REVISION, true, IDC_VS_LATEST_WITH_REVISION},
        {IDC_VS_WITH_REVISION, false, 0},
        // "Latest version" combines with either.
        {IDC_VS_LATEST, true, 0},
        {IDC_VS_LATEST, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(giExcludedVariant(c.clicked, c.latestWithRevision), c.unchecked) << c.clicked << "/" << c.latestWithRevision;
}

}  // namespace
