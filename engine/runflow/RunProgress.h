#pragma once
// The modal progress runs of the engine's long operations: a CProgressDlg with
// a title, a worker body on the dialog's worker thread, the dialog's end code
// and the body's result. The worker frame (COM, the tool's string file, the
// checks before the work) is gvRunProgressWorker's.
#include <windows.h>
#include <functional>
#include <optional>
#include <string>

class ProgressReporter;

// A worker body: the result to post, or nothing (the dialog then ends without
// a result). dialog is the progress dialog's window (parent of message boxes).
using ProgressBody = std::function<std::optional<bool>(ProgressReporter* reporter, HWND dialog)>;

struct ProgressRunRequest {
    HWND parent = nullptr;
    std::wstring title;
    bool cancelEnabled = false;
    bool creep = false;
    ProgressBody body;
};

struct ProgressRunResult {
    INT_PTR code = IDCANCEL;  // how the dialog ended
    bool result = false;      // the posted result; false when none was posted
};

// Runs the request modally (a test seam may stand in for the dialog).
ProgressRunResult goRunWithProgress(const ProgressRunRequest& request);

// A manager operation's run: the translated title, Cancel disabled.
ProgressRunResult goRunManagerOperation(HWND parent, int titleId, const wchar_t* title, bool creep,
                                        ProgressBody body);

// Process-wide seam for tests; a null function restores the dialog.
using ProgressRunnerFn = std::function<ProgressRunResult(const ProgressRunRequest& request)>;
void gvSetProgressRunner(ProgressRunnerFn runner);

// The common worker frame: COM for the thread and the tool's string file as
// the default; without a reporter, with a cancel already seen, or without the
// wizard's manager nothing is run or posted; else the body's result is posted.
UINT gvRunProgressWorker(ProgressReporter* reporter, HWND dialog, const ProgressBody& body);

// The worker bodies of the runs, on the wizard's manager.
std::optional<bool> gvRunAnalysisWorker(ProgressReporter* reporter, HWND dialog);
std::optional<bool> gvRunValidationWorker(ProgressReporter* reporter, HWND dialog);
// Undoes this station's check-outs: true when all went well, nothing when an undo fails.
std::optional<bool> gvRunCleanupWorker(ProgressReporter* reporter, HWND dialog);
std::optional<bool> gvRunUpgradeWorker(ProgressReporter* reporter, HWND dialog);

// Message boxes of the run (a test seam may answer them); returns the button.
int giRunMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);
using RunMessageBoxFn = std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags)>;
void gvSetRunMessageHook(RunMessageBoxFn hook);
