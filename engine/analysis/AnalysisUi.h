#pragma once
// The analysis' ways to the user and to the Windows event log: message boxes,
// the file list dialog and the event-log traces. Each goes through a
// process-wide hook so that tests see what would be shown; a null hook
// restores the real call.
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>

// A message box (owner, text, MB_ flags) titled with the application's name;
// returns the answer.
int giAnalysisMessageBox(HWND owner, const std::wstring& text, UINT flags);
// A modal CShowFilesDlg; returns IDOK, IDYES or IDCANCEL (No).
INT_PTR giShowFilesDialog(bool yesNo, const std::wstring& title, const std::wstring& message,
                          const std::wstring& fileList, HWND parent);
// An error-icon message box with "%s failed with error code 0x%08X." (text 201).
void gvShowComFailure(const std::wstring& label, HRESULT hr);

// Formats the text (at most 511 characters) and reports it with gvReportEventText.
void gvLogEvent(const wchar_t* format, ...);
// One error event of the source "Traviso" on the local computer, the text as its
// only string. Failures are ignored.
void gvReportEventText(const std::wstring& text);

// The icon cache index of a path (key 0, size index 0); 0 without an icon source.
std::int32_t giGetFileIconIndex(const std::wstring& path);

using AnalysisMessageBoxFn = std::function<int(HWND owner, const std::wstring& text, UINT flags)>;
using ShowFilesFn = std::function<INT_PTR(bool yesNo, const std::wstring& title, const std::wstring& message,
                                          const std::wstring& fileList, HWND parent)>;
using EventReportFn = std::function<void(const std::wstring& text)>;
using FileIconFn = std::function<std::int32_t(const std::wstring& path)>;
void gvSetAnalysisMessageBoxHook(AnalysisMessageBoxFn fn);
void gvSetShowFilesHook(ShowFilesFn fn);
void gvSetEventReportHook(EventReportFn fn);
// Installed by whoever owns the icon cache.
void gvSetFileIconSource(FileIconFn fn);
