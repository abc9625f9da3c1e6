#pragma once
// The monitor road's first page: the shared folder of the work instruction
// files to follow. Next goes on only when the folder holds one.
#include <string>
#include "WizardPage.h"

class CWizardMonitor : public CWizardPage {
public:
    CWizardMonitor();

protected:
    // Translation, caption, directory auto-completion; the folder field shows
    // a folder the wizard was given (a "/monitor" folder that was refused).
    BOOL OnInitDialog() override;
    bool OnSetActive() override { return mbSharedSetActive(); }
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
    LRESULT OnWizardBack() override { return miSharedBack(); }
    // -1 (stay, text 409 shown) when the folder lists no work instruction
    // file; else the folder becomes the wizard's monitor folder and 0.
    LRESULT OnWizardNext() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    // The field's text became the folder.
    void OnFolderChange();
    // The folder picker; the picked folder becomes the folder and the field's text.
    void OnBrowseFolder();

    std::wstring m_folder;
};
