#pragma once
// The wizard: the property sheet in wizard-97 mode that is Traviso's only
// window. It holds the state the pages hand on to each other and to the engine
// (UpgradeWizardState, reached process-wide through gpoGetWizard), owns the
// fifteen pages in their fixed order, and adds the About button at run time.
// One per process, on the UI thread.
#include <windows.h>
#include <string>
#include "Lexara.h"
#include "WizardFiles.h"
#include "WizardFinish.h"
#include "WizardContinue.h"
#include "WizardMonitor.h"
#include "WizardMonitorProgress.h"
#include "WizardSearch.h"
#include "WizardSlave.h"
#include "WizardSlaveSummary.h"
#include "WizardSettingsPage1.h"
#include "WizardSettingsPage2.h"
#include "WizardSettingsPage3.h"
#include "WizardVault.h"
#include "WizardVersion.h"
#include "WizardVersionSettings.h"
#include "WizardWelcome.h"
#include "state/WizardState.h"
#include "ui/PropertySheet.h"

class CUpgradeWizard : public CPropertySheet, public UpgradeWizardState, public StrWnd {
public:
    // The index of the monitor progress page, the start page with "/monitor".
    static constexpr UINT kMonitorProgressIndex = 14;
    // The index of the Monitor page, the start page with a "/monitor" folder that does not exist.
    static constexpr UINT kMonitorIndex = 13;

    CUpgradeWizard(const std::wstring& caption, HWND parent, UINT startPage);
    ~CUpgradeWizard() override;

    // Keeps the verbose flag, adds the pages, makes the sheet a wizard-97 sheet
    // with its header bitmap, loads its icon and reads the computer name. Once,
    // before DoModal.
    void mvAddPages(bool verbose);

    // The About dialog, modally.
    void OnAbout();
    // Opens the help file at its default topic, whatever topic was asked for.
    void HtmlHelpW();
    // The quit question in a Yes/No box; true for Yes.
    bool mbConfirmQuit();
    // Dialog id of the page with that page number (1 to 14), 0 for any other
    // number. Pages return these ids from their Next and Back handlers.
    static int miGetPageDialogId(int pageNumber) noexcept;
    // Only a Finish button labelled finishText; Back and Next hidden, Cancel disabled.
    void mvSetExitMode(const std::wstring& finishText);
    void mvSetCancelText(const std::wstring& text);
    void mvSetQuitText(const std::wstring& text) { m_quitQuestion = text; }
    // The title bar shows text 2 while the page is active.
    void mvSetPageCaption(CPropertyPage& page);
    // Rebuilds the user list from the vault's users; ids in the users to
    // notify come out chosen. Vault failures reach the caller as ComError.
    void mvRefreshUsers();
    // Stores the logged-in vault user's full name. Vault failures reach the caller.
    void mvReadUserName();

    CWizardMonitorProgress& mroGetMonitorProgressPage() noexcept { return m_monitorProgress; }

    // The help file opened by HtmlHelpW.
    void mvSetHelpFile(const std::wstring& path) { m_helpFile = path; }
    const std::wstring& msGetHelpFile() const noexcept { return m_helpFile; }

protected:
    void OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    void OnHelp() override { HtmlHelpW(); }

private:
    CWizardWelcome m_welcome;
    CWizardVersion m_version;
    CWizardVault m_vaultPage;
    CWizardSearch m_search;
    CWizardFiles m_files;
    CWizardVersionSettings m_versionSettings;
    CWizardSettingsPage1 m_settings1;
    CWizardSettingsPage2 m_settings2;
    CWizardSettingsPage3 m_settings3;
    CWizardFinish m_finish;
    CWizardSlave m_slave;
    CWizardSlaveSummary m_slaveSummary;
    CWizardContinue m_continue;
    CWizardMonitor m_monitor;
    CWizardMonitorProgress m_monitorProgress;
    CWindow m_aboutButton;
    std::wstring m_helpFile;
};
