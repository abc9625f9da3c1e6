/*
 * Decides what the settings pages accept and hands the accepted values on. Each Next rule checks
 * its fields in a fixed order and stops at the first failure with -1; the manager's settings are
 * changed only after the last check, so a refused page leaves them as they were. The second page
 * reads the log folder back from the manager, so the first page or the division rule must have set
 * it before. The smaller functions turn button ids into scope codes, text into a count and two
 * rectangles into further rows.
 */
#include "SettingsPageRules.h"
#include "PathParts.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "util/KazRegistry.h"
#include "util/Str.h"
#include "wif/LogNamePart.h"

namespace {

constexpr std::int32_t kMaxWorkInstructionFiles = 32767;
// Not translated, as the prefix and suffix texts.
constexpr wchar_t kPrefixInvalid[] = L"Prefix contains invalid characters.";
constexpr wchar_t kSuffixInvalid[] = L"Suffux contains invalid characters.";
constexpr wchar_t kCountInvalid[] = L"The number of work instruction files must be from 1 to 32767.";

// The focus moves after the message box has closed, so the user returns to the field at fault.
LRESULT Refuse(SettingsPageHost& host, const std::wstring& text, int field)
{
    host.mvWarn(text);
    host.mvFocus(field);
    return -1;
}

// Asks to create a missing folder (the question's text has one %s); false when
// the user declines or the folder cannot be made.
bool EnsureFolder(SettingsPageHost& host, const std::wstring& folder, UINT questionId)
{
    if (host.mbFolderExists(folder))
        return true;
    if (!host.mbAskYesNo(gsFormat(gsWizardText(questionId).c_str(), folder.c_str())))
        return false;
    return host.mbCreateFolder(folder);
}

}  // namespace

LRESULT giSettingsPage1Next(SettingsPageHost& host, const SettingsPage1Fields& fields, UpgradeWizardState& wizard,
                            CUpgradeMgr& manager, std::wstring& keptLogFolder)
{
    if (gsTrim(fields.comment).empty())
        return Refuse(host, gsWizardText(IDS_COMMENT_MISSING), IDC_S1_COMMENT);
    if (!host.mbFileExists(fields.cadPath))
        return Refuse(host, gsWizardText(IDS_CAD_PATH_NOT_FOUND), IDC_S1_CAD_PATH);
    // Stored before the remaining checks, so a refusal further down leaves the new path in the
    // wizard state while the manager still has the old one.
    wizard.m_cadProgramPath = fields.cadPath;

    const std::wstring logFolder = gsTrim(fields.logFolder);
    if (logFolder.empty())
        return Refuse(host, gsWizardText(IDS_LOG_FOLDER_MISSING), IDC_S1_LOG_FOLDER);
    const bool divided = manager.mbIsDistributed();
    // Divided work skips this, because its log folder lies below the shared folder and the second
    // page creates it. A folder created here stays even if the prefix or suffix is then refused.
    if (!divided && !EnsureFolder(host, logFolder, IDS_LOG_FOLDER_CREATE)) {
        host.mvFocus(IDC_S1_LOG_FOLDER);
        return -1;
    }

    if (fields.prefixTicked && !gbIsValidLogNamePart(fields.prefix))
        return Refuse(host, kPrefixInvalid, IDC_S1_PREFIX);
    // An unticked box clears the stored prefix, and its text is not checked, so leftover invalid
    // characters do not hold the page.
    wizard.m_logPrefix = fields.prefixTicked ? fields.prefix : std::wstring();
    if (fields.suffixTicked && !gbIsValidLogNamePart(fields.suffix))
        return Refuse(host, kSuffixInvalid, IDC_S1_SUFFIX);
    wizard.m_logSuffix = fields.suffixTicked ? fields.suffix : std::wstring();

    if (!divided) {
        keptLogFolder = logFolder;
        manager.mvSetUserLogFolder(logFolder);
    }
    // The log folder goes over trimmed, but the comment goes as typed: trimming served only to
    // find out whether it was blank.
    manager.mvSetPathsAndComment(fields.cadPath, logFolder, fields.comment);
    return 0;
}

std::optional<std::int32_t> goParseWorkInstructionCount(const std::wstring& text)
{
    const std::wstring digits = gsTrim(text);
    if (digits.empty())
        return std::nullopt;
    std::int32_t value = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + (c - L'0');
        // Checked after each digit, so the value is at most 32767 before it is multiplied and
        // cannot overflow however long the text is. "32768" passes 3276 and is refused at its last
        // digit, while "0012" gives 12.
        if (value > kMaxWorkInstructionFiles)
            return std::nullopt;
    }
    // Catches "0" and "000", which consist of digits only.
    if (value < 1)
        return std::nullopt;
    return value;
}

