#pragma once
// The second settings page: whether the work is divided into several work
// instruction files, how many and in which shared network folder, and which
// vault users are notified of success or failure (the rules: SettingsPageRules.h).
#include <string>
#include "UserListHelper.h"
#include "manager/UpgradeMgr.h"
#include "WizardFormPage.h"

class CWizardSettingsPage2 : public CWizardFormPage, public UserListHelper {
public:
    CWizardSettingsPage2();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    LRESULT OnWizardNext() override;
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

private:
    void OnDivideClicked();
    void OnBrowseSharedFolder();
    void OnSharedFolderChange();
    void OnNotifyClicked();
    void OnAddUsers();
    void OnRemoveUsers();
    void OnUserListChanged();
    CUpgradeMgr* mpoManager() const;
};
