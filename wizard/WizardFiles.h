#pragma once
// The coordinator's Files page: runs the selection the Search page defined on
// every activation and lists the manager's search results in a virtual list
// with a check box per file (a ticked file is upgraded). Sorting by a column
// header keeps the selected rows selected.
#include <windows.h>
#include <commctrl.h>
#include <memory>
#include <vector>
#include "FileListCtrl.h"
#include "WizardPage.h"
#include "manager/UpgradeMgr.h"

class IconImageList;

class CWizardFiles : public CWizardPage, public CFileListHeaderListener {
public:
    CWizardFiles();
    ~CWizardFiles() override;

    // Sorts the rows by the column and puts the selection and focus back.
    void OnHeaderClick(int column, bool ascending) override;
    // Runs the selection, sets the row count (the manager's result count,
    // also after a failure) and, unless the selection failed, the result text.
    void mvRunSearch();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    LRESULT OnWizardNext() override;
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    void OnDestroy() override;

private:
    void OnGetDispInfo(NMLVDISPINFOW& info) const;
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW& draw) const;
    CUpgradeMgr* mpoManager() const;

    int m_checkedIconId = -1;
    int m_uncheckedIconId = -1;
    CFileListCtrl m_list;
    CFileListHeaderCtrl m_header;
    std::vector<CUpgradeMgr::_CONVFILEINFO*> m_work;  // selected records while sorting
    std::shared_ptr<IconImageList> m_images;           // the icon cache's 16-pixel list
};
