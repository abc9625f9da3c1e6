#pragma once
// The users dialog: every vault user of the wizard with a check box; ticked
// users are notified of the run. OK stores the boxes as the users' chosen
// flags, Cancel leaves them. Ticking the box of a selected row ticks every
// selected row.
//   CAddUsersDlg dialog(parentWindow);
//   if (dialog.DoModal() == IDOK) ... refill the page's list of chosen users
#include <windows.h>
#include "Lexara.h"
#include "UserListHelper.h"
#include "ui/Dialog.h"

class CAddUsersDlg : public CDialog, public StrWnd, public UserListHelper {
public:
    explicit CAddUsersDlg(HWND parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    // A row's box changed: the same state for the other selected rows.
    void OnItemChanged(const NMLISTVIEW& change);
};
