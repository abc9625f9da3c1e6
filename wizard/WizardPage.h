#pragma once
// Base of the wizard's pages: a property page translated by StrWnd, with its
// header title set in the constructor, and the handlers several pages share
// (one body each; a page opts in by overriding with them).
#include <windows.h>
#include "Lexara.h"
#include "ui/PropertyPage.h"

class CUpgradeWizard;

class CWizardPage : public CPropertyPage, public StrWnd {
public:
    // headerTitleId: the translated text shown as the page's header title.
    CWizardPage(UINT templateId, UINT headerTitleId);

    // The wizard the page belongs to (the page must have been added to it).
    CUpgradeWizard& Wizard() const;

protected:
    // Translation of the page's texts (no section) and the page's caption.
    void mvInitPage();
    // The shared initialisation: mvInitPage; true.
    BOOL OnInitDialog() override;
    // Shared Cancel: the wizard's quit question; true (close) for Yes.
    bool mbSharedQueryCancel();
    // Shared activation: Back and Next enabled.
    bool mbSharedSetActive();
    // Shared Back: the Welcome page.
    LRESULT miSharedBack();
};
