/*
 * Gathers the CAD processing options, applies them to the upgrade manager and then starts the
 * analysis and the batch calculation. Some options exist only when gbNewerOptionsShown says so;
 * otherwise they are hidden and the remaining boxes move up to close the gap. Three of the newer
 * options have a group of scope buttons that is enabled only while its box is ticked. The wizard
 * leaves the page only if both runs succeed.
 */
#include "WizardSettingsPage3.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "ui/Controls.h"
#include "ui/WaitCursor.h"

namespace {

constexpr UINT kFocusBomBox = WM_APP + 4;
// In this and the next two groups the button for all files comes first; OnInitDialog ticks it as
// the default scope.
constexpr int kCustomPropertiesScopes[] = {IDC_S3_CP_ALL, IDC_S3_CP_PARTS, IDC_S3_CP_ASSEMBLIES, IDC_S3_CP_DRAWINGS};
constexpr int kRebuildMarkScopes[] = {IDC_S3_RM_ALL, IDC_S3_RM_PARTS, IDC_S3_RM_ASSEMBLIES};
constexpr int kDisplayMarkScopes[] = {IDC_S3_DM_ALL, IDC_S3_DM_PARTS, IDC_S3_DM_ASSEMBLIES};
constexpr int kNewerOptions[] = {IDC_S3_RESAVE_BOM, IDC_S3_DISPLAY_MARK, IDC_S3_CUSTOM_PROPERTIES, IDC_S3_REBUILD_MARK};
// The boxes that move up when the newer options are hidden, in row order.
constexpr int kMovedBoxes[] = {IDC_S3_IGNORE_MISSING, IDC_S3_COMPLETE_REBUILD, IDC_S3_TARGET_FORMAT,
                               IDC_S3_ACTIVATE_CONFIGS};

// The array size is deduced from the argument, so groups of three and four controls share one
// function and no count can get out of step.
template <std::size_t N>
void EnableAll(const CWindow& page, const int (&ids)[N], bool enable)
{
    for (int id : ids)
        page.GetDlgItem(id).EnableWindow(enable);
}

template <std::size_t N>
void HideAll(const CWindow& page, const int (&ids)[N])
{
    for (int id : ids)
        page.GetDlgItem(id).ShowWindow(SW_HIDE);
}

// The checked button of the ids, 0 for none.
template <std::size_t N>
int CheckedOf(const CWindow& page, const int (&ids)[N])
{
    // Returns the first checked button in array order. With just the parts button checked, for
    // example, the result is that button's ID.
    for (int id : ids)
        if (CButton(page.GetDlgItem(id).GetHwnd()).IsChecked())
            return id;
    return 0;
}

}  // namespace

CWizardSettingsPage3::CWizardSettingsPage3()
    : CWizardFormPage(IDD_WIZARD_SETTINGS3, IDS_TITLE_SETTINGS, kFocusBomBox, IDC_S3_BOM_UPDATE)
{
}

BOOL CWizardSettingsPage3::OnInitDialog()
{
    mvInitPage();
    const CUpgradeMgr* manager = Wizard().m_manager.get();
    // A default-constructed set of fields supplies the initial ticks, so the page and the rules
    // share one source of defaults.
    const SettingsPage3Fields defaults;
    mvCheck(IDC_S3_BOM_UPDATE, defaults.bomUpdate);
    // The default tick is withheld if a manager exists and does not create new versions. Without a
    // manager the default stands alone.
    mvCheck(IDC_S3_COMPLETE_REBUILD, defaults.completeRebuild && (!manager || manager->mbCreatesNewVersions()));

    // Decided once here and kept, because Next must apply the options according to the same layout
    // the user saw.
    m_newerOptionsShown = gbNewerOptionsShown();
    if (m_newerOptionsShown) {
        for (int id : {IDC_S3_CP_ALL, IDC_S3_RM_ALL, IDC_S3_DM_ALL})
            mvCheck(id, true);
        // The scope buttons have just been given a default choice; these calls enable or disable
        // them to match their boxes.
        OnCustomPropertiesClicked();
        OnRebuildMarkClicked();
        OnDisplayMarkClicked();
    } else {
        mvHideNewerOptions();
    }
    return TRUE;
}

