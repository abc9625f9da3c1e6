/*
 * Opens a list file for the user and sees to its deletion. The spreadsheet's automation is tried
 * first when it owns the file type; if that fails, the shell opens the file by association. Once a
 * program has the file, a deletion job goes to a detached thread, which owns it and waits in one
 * of three ways: for the process to end, for the file to be released, or for a fixed delay. The
 * host object supplies the outside calls and the waiting times.
 */
#include "ListFileViewer.h"
#include <shellapi.h>
#include <memory>
#include <thread>
#include "SpreadsheetAutomation.h"
#include "WizardText.h"
#include "csv/ListSeparator.h"
#include "util/FileUtil.h"
#include "util/Str.h"
#include "util/Text.h"
#include "util/TranslatedFormat.h"

namespace {

constexpr wchar_t kTextContext[] = L"PreviewView";

// The viewer's texts are translated in a context of their own.
std::wstring gsViewerText(int id, const wchar_t* english)
{
    return gsCheckedFormat(gsText(id, kTextContext, english), english);
}

class SystemListFileViewer : public ListFileViewerHost {};

}  // namespace

std::wstring ListFileViewerHost::msGetCsvFileClass()
{
    DWORD size = 0;
    // The first call only asks for the size in bytes; the second reads the text. A value that
    // grows beyond the buffer in between makes the second call fail and counts as no class.
    if (::RegGetValueW(HKEY_CLASSES_ROOT, L".csv", nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CLASSES_ROOT, L".csv", nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return {};
    // Cuts the spare characters and the terminator, which would otherwise be part of the string
    // and spoil the comparison of the class name.
    value.resize(wcslen(value.c_str()));
    return value;
}

ComPtr<IDispatch> ListFileViewerHost::mpoCreateSpreadsheet()
{
    CLSID clsid = {};
    if (FAILED(::CLSIDFromProgID(L"Excel.Application", &clsid)))
        return nullptr;
    ComPtr<IUnknown> object;
    if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid())) || !object)
        return nullptr;
    // Puts the object into its running state before an interface of it is used.
    if (FAILED(::OleRun(object.Get())))
        return nullptr;
    ComPtr<IDispatch> application;
    if (FAILED(object->QueryInterface(IID_IDispatch, application.PutVoid())))
        return nullptr;
    return application;
}

bool ListFileViewerHost::mbOpenWithAssociation(HWND owner, const std::wstring& path, UniqueHandle& process)
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // Asks for the process handle, which the caller then owns. It can be null on success, for
    // example when a program already running took the file.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = owner;
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info))
        return false;
    process.Reset(info.hProcess);
    return true;
}

void ListFileViewerHost::mvGetListSeparator(wchar_t& separator, wchar_t& replacement)
{
    gvGetListSeparator(separator, replacement);
}

ListFileViewerHost& goSystemListFileViewer()
{
    static SystemListFileViewer host;
    return host;
}

bool gbDeleteFileNowOrAtReboot(const std::wstring& path)
{
    // A failed delete of a file that no longer exists counts as gone, so a retry loop ends when
    // something else removed it.
    if (::DeleteFileW(path.c_str()) || !gbFileExists(path))
        return true;
    ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return false;
}

void gvDeleteWhenViewerEnds(ListFileDeletionJob* job)
{
    // Owns the job from here on, so it is freed and its process handle closed on each way out.
    std::unique_ptr<ListFileDeletionJob> owned(job);
    if (!owned)
        return;
    // The process handle is tested first: a job that has one ignores both waiting times.
    if (owned->process) {
        ::WaitForSingleObject(owned->process.Get(), INFINITE);
        gbDeleteFileNowOrAtReboot(owned->path);
    } else if (owned->retryMs) {
        // The first failed try already registers the deletion at restart, so the file still goes
        // if this program ends and takes the thread with it.
        while (!gbDeleteFileNowOrAtReboot(owned->path))
            ::Sleep(owned->retryMs);
    } else {
        ::Sleep(owned->handOverDelayMs);
        ::DeleteFileW(owned->path.c_str());
    }
}

