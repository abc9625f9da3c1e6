#pragma once
// The coordinator's vault page: lists the vaults with a local view on this
// computer (filled once, when the page is created), logs in to the chosen one
// on Next and makes it the wizard's vault.
#include <windows.h>
#include <commctrl.h>
#include "WizardPage.h"

class CWizardVault : public CWizardPage {
public:
    CWizardVault();
    ~CWizardVault() override;

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override { return mbSharedSetActive(); }
    LRESULT OnWizardNext() override;
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }

private:
    void mvFillVaultList();

    HIMAGELIST m_images = nullptr;  // owned; the list (LVS_SHAREIMAGELISTS) shows it as normal and small
};
