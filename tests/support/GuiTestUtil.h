#pragma once
// Helpers of the dialog tests: a "user" thread finds the windows of the thread
// that runs a modal dialog and waits for conditions (screenshots: Screenshot.h).
#include <windows.h>
#include <functional>
#include <string>

// Registers the common control classes once.
void gvInitTestControls();
// Polls cond every few milliseconds; false when it did not hold within timeoutMs.
bool gbWaitUntil(const std::function<bool()>& cond, DWORD timeoutMs = 10000);
// A visible top-level dialog (#32770) of thread that satisfies pred, or null.
HWND ghFindThreadDialog(DWORD threadId, const std::function<bool(HWND)>& pred);
// Waits for such a dialog.
HWND ghWaitThreadDialog(DWORD threadId, const std::function<bool(HWND)>& pred, DWORD timeoutMs = 10000);
// A visible top-level window of the process that satisfies pred, or null.
HWND ghFindProcessWindow(DWORD processId, const std::function<bool(HWND)>& pred);
// Waits for such a window.
HWND ghWaitProcessWindow(DWORD processId, const std::function<bool(HWND)>& pred, DWORD timeoutMs = 10000);
// Has a window and its controls paint themselves whole; for a window of
// another thread, waits until they have no painting left to do (at most
// timeoutMs: a thread that does not answer holds up no caller).
void gvPaintNow(HWND wnd, DWORD timeoutMs = 5000);
// Puts a top-level window of another thread above every other window (other
// test programs show theirs on the same display) and paints it as gvPaintNow
// does: call before a screenshot.
void gvShowOnTopPainted(HWND wnd, DWORD timeoutMs = 5000);
// Title of a window.
std::wstring gsWindowText(HWND wnd);
// What a user would see as wrongly laid out among the visible controls of a
// dialog (a page): a control outside the dialog's client area, two controls
// over one another (group boxes hold others), a check box's, radio button's
// or static text's text larger than its place, a report list whose columns
// are wider than it. One line per fault, naming the control ids; empty when
// none.
std::wstring gsLayoutFaults(HWND dialog);
