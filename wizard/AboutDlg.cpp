/*
 * Fills the About box as it opens, with the legal line and a version text built from the constants
 * below.
 */
#include "AboutDlg.h"
#include <cwchar>
#include "WizardResource.h"

namespace {

constexpr int kMajor = 34;
constexpr int kMinor = 0;
constexpr int kBuild = 5069;
constexpr wchar_t kLegalLine[] = L"Copyright \u00A9 Vortan. All rights reserved.";

}  // namespace

CAboutDlg::CAboutDlg(HWND parent) : CDialog(IDD_ABOUT, parent) {}

std::wstring CAboutDlg::msVersionText()
{
    wchar_t text[64];
    // The buffer holds 63 characters and the terminator; the present numbers need 17.
    swprintf(text, 64, L"%d.%d%s build '%d'", kMajor, kMinor, L"", kBuild);
    return text;
}

BOOL CAboutDlg::OnInitDialog()
{
    mbInitStrWnd(m_hWnd, L"About", true);
    GetDlgItem(IDC_ABOUT_LEGAL1).SetWindowText(kLegalLine);
    GetDlgItem(IDC_ABOUT_VERSION).SetWindowText(msVersionText());
    return TRUE;
}
