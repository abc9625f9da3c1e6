#pragma once
// The coordinator's Search page: the criteria of the files to upgrade, either
// vault folders with a file type, a workflow state and up to three variable
// conditions, or a CSV file of identifier pairs. The criteria reach the
// wizard's state only through a successful Next.
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "WizardPage.h"

// The pickers the page opens. Tests put their own in place; an empty
// function stands for the shell's dialog.
struct SearchPagePickers {
    // The folders chosen in a picker started in start; false when none.
    std::function<bool(HWND owner, const std::wstring& title, const std::wstring& start,
                       std::vector<std::wstring>& paths)> pickFolders;
    // An existing file chosen in the CSV file picker; false when cancelled.
    std::function<bool(HWND owner, const std::wstring& filter, std::wstring& path)> pickFile;
};
void gvSetSearchPagePickers(SearchPagePickers pickers);

class CWizardSearch : public CWizardPage {
public:
    CWizardSearch();

    bool mbIsIncludeSubfolders() const;
    // The display text of the chosen workflow state.
    std::wstring msGetStateText() const;

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    LRESULT OnWizardNext() override;
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

private:
    void OnAddFolder();
    void OnRemoveFolders();
    void OnBrowseCsvFile();
    void OnSelectionChange() { mvUpdateControls(); }
    void mvUpdateControls();
    void mvFillStates();
    void mvFillVariables();
    void mvFillRootFolder();
    bool mbIsFolderMode() const;
    // Next's two modes: false after a message (the page stays).
    bool mbTakeFolders();
    bool mbTakeCsvFile();

    std::wstring m_vaultNameAtInit;
};
