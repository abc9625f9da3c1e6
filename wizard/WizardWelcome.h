#pragma once
// The first page: the user picks one of the four tasks, which chooses the page
// that follows.
#include <string>
#include "WizardPage.h"

class CWizardWelcome : public CWizardPage {
public:
    CWizardWelcome();

protected:
    bool OnSetActive() override;
    LRESULT OnWizardNext() override;
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
    bool OnCommand(int id, int notifyCode, HWND control) override;

private:
    // Checks one of the four task buttons and makes its page the next one.
    void mvChooseTask(int buttonId);

    UINT m_nextPage;                  // dialog id of the chosen task's first page
    std::wstring m_rememberedFile;    // the interrupted upgrade's work instruction file
};
