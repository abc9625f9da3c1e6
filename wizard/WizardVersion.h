#pragma once
// The coordinator's first page: the target CAD release. Next creates the
// wizard's upgrade manager for it (replacing any earlier one).
#include "WizardPage.h"

class CWizardVersion : public CWizardPage {
public:
    CWizardVersion();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override { return mbSharedSetActive(); }
    LRESULT OnWizardNext() override;
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
};