void gvStartDeletion(ListFileDeletionJob job)
{
    // Passed as a plain pointer: the thread's function takes it over once started. If the thread
    // cannot be created, it still belongs to this function, which deletes it in the handler.
    auto* owned = new ListFileDeletionJob(std::move(job));
    try {
        std::thread(gvDeleteWhenViewerEnds, owned).detach();
    } catch (...) {
        // No thread: the file goes at once, or at the next restart.
        gbDeleteFileNowOrAtReboot(owned->path);
        delete owned;
    }
}

bool gbOpenInSpreadsheet(HWND owner, const std::wstring& path, wchar_t separator, unsigned flags,
                         const ListFileTextColumns* textColumns, ListFileViewerHost& host)
{
    // With 0 the file must have been written with the host's list separator, or the columns will
    // not split. The replacement is not needed, as the file is already written.
    if (separator == 0) {
        wchar_t replacement = 0;
        host.mvGetListSeparator(separator, replacement);
    }
    try {
        SpreadsheetAutomation application(host.mpoCreateSpreadsheet());
        // Release 9 is refused and 10 is the first accepted. The false returned here lets
        // gbShowListFile go on to the file association.
        if (SpreadsheetAutomation::miMajorVersion(application.msGetVersion()) <= 9) {
            if (flags & kListFileMessageOnFailure)
                giWizardMessageBox(owner,
                                   gsViewerText(175, L"The currently installed version of Microsoft Excel is not supported."),
                                   MB_OK);
            return false;
        }
        application.mvOpenText({path, separator, textColumns});
        application.mvSetVisible(true);
    } catch (const ComError&) {
        // The file is not deleted on this way out, because the caller still offers it to the
        // associated program.
        return false;
    }
    // Without the delete flag the file is left alone. With it, the delete is tried at once, and
    // only a file that is still there needs the thread.
    if ((flags & kListFileDeleteAfterwards) && !gbDeleteFileNowOrAtReboot(path)) {
        // The workbook holds the file: it goes once the spreadsheet lets it go.
        ListFileDeletionJob job;
        job.path = path;
        job.retryMs = host.muRetryDeleteMs();
        gvStartDeletion(std::move(job));
    }
    return true;
}

bool gbShowListFile(HWND owner, const std::wstring& path, unsigned flags, const ListFileTextColumns* textColumns)
{
    return gbShowListFile(owner, path, flags, textColumns, goSystemListFileViewer());
}

bool gbShowListFile(HWND owner, const std::wstring& path, unsigned flags, const ListFileTextColumns* textColumns,
                    ListFileViewerHost& host)
{
    // The class name is compared without regard to case, and automation is tried only when it
    // matches.
    if (_wcsicmp(host.msGetCsvFileClass().c_str(), L"Excel.CSV") == 0 &&
        gbOpenInSpreadsheet(owner, path, 0, flags, textColumns, host))
        return true;
    UniqueHandle process;
    if (host.mbOpenWithAssociation(owner, path, process)) {
        if (flags & kListFileDeleteAfterwards) {
            ListFileDeletionJob job;
            // A null handle is passed on as it is; retryMs stays 0, so the thread then waits the
            // hand-over delay.
            job.process = std::move(process);
            job.path = path;
            job.handOverDelayMs = host.muHandOverDelayMs();
            gvStartDeletion(std::move(job));
        }
        return true;
    }
    if (flags & kListFileMessageOnFailure) {
        const std::wstring format =
            gsViewerText(59, L"Could not open the program associated with the temporary file '%s'.");
        giWizardMessageBox(owner, gsFormat(format.c_str(), path.c_str()), MB_OK);
    }
    // No program took the file, so nothing has to be waited for.
    if (flags & kListFileDeleteAfterwards)
        ::DeleteFileW(path.c_str());
    return false;
}
