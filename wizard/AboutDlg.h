#pragma once
// The About box: the tool's name, its version and the legal lines.
#include <string>
#include "Lexara.h"
#include "ui/Dialog.h"

class CAboutDlg : public CDialog, public StrWnd {
public:
    explicit CAboutDlg(HWND parent);

    // "34.0 build '5069'".
    static std::wstring msVersionText();

protected:
    BOOL OnInitDialog() override;
};
