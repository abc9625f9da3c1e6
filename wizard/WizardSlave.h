#pragma once
// The agent's first page: the user names the shared folder of the work
// instruction files, the page lists those still available there (neither
// locked nor finished), and Next locks the chosen one, puts a fresh upgrade
// manager in the wizard, loads the file into it and logs in to its vault.
#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "WizardPage.h"
#include "ui/Controls.h"

class CWizardSlave : public CWizardPage {
public:
    // Lists the names of the available files of a folder; returns their number.
    using FileLister = std::function<int(const std::wstring& folder, std::vector<std::wstring>& names)>;

    CWizardSlave();
    ~CWizardSlave() override;

    // Tests replace the listing of the refreshes (an empty lister restores the
    // engine's). Set while no wizard runs.
    static void mvSetFileLister(FileLister lister);

    // Empties the list and fills it anew from the kept folder, on this thread.
    void mvRefreshFileList();
    // The folder picker (button 1046).
    void OnBrowseFolder();
    // The folder field changed: its text becomes the kept folder and a worker
    // thread lists it.
    void OnFolderChange();
    // The list's selection changed: the selected file path follows it.
    void OnFileSelChange();

protected:
    BOOL OnInitDialog() override;
    // Back and Next enabled; the lock of an earlier Next released; the list refreshed.
    bool OnSetActive() override;
    // -1 (stay) or 0 (the summary page).
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override { return miSharedBack(); }
    bool OnQueryCancel() override { return mbSharedQueryCancel(); }
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnDestroy() override;

private:
    struct RefreshMailbox;

    // Starts a refresh of the kept folder on a worker thread; the refresh
    // running before it is abandoned.
    void mvStartRefresh();
    // A worker's names arrived: they fill the list when they are the latest
    // refresh's and the folder field still shows their folder.
    void mvTakeRefreshResult(unsigned long long generation);
    void mvFillFileList(const std::wstring& folder, const std::vector<std::wstring>& names);
    bool mbFieldShows(const std::wstring& folder) const;

    std::wstring m_selectedFile;  // folder, "\" and the chosen name; empty when none
    std::wstring m_folder;        // the folder field's text as last taken
    CEdit m_folderField;
    CComboBox m_fileList;
    // Shared with the refresh threads, which outlive nothing of the page but it.
    std::shared_ptr<RefreshMailbox> m_mailbox;
};
