#pragma once
// The restart's first page: shows the work instruction file that the registry
// remembers from an interrupted upgrade (the Welcome page made it the wizard's
// current file); Next locks and loads it into a fresh upgrade manager, marked
// as continuing, and logs in to its vault.
#include "WizardPage.h"

class CWizardContinue : public CWizardPage {
public:
    CWizardContinue();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    // -1 (stay), the Welcome page when the file cannot be read (it is then
    // forgotten), else the summary page.
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override { return miSharedBack(); }
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
};
