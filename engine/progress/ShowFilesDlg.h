#pragma once
// A message with a scrollable list of files, answered with OK, or with Yes and
// No. DoModal gives IDOK for OK, IDYES for Yes and IDCANCEL for No (No is the
// dialog's cancel button, so Escape answers No as well).
#include <windows.h>
#include <string>
#include "Lexara.h"
#include "ui/Dialog.h"

class CShowFilesDlg : public CDialog, public StrWnd {
public:
    // fileList: one file per line.
    CShowFilesDlg(bool yesNo, const std::wstring& title, const std::wstring& message, const std::wstring& fileList,
                  HWND parent);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;

private:
    bool m_bYesNo;
    std::wstring m_sTitle;
    std::wstring m_sMessage;
    std::wstring m_sFileList;
};
