#pragma once
// A station's run framing without windows or vault: the process-wide wizard
// owning a manager with scripted CAD operations, real text logs and CSV log in
// a private folder, private registry keys for the CSV switches and the
// remembered file, message boxes answered by the test, and the progress
// dialog replaced by a runner that calls the worker body on this thread.
#include <gtest/gtest.h>
#include <windows.h>
#include <memory>
#include <string>
#include <vector>
#include "CsvTestKeys.h"
#include "FakeManager.h"
#include "TempVaultDb.h"
#include "csv/CsvFileWriterTRVT.h"
#include "manager/UpgradeMgr.h"
#include "progress/ProgressReporter.h"
#include "progress/ProgressSnapshot.h"
#include "runflow/RunProgress.h"
#include "state/WizardState.h"
#include "ui/Event.h"

// The run's manager: CAD operations that do nothing, the starts kept.
using RunManager = FakeManager;

// One message box the run showed.
struct ShownBox {
    std::wstring text;
    std::wstring caption;
    UINT flags = 0;
};

class RunTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A record with its latest version selected; local path <folder>\v\<name> in folder 10.
    upgrade::ConvFileInfo* mpoAddRecord(std::int32_t id, const std::wstring& name, int versions = 1);
    static BatchEntry moEntry(std::int32_t id, std::int16_t version = 1);
    // Switches the CSV text file and the database rows on or off for the run's writer.
    void mvSetCsvSwitches(DWORD text, DWORD database);
    // Opens the writer as the run does (path in the folder) with the switches set.
    void mvInitCsv(DWORD text, DWORD database);
    // Opens the main log as the run would (main.log in the folder, with the mirror).
    void mvOpenMainLog();

    // The whole text of a narrow log file (ASCII content), or of the CSV file (UTF-16 after the BOM).
    static std::wstring msReadNarrow(const std::wstring& path);
    static std::wstring msReadUtf16(const std::wstring& path);
    static int miOccurrences(const std::wstring& text, const std::wstring& part);
    // Position of part in text, failing the test when it is missing.
    static std::size_t muAt(const std::wstring& text, const std::wstring& part);

    // The progress runner: the dialog is replaced by a direct call of the body
    // with a reporter without a window; the end code follows runnerCode, else
    // IDOK with a result and IDCANCEL without.
    std::vector<std::wstring> titles;
    INT_PTR runnerCode = 0;     // 0: as the body's outcome says
    bool cancelBeforeRun = false;

    std::vector<ShownBox> boxes;
    int boxAnswer = IDOK;

    TempFolder dir;
    TestKey keys;
    UpgradeWizardState wizard;
    RunManager* manager = nullptr;
    std::wstring mirror;
    std::wstring csvPath;
    CEvent cancel{true, false};
};
