#pragma once
// The Finish page's tests: the wizard runs as the program runs it while a user
// thread drives it; the state the earlier pages leave (a logged-in generated
// vault, the manager with its settings, the analysis, the lots) is set up on
// the UI thread, and the sheet is then sent to the Finish page. The page's
// host records what the shell would open and what was started.
#include <gtest/gtest.h>
#include <windows.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "KvdSettings.h"
#include "TempFolder.h"
#include "TestKey.h"
#include "VaultGenerator.h"
#include "WizardDriver.h"
#include "WizardFinish.h"
#include "state/WizardState.h"

// Runs functions on the thread that created it (the UI thread) while that
// thread pumps messages, as in a modal wizard.
class UiThreadCalls {
public:
    UiThreadCalls();
    ~UiThreadCalls();
    UiThreadCalls(const UiThreadCalls&) = delete;
    UiThreadCalls& operator=(const UiThreadCalls&) = delete;

    // Runs f there and returns once it has run.
    void Run(const std::function<void()>& f) const;
    // Returns once the thread has handled what was posted to it before and
    // is back in the loop of top (the sheet): what a click set off has
    // returned, with every modal dialog and box it showed over top.
    void Flush(HWND top) const;

private:
    HWND m_window = nullptr;
};

// What the page asked of the shell and of other processes.
class RecordingFinishHost : public FinishHost {
public:
    struct Record {
        std::mutex lock;
        std::vector<std::wstring> files, folders, lists, starts;
        bool cadClosed = true;
        std::wstring programPath;  // empty: the real program path
        INT_PTR openResult = 42;
    };
    explicit RecordingFinishHost(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

    INT_PTR miOpenFile(HWND, const std::wstring& path) override { return Note(m_record->files, path); }
    INT_PTR miOpenFolder(HWND, const std::wstring& folder) override { return Note(m_record->folders, folder); }
    INT_PTR miShowListFile(HWND, const std::wstring& path) override { return Note(m_record->lists, path); }
    void mvStartProgram(HWND owner, const std::wstring& arguments) override
    {
        Note(m_record->starts, arguments);
        FinishHost::mvStartProgram(owner, arguments);
    }
    std::wstring msGetProgramPath() override
    {
        return m_record->programPath.empty() ? FinishHost::msGetProgramPath() : m_record->programPath;
    }
    bool mbCheckCadClosed(CUpgradeMgr&) override { return m_record->cadClosed; }

private:
    INT_PTR Note(std::vector<std::wstring>& list, const std::wstring& text)
    {
        std::lock_guard<std::mutex> hold(m_record->lock);
        list.push_back(text);
        return m_record->openResult;
    }
    std::shared_ptr<Record> m_record;
};

// The coordinator's settings as the settings pages leave them.
struct CoordinatorSetup {
    int files = 0;      // work instruction files; 0: one in the temporary folder
    int mode = 0;       // UpgradeMode
    bool cad = false;   // a manager over the CAD application (else one without)
};

class FinishPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the vault (documents generated, all of them upgradeable).
    void MakeVault(int documents);
    // On the UI thread, once the wizard shows: logs in, makes the manager,
    // selects every document, analyses and batches as the coordinator's pages do.
    void PrepareCoordinator(WizardDriver& d, const CoordinatorSetup& setup);
    // Installs the recording host and sends the sheet to the Finish page.
    void ShowFinishPage(WizardDriver& d);
    CWizardFinish& FinishPage() const;
    UpgradeWizardState& Wizard() const { return *gpoGetWizard(); }
    // Names (no folder) of the work instruction files and their lock files.
    std::vector<std::wstring> SetFiles(const std::wstring& folder) const;
    std::vector<std::wstring> LockFiles(const std::wstring& folder) const;
    // The temporary folder without its trailing backslash.
    static std::wstring TempPath();
    // The files the coordinator wrote last (while the wizard runs).
    std::vector<std::wstring> WrittenFiles() const;
    // Keeps them for TearDown to remove (call before the wizard closes).
    void KeepWrittenFiles();
    // A lock file naming computer, beside the work instruction file.
    static void WriteLock(const std::wstring& workInstructionFile, const std::wstring& computer);
    std::wstring Owner(const std::wstring& workInstructionFile) const;
    // The whole text of the log summary.
    std::wstring SummaryText(WizardDriver& d) const;
    // Clicks on the page's rich edit at the character position.
    void ClickLink(WizardDriver& d, const std::wstring& text) const;
    std::vector<std::wstring> Recorded(std::vector<std::wstring> RecordingFinishHost::Record::*list) const;

    std::unique_ptr<UiThreadCalls> ui;
    std::shared_ptr<RecordingFinishHost::Record> host = std::make_shared<RecordingFinishHost::Record>();
    TempFolder m_temp{L"wizard-finish"};
    std::wstring m_shared;
    std::wstring m_logs;
    KvdViewSettings m_view;
    VaultGenResult m_generated;
    TestKey m_remember{L"FinishRemembered"};
    TestKey m_csvSwitches{L"FinishCsvSwitches"};
    std::vector<std::wstring> m_boxes;  // texts of the analysis' boxes
    std::vector<std::wstring> m_written;
};
