#pragma once
// The summary of a loaded work instruction file, shared by the agent's and
// the restart's roads: the file's settings shown read-only, and Next runs the
// analysis of the file's batch. The lock taken by the page before stays until
// Back (restart) or Cancel releases it, or the agent page's next activation.
#include "WizardPage.h"

class CWizardSlaveSummary : public CWizardPage {
public:
    CWizardSlaveSummary();

    // Shows the manager's settings and the users chosen for notification.
    void mvFillSummary();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    // -1 when the analysis or the batches fail, else the Finish page.
    LRESULT OnWizardNext() override;
    // A restart releases the lock and goes to the Continue page; an agent to
    // the agent page (whose activation releases it).
    LRESULT OnWizardBack() override;
    // The quit question; Yes releases the lock.
    bool OnQueryCancel() override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void mvFillUsers();
    // The focus on entering the page: the users list when it shows users,
    // else the sheet's Next button (the fields are read-only).
    void mvFocusFirstInput();
    void mvShowOption(int id, bool shown, bool checked);
};