void CWizardSettingsPage3::mvHideNewerOptions()
{
    HideAll(*this, kNewerOptions);
    HideAll(*this, kCustomPropertiesScopes);
    HideAll(*this, kRebuildMarkScopes);
    HideAll(*this, kDisplayMarkScopes);
    // The rows are worked out from the positions of two boxes that stay in place, with one row
    // requested for each box to be moved.
    const std::vector<RECT> rows = gvStackedRows(GetChildRect(IDC_S3_BOM_UPDATE), GetChildRect(IDC_S3_COSMETIC_THREADS),
                                                 static_cast<int>(std::size(kMovedBoxes)));
    // Row i belongs to box i, so the order of kMovedBoxes is the order on screen. There must not
    // be more rows than boxes, or the index would run past the array.
    for (std::size_t i = 0; i < rows.size(); ++i)
        GetDlgItem(kMovedBoxes[i]).MoveWindow(rows[i]);
}

bool CWizardSettingsPage3::OnSetActive()
{
    mbSharedSetActive();
    mvPostFocus();
    return true;
}

bool CWizardSettingsPage3::OnCommand(int id, int notifyCode, HWND)
{
    if (notifyCode != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_S3_CUSTOM_PROPERTIES: OnCustomPropertiesClicked(); return true;
    case IDC_S3_REBUILD_MARK: OnRebuildMarkClicked(); return true;
    case IDC_S3_DISPLAY_MARK: OnDisplayMarkClicked(); return true;
    default: return false;
    }
}

void CWizardSettingsPage3::OnCustomPropertiesClicked()
{
    EnableAll(*this, kCustomPropertiesScopes, mbChecked(IDC_S3_CUSTOM_PROPERTIES));
}

void CWizardSettingsPage3::OnRebuildMarkClicked()
{
    EnableAll(*this, kRebuildMarkScopes, mbChecked(IDC_S3_REBUILD_MARK));
}

void CWizardSettingsPage3::OnDisplayMarkClicked()
{
    EnableAll(*this, kDisplayMarkScopes, mbChecked(IDC_S3_DISPLAY_MARK));
}

LRESULT CWizardSettingsPage3::OnWizardNext()
{
    CUpgradeMgr* manager = Wizard().m_manager.get();
    if (!manager)
        return -1;
    SettingsPage3Fields fields;
    fields.bomUpdate = mbChecked(IDC_S3_BOM_UPDATE);
    fields.ignoreMissingRefs = mbChecked(IDC_S3_IGNORE_MISSING);
    fields.activateAllConfigurations = mbChecked(IDC_S3_ACTIVATE_CONFIGS);
    fields.resaveMissingBom = mbChecked(IDC_S3_RESAVE_BOM);
    fields.completeRebuild = mbChecked(IDC_S3_COMPLETE_REBUILD);
    fields.processTargetFormat = mbChecked(IDC_S3_TARGET_FORMAT);
    fields.cosmeticThreads = mbChecked(IDC_S3_COSMETIC_THREADS);
    fields.customProperties = mbChecked(IDC_S3_CUSTOM_PROPERTIES);
    // The scope is read even when its box is unticked; the separate flag tells whether the option
    // was chosen. A group with nothing checked gives 0.
    fields.customPropertiesScopeButton = CheckedOf(*this, kCustomPropertiesScopes);
    fields.rebuildMark = mbChecked(IDC_S3_REBUILD_MARK);
    fields.rebuildMarkScopeButton = CheckedOf(*this, kRebuildMarkScopes);
    fields.displayMark = mbChecked(IDC_S3_DISPLAY_MARK);
    fields.displayMarkScopeButton = CheckedOf(*this, kDisplayMarkScopes);
    // The options must reach the manager before the analysis and the batch calculation start. If
    // either run fails, pressing Next again reads the page afresh and applies the current choices.
    gvApplyCadOptions(fields, m_newerOptionsShown, m_options, *manager);

    // Each run reports its own failure.
    if (!manager->mbAnalyzeWithProgress(m_hWnd))
        return -1;
    // Starts only after the analysis, which shows its own progress, and covers the batch
    // calculation until the method returns.
    CWaitCursor wait;
    return manager->mbCalcBatches() ? 0 : -1;
}
