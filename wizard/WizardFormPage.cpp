/*
 * Reads and sets a page's controls for the pages derived from it. Ids are resolved at each call,
 * so the helpers need the dialog window to exist. Focus takes two steps: mvPostFocus queues the
 * private message, and OnMessage later answers it by focusing the stored control.
 */
#include "WizardFormPage.h"
#include "PageSettingsHost.h"
#include "ui/Controls.h"

CWizardFormPage::CWizardFormPage(UINT templateId, UINT headerTitleId, UINT focusMessage, int focusControl)
    : CWizardPage(templateId, headerTitleId), m_focusMessage(focusMessage), m_focusControl(focusControl)
{
}

bool CWizardFormPage::mbChecked(int id) const
{
    return CButton(GetDlgItem(id).GetHwnd()).IsChecked();
}

void CWizardFormPage::mvCheck(int id, bool checked) const
{
    CButton(GetDlgItem(id).GetHwnd()).SetCheck(checked);
}

std::wstring CWizardFormPage::msText(int id) const
{
    return GetDlgItem(id).GetWindowText();
}

void CWizardFormPage::mvPostFocus() const
{
    if (m_focusMessage)
        PostMessage(m_focusMessage);
}

bool CWizardFormPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Without the zero test, a page that has no focus message would take message 0 (WM_NULL) as
    // its own.
    if (m_focusMessage && msg == m_focusMessage) {
        CPageSettingsHost(m_hWnd).mvFocus(m_focusControl);
        return true;
    }
    return CWizardPage::OnMessage(msg, wParam, lParam, result);
}
