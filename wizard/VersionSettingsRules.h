#pragma once
// The version settings page's rules, apart from its window: which controls a
// click enables, the exclusion of the two revision variants, and the mode and
// flags the choice hands to the upgrade manager.
#include <utility>
#include <vector>
#include "manager/UpgradeEnums.h"

class CUpgradeMgr;

// The page's check states as its controls show them; the defaults are the
// page's initial choice.
struct VersionChoice {
    bool newVersion = true;            // "Create new version of files", else "Overwrite existing versions"
    bool moveRevision = true;          // "Move revision"
    bool incrementRevision = false;    // "Increment revision"; neither: "Do not update revision"
    bool overwriteAll = false;         // "Overwrite all versions", else "Overwrite" (one version)
    bool relink = false;               // "Are re-linked to the new version", else "Are excluded"
    bool latestVersion = true;         // variant "Latest version"
    bool versionWithRevision = false;  // variant "Version with a revision"
    bool latestWithRevision = false;   // variant "Latest version with revision"
    bool skipBrokenCheck = false;      // "Skip check for broken references"
};

UpgradeMode geVersionMode(const VersionChoice& choice);

// Hands mode and flags to the manager. The variant flags go over in every
// mode; only mode 4 acts on them.
void gvApplyVersionChoice(CUpgradeMgr& manager, const VersionChoice& choice);

// The controls a click on clickedId enables (true) or disables (false), in
// order; empty for a control the rule leaves alone. oneVersionChecked: whether
// "Overwrite" is checked.
std::vector<std::pair<int, bool>> gvModeEnabling(int clickedId, bool oneVersionChecked);

// After a click on one of the two revision variants (its new state shown):
// the id of the variant to uncheck, 0 for none.
int giExcludedVariant(int clickedId, bool latestWithRevisionChecked);
