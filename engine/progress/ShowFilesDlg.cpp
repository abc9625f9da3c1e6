/*
 * Shows a message over a file list and switches between an OK and a Yes/No set of buttons.
 * OnInitDialog picks the set from m_bYesNo, and OnCommand filters the commands by the same flag,
 * so the two must agree.
 */
#include "ShowFilesDlg.h"
#include "RunResource.h"
#include "ui/Controls.h"

namespace {

// A multi-line edit breaks lines only at CR LF.
std::wstring ToEditLines(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r') {
            out += L"\r\n";
            // CR LF counts as one break, a lone CR or LF as one each: "a\nb\r\nc" gives three
            // lines.
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
        } else if (c == L'\n') {
            out += L"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

CShowFilesDlg::CShowFilesDlg(bool yesNo, const std::wstring& title, const std::wstring& message,
                             const std::wstring& fileList, HWND parent)
    : CDialog(IDD_SHOW_FILES, parent), m_bYesNo(yesNo), m_sTitle(title), m_sMessage(message), m_sFileList(fileList)
{
}

BOOL CShowFilesDlg::OnInitDialog()
{
    mbInitStrWnd(m_hWnd, L"FilesDialog", false);
    GetDlgItem(IDYES).ShowWindow(m_bYesNo ? SW_SHOW : SW_HIDE);
    GetDlgItem(IDCANCEL).ShowWindow(m_bYesNo ? SW_SHOW : SW_HIDE);
    GetDlgItem(IDOK).ShowWindow(m_bYesNo ? SW_HIDE : SW_SHOW);
    SetWindowText(m_sTitle);
    GetDlgItem(IDC_FILES_MESSAGE).SetWindowText(m_sMessage);
    GetDlgItem(IDC_FILES_LIST).SetWindowText(ToEditLines(m_sFileList));
    CWindow focus = GetDlgItem(m_bYesNo ? IDYES : IDOK);
    focus.SetFocus();
    // Focus alone does not make Yes the default button, and Enter would otherwise send the hidden
    // OK.
    if (m_bYesNo)
        SendMessage(DM_SETDEFID, IDYES);
    // FALSE keeps the dialog manager from moving the focus set above.
    return FALSE;
}

bool CShowFilesDlg::OnCommand(int id, int notifyCode, HWND control)
{
    if (id == IDYES && m_bYesNo) {
        EndDialog(IDYES);
        return true;
    }
    if (id == IDOK && m_bYesNo)
        return true;  // OK is hidden in Yes/No mode; Enter goes to Yes (the default button)
    return CDialog::OnCommand(id, notifyCode, control);
}
