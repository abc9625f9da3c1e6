#pragma once
// Screenshots of GUI tests: what the screen shows of a window (or the whole
// virtual screen) saved as a PNG in the build's artifacts folder, named after
// the running test ("Suite.Test" plus an optional "-suffix"; the suffix alone
// outside a test). TRV_SCREENSHOTS in the environment names another folder.
#include <windows.h>
#include <string>

// wnd null: the whole virtual screen. Returns the file's path, empty on failure.
// Callable from any thread.
std::wstring gsSaveScreenshot(HWND wnd, const std::wstring& suffix = L"");
// The artifacts folder (created when missing).
std::wstring gsGetArtifactsFolder();
