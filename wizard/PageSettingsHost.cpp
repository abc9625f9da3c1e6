/*
 * Carries out the settings rules' requests on a real page window by passing each to a wizard, file
 * or application helper, with the page as owner where the helper takes a window.
 */
#include "PageSettingsHost.h"
#include "TravisoApp.h"
#include "WizardText.h"
#include "util/FileUtil.h"

void CPageSettingsHost::mvWarn(const std::wstring& text)
{
    giWizardMessageBox(m_page, text, MB_OK | MB_ICONEXCLAMATION);
}

bool CPageSettingsHost::mbAskYesNo(const std::wstring& text)
{
    return giWizardMessageBox(m_page, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool CPageSettingsHost::mbFileExists(const std::wstring& path)
{
    return gbFileExists(path);
}

bool CPageSettingsHost::mbFolderExists(const std::wstring& path)
{
    return gbFolderExists(path);
}

bool CPageSettingsHost::mbCreateFolder(const std::wstring& path)
{
    return CTravisoApp::mbCreateDirectory(m_page, path);
}

void CPageSettingsHost::mvFocus(int controlId)
{
    HWND control = ::GetDlgItem(m_page, controlId);
    // An id that is not on this page is ignored, and the focus stays where it was.
    if (!control)
        return;
    // Through the dialog manager, which also selects an edit field's text.
    ::SendMessageW(m_page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}
