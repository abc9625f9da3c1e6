#pragma once
// The coordinator's version settings page: new versions (with the revision
// left, moved or incremented) or overwriting existing versions, and what
// happens to files that reference older versions. Next hands the choice to
// the upgrade manager and, in the overwrite modes, warns of assemblies whose
// references would break (a check that cannot run keeps the page). Activation, Back and Cancel are the sheet's
// defaults: Cancel closes the wizard without the quit question.
#include "VersionSettingsRules.h"
#include "WizardFormPage.h"

class CWizardVersionSettings : public CWizardFormPage {
public:
    CWizardVersionSettings();

    // The choice the controls show.
    VersionChoice moGetChoice() const;

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    LRESULT OnWizardNext() override;

private:
    // A click on a control with an id from 1079 to 1092.
    void OnModeClicked(int id);
    // False (the user told) when the check could not run.
    bool mbRunBrokenReferenceCheck();

    bool m_skipCheck = false;
};
