#pragma once
// The third settings page: the options applied to each file in the CAD
// application. Next hands them to the upgrade manager, then runs the analysis
// of the selection (in its progress dialog) and the batching; the Finish page
// follows only when both succeed. With "TRVTNewOptions" other than 1 the newer
// options are hidden and the remaining boxes move up.
#include "SettingsPageRules.h"
#include "WizardFormPage.h"

class CWizardSettingsPage3 : public CWizardFormPage {
public:
    CWizardSettingsPage3();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    LRESULT OnWizardNext() override;
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
    bool OnCommand(int id, int notifyCode, HWND control) override;

private:
    // Each enables or disables its option's scope buttons.
    void OnCustomPropertiesClicked();
    void OnRebuildMarkClicked();
    void OnDisplayMarkClicked();
    void mvHideNewerOptions();

    SettingsPage3Options m_options;
    bool m_newerOptionsShown = true;
};
