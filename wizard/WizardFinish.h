#pragma once
// The Finish page, last page of the coordinator's, the agent's and the
// restart's roads. For the coordinator each activation writes the work
// instruction set anew and locks its first file; in every role Continue (a
// button of the page's own on the sheet) runs the validations and the
// station's run on the current work instruction file, after which the page
// shows the mirrored log text with links to the logs and the sheet offers only
// "Exit". A divided coordinator gets a Monitor button (the sheet's Next) that
// starts or brings forward the monitor.
//
// The lock on the current work instruction file: taken on activation
// (coordinator) or by the page that loaded the file (agent, restart); kept
// while the page stays after a refused Continue, and taken again before a
// later Continue runs; released by Back (not the agent's, whose summary page
// leads here again), by Cancel before the run and after a run that took place.
#include <windows.h>
#include <memory>
#include <string>
#include <vector>
#include "FinishHost.h"
#include "WizardPage.h"
#include "WizardResource.h"
#include "ui/Controls.h"

class CWizardFinish : public CWizardPage {
public:
    CWizardFinish();

    // Replaces the host (tests); null restores the real one.
    void mvSetHost(std::unique_ptr<FinishHost> host);
    // True once the page is in its exit mode.
    bool mbIsFinished() const noexcept { return m_finished; }
    // The temporary list file written by View Files; empty until then.
    const std::wstring& msGetListFilePath() const noexcept { return m_listFilePath; }

    // A link of the log summary: what the page appended and how it opens.
    struct Link {
        std::wstring text;
        bool folder = false;
    };
    const std::vector<Link>& moGetLinks() const noexcept { return m_links; }

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    // The page before this one by role (dialog id).
    LRESULT OnWizardBack() override;
    // Monitor: always -1 (stay).
    LRESULT OnWizardNext() override;
    // Continue before the run (result ignored); the sheet's "Exit" after it:
    // true (close) only in exit mode.
    bool OnWizardFinish() override;
    bool OnQueryCancel() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

private:
    void OnViewFiles();
    void OnContinue() { OnWizardFinish(); }
    void OnLinkNotify(const ENLINK& link);

    // Coordinator: the set written anew and its first file locked; false
    // (told to the user) when that cannot be done.
    bool mbRenewWorkInstructionSet();
    // The current work instruction file locked by this computer, locking it
    // again when the lock was lost; false (told) when it cannot be taken.
    bool mbHoldLock();
    void mvReleaseLock();
    void mvEnterExitMode(const std::wstring& mirror);
    void mvAddLink(const std::wstring& text, bool folder);
    // Places the sheet's buttons for the ready state.
    void mvPlaceButtons(bool monitor);
    CWindow SheetButton(int id) const;

    bool m_finished = false;
    std::wstring m_listFilePath;
    CButton m_continue;
    RECT m_nextPlace{};
    RECT m_backPlace{};
    RECT m_continuePlace{};
    RECT m_monitorPlace{};
    RECT m_backPlaceWithMonitor{};
    RECT m_continuePlaceWithMonitor{};
    CRichEdit m_logSummary;
    CRichEdit m_statistics;
    CStatic m_backupNote;
    std::vector<Link> m_links;
    std::unique_ptr<FinishHost> m_host;
};