LRESULT giSettingsPage2Next(SettingsPageHost& host, SettingsPage2Fields& fields, CUpgradeMgr& manager)
{
    if (fields.divided) {
        // Written back into the caller's fields, so the caller sees the trimmed folder even when a
        // later check refuses the page.
        fields.sharedFolder = gsTrim(fields.sharedFolder);
        const std::wstring& shared = fields.sharedFolder;
        if (shared.empty())
            return Refuse(host, gsWizardText(IDS_SHARED_FOLDER_MISSING), IDC_S2_SHARED_FOLDER);
        if (!gbIsUncShareRoot(shared))
            return Refuse(host, gsFormat(gsWizardText(IDS_SHARED_FOLDER_NOT_UNC).c_str(), shared.c_str()),
                          IDC_S2_SHARED_FOLDER);
        if (!EnsureFolder(host, shared, IDS_SHARED_FOLDER_CREATE)) {
            host.mvFocus(IDC_S2_SHARED_FOLDER);
            return -1;
        }
    } else {
        fields.sharedFolder.clear();
    }

    // Undivided work passes 0 on, and the text of the number field is not looked at.
    std::int32_t count = 0;
    if (fields.divided) {
        const std::optional<std::int32_t> parsed = goParseWorkInstructionCount(fields.count);
        if (!parsed)
            return Refuse(host, kCountInvalid, IDC_S2_COUNT);
        count = *parsed;
    }

    // The log folder is the first page's or, divided, the shared folder's; a
    // failure here leaves the focus where it is.
    std::wstring logFolder;
    // Taken from the manager and not built from the fields, so gvApplyDivision must already have
    // run for the shared folder now entered; otherwise an earlier folder is checked here.
    manager.mvGetLogFolder(logFolder);
    logFolder = gsTrim(logFolder);
    if (logFolder.empty()) {
        host.mvWarn(gsWizardText(IDS_LOG_FOLDER_MISSING));
        return -1;
    }
    // Undivided work needs no check here, as the first page made sure of its folder.
    if (fields.divided && !EnsureFolder(host, logFolder, IDS_LOG_FOLDER_CREATE))
        return -1;

    manager.mvSetWorkInstructionSettings(fields.sharedFolder, count, fields.notify);
    manager.mvSetDistributed(fields.divided);
    return 0;
}

void gvApplyDivision(CUpgradeMgr& manager, bool divided, const std::wstring& sharedFolder)
{
    manager.mvSetDistributed(divided);
    if (divided) {
        // A shared folder \\server\share gives the log folder \\server\share\Logs.
        manager.mvSetLogFolder(gsAppendPathElement(sharedFolder, L"Logs"));
    } else {
        // The first page stored this folder while the work was undivided, so ticking and unticking
        // the box brings it back.
        std::wstring userFolder;
        manager.mvGetUserLogFolder(userFolder);
        manager.mvSetLogFolder(userFolder);
    }
}

void gvApplySharedFolderChange(CUpgradeMgr& manager, bool divided, const std::wstring& sharedFolder)
{
    // The field can change while the box is unticked; the log folder must then stay the user's
    // own.
    if (divided)
        gvApplyDivision(manager, true, sharedFolder);
    else
        manager.mvSetDistributed(false);
}

std::int32_t giCustomPropertiesScope(int checkedButton)
{
    switch (checkedButton) {
    case IDC_S3_CP_ALL: return 1;
    case IDC_S3_CP_PARTS: return 3;
    case IDC_S3_CP_ASSEMBLIES: return 4;
    // Also the answer for 0, when no button is checked.
    default: return 5;
    }
}

std::int32_t giRebuildMarkScope(int checkedButton)
{
    return checkedButton == IDC_S3_RM_ALL ? 2 : checkedButton == IDC_S3_RM_PARTS ? 3 : 4;
}

std::int32_t giDisplayMarkScope(int checkedButton)
{
    return checkedButton == IDC_S3_DM_ALL ? 2 : checkedButton == IDC_S3_DM_PARTS ? 3 : 4;
}

void gvApplyCadOptions(const SettingsPage3Fields& fields, bool newerOptionsShown, SettingsPage3Options& options,
                       CUpgradeMgr& manager)
{
    const bool customProperties = newerOptionsShown && fields.customProperties;
    const bool rebuildMark = newerOptionsShown && fields.rebuildMark;
    const bool displayMark = newerOptionsShown && fields.displayMark;
    const bool resave = newerOptionsShown && fields.resaveMissingBom;
    // The box state is always taken over, but the scope only for a ticked option. A record with
    // scope 3 that is unticked becomes disabled with scope 3, and ticking it again uses the scope
    // of the button checked then.
    options.customProperties.enabled = customProperties ? 1 : 0;
    options.rebuildMark.enabled = rebuildMark ? 1 : 0;
    options.displayMark.enabled = displayMark ? 1 : 0;
    if (customProperties)
        options.customProperties.scope = giCustomPropertiesScope(fields.customPropertiesScopeButton);
    if (rebuildMark)
        options.rebuildMark.scope = giRebuildMarkScope(fields.rebuildMarkScopeButton);
    if (displayMark)
        options.displayMark.scope = giDisplayMarkScope(fields.displayMarkScopeButton);

    manager.mvSetConversionOptions(fields.bomUpdate, fields.ignoreMissingRefs, fields.completeRebuild,
                                   fields.processTargetFormat, fields.activateAllConfigurations);
    manager.m_resaveMissingBomData = resave;
    manager.mvSetUpgradeCosmeticThreads(fields.cosmeticThreads);
    // The records are copied as a whole, so this must come after the scopes above are set, or the
    // manager would get the previous ones.
    manager.m_customProperties = options.customProperties;
    manager.m_rebuildMark = options.rebuildMark;
    manager.m_displayDataMark = options.displayMark;
}

bool gbNewerOptionsShown(const std::wstring& keyPath)
{
    KazRegistry key;
    // Preset to 1, so that a key that does not open leaves the newer options shown.
    DWORD value = 1;
    if (key.mbOpenCurrentUser(keyPath.c_str(), KEY_READ))
        key.mbGetDWORD(L"TRVTNewOptions", value);
    return value == 1;
}

std::vector<RECT> gvStackedRows(const RECT& first, const RECT& second, int count)
{
    // With tops 10 and 30 and the second bottom at 44, the step is 20 and the height 14: the new
    // rows run from 50 to 64, then 70 to 84. A count of 0 gives no rows.
    const LONG step = second.top - first.top;
    const LONG height = second.bottom - second.top;
    std::vector<RECT> rows;
    for (int i = 1; i <= count; ++i) {
        const LONG top = second.top + i * step;
        rows.push_back(RECT{second.left, top, second.right, top + height});
    }
    return rows;
}
