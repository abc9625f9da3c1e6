#pragma once
// The settings pages' rules apart from their windows: what each page's Next
// checks and in which order, which field gets the focus when a check fails,
// what it hands to the upgrade manager and the wizard; the division rule of
// the second page, the option scopes and the compact layout of the third.
#include <windows.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "manager/UpgradeRecords.h"

class CUpgradeMgr;
class UpgradeWizardState;

// What the rules need from the page's window and the machine: the page's own
// host goes to its controls, message boxes and the file system; tests pass a fake.
class SettingsPageHost {
public:
    virtual ~SettingsPageHost() = default;
    // An exclamation box with OK.
    virtual void mvWarn(const std::wstring& text) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool mbAskYesNo(const std::wstring& text) = 0;
    virtual bool mbFileExists(const std::wstring& path) = 0;
    virtual bool mbFolderExists(const std::wstring& path) = 0;
    // Creates the folder with its missing parents; false after telling the user (text 7).
    virtual bool mbCreateFolder(const std::wstring& path) = 0;
    // Puts the focus on the page's control.
    virtual void mvFocus(int controlId) = 0;
};

// The Next rules answer as a page's Next handler: 0 the next page, -1 stay.

struct SettingsPage1Fields {
    std::wstring cadPath;
    std::wstring comment;
    std::wstring logFolder;
    bool prefixTicked = false;
    std::wstring prefix;
    bool suffixTicked = false;
    std::wstring suffix;
};

// keptLogFolder: the folder confirmed while the work was not divided; updated
// when it is not divided now.
LRESULT giSettingsPage1Next(SettingsPageHost& host, const SettingsPage1Fields& fields, UpgradeWizardState& wizard,
                            CUpgradeMgr& manager, std::wstring& keptLogFolder);

struct SettingsPage2Fields {
    bool divided = false;
    std::wstring count;         // the number field's text
    std::wstring sharedFolder;  // trimmed on Next; emptied when the work is not divided
    bool notify = false;
};

LRESULT giSettingsPage2Next(SettingsPageHost& host, SettingsPage2Fields& fields, CUpgradeMgr& manager);

// The number of work instruction files: decimal digits (blanks around them
// allowed) giving 1 to 32767; nothing otherwise.
std::optional<std::int32_t> goParseWorkInstructionCount(const std::wstring& text);

// The division rule, for the divide box and the page's set-up: ticked sets the
// manager's divided flag and makes its log folder the shared folder's "Logs";
// unticked clears the flag and gives the log folder back the user log folder.
void gvApplyDivision(CUpgradeMgr& manager, bool divided, const std::wstring& sharedFolder);
// A change of the shared folder field: as the divide box while ticked; unticked
// it only clears the divided flag.
void gvApplySharedFolderChange(CUpgradeMgr& manager, bool divided, const std::wstring& sharedFolder);

// The third page's boxes and the checked scope button of each mark option
// (its control id, 0 for none).
struct SettingsPage3Fields {
    bool bomUpdate = true;
    bool ignoreMissingRefs = false;
    bool activateAllConfigurations = false;
    bool resaveMissingBom = false;
    bool completeRebuild = true;
    bool processTargetFormat = false;
    bool cosmeticThreads = false;
    bool customProperties = false;
    int customPropertiesScopeButton = 0;
    bool rebuildMark = false;
    int rebuildMarkScopeButton = 0;
    bool displayMark = false;
    int displayMarkScopeButton = 0;
};

// The page's three option records {kind, scope, box state}; an unticked
// option keeps its last scope.
struct SettingsPage3Options {
    upgrade::CadOption displayMark{3, 2, 0};
    upgrade::CadOption customProperties{1, 1, 0};
    upgrade::CadOption rebuildMark{2, 2, 0};
};

// Scope codes from the checked button: custom properties 1, 3, 4, else 5;
// the two marks 2, 3, else 4.
std::int32_t giCustomPropertiesScope(int checkedButton);
std::int32_t giRebuildMarkScope(int checkedButton);
std::int32_t giDisplayMarkScope(int checkedButton);

// Takes the ticked options' scopes into the records and hands every option to
// the manager. With the newer options hidden the custom properties, the two
// marks and the re-save option count as unticked.
void gvApplyCadOptions(const SettingsPage3Fields& fields, bool newerOptionsShown, SettingsPage3Options& options,
                       CUpgradeMgr& manager);

// "TRVTNewOptions" (DWORD) of that key below HKCU: the newer options are shown
// only for 1; a missing key or value counts as 1.
bool gbNewerOptionsShown(const std::wstring& keyPath = L"Software\\Traviso");

// count rows below second: each with second's left and right edges and height,
// the tops following each other at the distance from first's top to second's.
std::vector<RECT> gvStackedRows(const RECT& first, const RECT& second, int count);
