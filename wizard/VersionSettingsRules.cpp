/*
 * Turns the page's check states into an upgrade mode and works out how its controls depend on each
 * other, without touching a window. The functions keep no state: gvModeEnabling and
 * giExcludedVariant return control ids for the caller to act on, and gvApplyVersionChoice passes
 * the mode from geVersionMode to the manager with the flags.
 */
#include "VersionSettingsRules.h"
#include <initializer_list>
#include "WizardResource.h"
#include "manager/UpgradeMgr.h"

namespace {

constexpr int kNewVersionControls[] = {IDC_VS_RELINK,       IDC_VS_EXCLUDED,     IDC_VS_OLDER_TEXT,
                                       IDC_VS_REVISION_TEXT, IDC_VS_NO_REVISION, IDC_VS_MOVE_REVISION,
                                       IDC_VS_INCREMENT_REVISION};
constexpr int kVariants[] = {IDC_VS_LATEST, IDC_VS_LATEST_WITH_REVISION, IDC_VS_WITH_REVISION};

using Ids = std::initializer_list<int>;

template <class List>
void Add(std::vector<std::pair<int, bool>>& out, const List& ids, bool enable)
{
    for (int id : ids)
        out.emplace_back(id, enable);
}

}  // namespace

UpgradeMode geVersionMode(const VersionChoice& choice)
{
    // When overwriting, the two revision flags play no part.
    if (!choice.newVersion)
        return choice.overwriteAll ? UpgradeMode::OverwriteAllVersions : UpgradeMode::OverwriteVersion;
    // Move is tested first, so it wins if both revision flags are set.
    if (choice.moveRevision)
        return UpgradeMode::NewVersionMoveRevision;
    if (choice.incrementRevision)
        return UpgradeMode::NewVersionIncrementRevision;
    return UpgradeMode::NewVersion;
}

void gvApplyVersionChoice(CUpgradeMgr& manager, const VersionChoice& choice)
{
    manager.mvSetVersionOptions(geVersionMode(choice), choice.relink, choice.versionWithRevision,
                                choice.latestVersion, choice.latestWithRevision, choice.skipBrokenCheck);
}

std::vector<std::pair<int, bool>> gvModeEnabling(int clickedId, bool oneVersionChecked)
{
    std::vector<std::pair<int, bool>> out;
    switch (clickedId) {
    case IDC_VS_NEW_VERSION:
        Add(out, kNewVersionControls, true);
        Add(out, Ids{IDC_VS_OVERWRITE_ALL, IDC_VS_OVERWRITE_ONE}, false);
        Add(out, kVariants, false);
        Add(out, Ids{IDC_VS_SKIP_BROKEN_CHECK}, false);
        break;
    case IDC_VS_OVERWRITE:
        Add(out, Ids{IDC_VS_OVERWRITE_ALL, IDC_VS_OVERWRITE_ONE, IDC_VS_SKIP_BROKEN_CHECK}, true);
        // The variants belong to overwriting one version. Without that check they get no pair at
        // all and keep their present state.
        if (oneVersionChecked)
            Add(out, kVariants, true);
        Add(out, kNewVersionControls, false);
        break;
    case IDC_VS_OVERWRITE_ALL:
        Add(out, kVariants, false);
        break;
    case IDC_VS_OVERWRITE_ONE:
        Add(out, kVariants, true);
        break;
    default:
        break;
    }
    return out;
}

int giExcludedVariant(int clickedId, bool latestWithRevisionChecked)
{
    // The two variants clash only while this one is checked. Clicking IDC_VS_WITH_REVISION then
    // returns IDC_VS_LATEST_WITH_REVISION to uncheck; otherwise the result is 0.
    if (!latestWithRevisionChecked)
        return 0;
    if (clickedId == IDC_VS_LATEST_WITH_REVISION)
        return IDC_VS_WITH_REVISION;
    if (clickedId == IDC_VS_WITH_REVISION)
        return IDC_VS_LATEST_WITH_REVISION;
    return 0;
}
