#pragma once
// The first settings page: the CAD executable, the check-in comment, the log
// folder and the optional prefix and suffix of the log file names. Next hands
// them to the wizard and the upgrade manager (the rules: SettingsPageRules.h).
#include <string>
#include "WizardFormPage.h"

class CWizardSettingsPage1 : public CWizardFormPage {
public:
    CWizardSettingsPage1();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    LRESULT OnWizardNext() override;
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
    bool OnCommand(int id, int notifyCode, HWND control) override;

private:
    void OnBrowseLogFolder();
    void OnPrefixClicked();
    void OnSuffixClicked();

    // The folder confirmed by Next while the work was not divided; at first
    // the vault's root folder.
    std::wstring m_keptLogFolder;
};
