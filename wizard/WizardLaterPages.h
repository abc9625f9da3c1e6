#pragma once
// The wizard's pages that so far carry only their dialog template, header title
// and the shared handlers their tasks use. Each grows into its own file.
#include "WizardPage.h"
#include "WizardResource.h"

class CWizardVersionSettings : public CWizardPage {
public:
    CWizardVersionSettings() : CWizardPage(IDD_WIZARD_VERSION_SETTINGS, IDS_TITLE_VERSION_SETTINGS) {}
};

class CWizardSettingsPage1 : public CWizardPage {
public:
    CWizardSettingsPage1() : CWizardPage(IDD_WIZARD_SETTINGS1, IDS_TITLE_SETTINGS) {}
protected:
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
};

class CWizardSettingsPage2 : public CWizardPage {
public:
    CWizardSettingsPage2() : CWizardPage(IDD_WIZARD_SETTINGS2, IDS_TITLE_SETTINGS) {}
protected:
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
};

class CWizardSettingsPage3 : public CWizardPage {
public:
    CWizardSettingsPage3() : CWizardPage(IDD_WIZARD_SETTINGS3, IDS_TITLE_SETTINGS) {}
protected:
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
};
