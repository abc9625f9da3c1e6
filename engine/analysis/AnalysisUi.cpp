/*
 * Routes message boxes, the file list dialog, event-log entries and icon lookups through
 * replaceable process-wide hooks. Each call copies its hook under one shared lock and runs the
 * copy, or falls back to the real dialog, the event log or icon index 0 when the hook is empty.
 */
#include "analysis/AnalysisUi.h"
#include <cstdarg>
#include <cwchar>
#include <mutex>
#include "ComError.h"
#include "Lexara.h"
#include "progress/ShowFilesDlg.h"
#include "util/TranslatedFormat.h"
#include "util/Str.h"
#include "util/Prompt.h"
#include "util/Text.h"

namespace {

std::mutex g_hookLock;
AnalysisMessageBoxFn g_messageBox;
ShowFilesFn g_showFiles;
EventReportFn g_eventReport;
FileIconFn g_fileIcon;

// Returns a copy so that the hook runs after the lock is released. A hook may therefore open
// another box or replace itself without deadlock, and one replaced meanwhile stays alive until its
// call returns.
template <typename Fn>
Fn Copy(const Fn& hook)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    return hook;
}

template <typename Fn>
void Set(Fn& hook, Fn fn)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    hook = std::move(fn);
}

}  // namespace

int giAnalysisMessageBox(HWND owner, const std::wstring& text, UINT flags)
{
    if (AnalysisMessageBoxFn hook = Copy(g_messageBox))
        return hook(owner, text, flags);
    return giPrompt(owner, text, gsText(225, L"Traviso"), flags);
}

INT_PTR giShowFilesDialog(bool yesNo, const std::wstring& title, const std::wstring& message,
                          const std::wstring& fileList, HWND parent)
{
    if (ShowFilesFn hook = Copy(g_showFiles))
        return hook(yesNo, title, message, fileList, parent);
    CShowFilesDlg dialog(yesNo, title, message, fileList, parent);
    return dialog.DoModal();
}

void gvShowComFailure(const std::wstring& label, HRESULT hr)
{
    // The translated format must keep a text first and a 32-bit number second: label "Open()" with
    // E_FAIL gives "Open() failed with error code 0x80004005."
    std::wstring format = gsTranslatedFormat(201, L"%s failed with error code 0x%08X.");
    giAnalysisMessageBox(nullptr, gsFormat(format.c_str(), label.c_str(), static_cast<unsigned>(hr)),
                         MB_OK | MB_ICONERROR);
}

void gvLogEvent(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = gsFormatV(format, args);
    va_end(args);
    gvReportEventText(text);
}

// An installed hook replaces the event-log entry; it isn't called in addition to it.
void gvReportEventText(const std::wstring& text)
{
    if (EventReportFn hook = Copy(g_eventReport)) {
        hook(text);
        return;
    }
    HANDLE source = ::RegisterEventSourceW(nullptr, L"Traviso");
    if (!source)
        return;
    // ReportEventW takes an array of string pointers, here of length 1, matching the count passed
    // below.
    const wchar_t* strings[1] = {text.c_str()};
    ::ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    ::DeregisterEventSource(source);
}

std::int32_t giGetFileIconIndex(const std::wstring& path)
{
    if (FileIconFn source = Copy(g_fileIcon))
        return source(path);
    return 0;
}

void gvSetAnalysisMessageBoxHook(AnalysisMessageBoxFn fn) { Set(g_messageBox, std::move(fn)); }
void gvSetShowFilesHook(ShowFilesFn fn) { Set(g_showFiles, std::move(fn)); }
void gvSetEventReportHook(EventReportFn fn) { Set(g_eventReport, std::move(fn)); }
void gvSetFileIconSource(FileIconFn fn) { Set(g_fileIcon, std::move(fn)); }
