#pragma once
// Base of the pages made of fields and boxes (the version settings and the
// settings pages): reads and sets their controls, and can put the focus on one
// field after each activation, through a private message posted to the page
// so that it comes after the sheet's own focus change.
#include <string>
#include "WizardPage.h"

class CWizardFormPage : public CWizardPage {
public:
    // focusMessage and focusControl: the private message and the field it
    // focuses; 0 for a page that focuses nothing itself.
    CWizardFormPage(UINT templateId, UINT headerTitleId, UINT focusMessage = 0, int focusControl = 0);

protected:
    bool mbChecked(int id) const;
    void mvCheck(int id, bool checked) const;
    std::wstring msText(int id) const;
    // Posts the focus message (from OnSetActive).
    void mvPostFocus() const;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    UINT m_focusMessage;
    int m_focusControl;
};
