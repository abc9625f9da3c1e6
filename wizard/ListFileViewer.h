#pragma once
// Shows a list file (ListFile.h) to the user: in the spreadsheet program
// through its automation when that program owns the ".csv" type, so that the
// columns are split at the writer's separator, otherwise in the program the
// system associates with the file (through the shell, never through a
// command line made from the file's name). With kListFileDeleteAfterwards
// the file is deleted once no program shows it any more.
// UI thread, with COM initialised as a single-threaded apartment.
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include "ComPtr.h"
#include "UniqueHandle.h"

enum ListFileViewFlags : unsigned {
    kListFileMessageOnFailure = 1,  // tell the user when no program could take the file
    kListFileDeleteAfterwards = 2,  // delete the file when it is no longer needed
};

// 1-based column numbers imported as text; the others in the general format.
using ListFileTextColumns = std::vector<std::int32_t>;

// What the viewer reaches outside: the file associations, the spreadsheet
// program, the shell, the list separator rule and the waits of the deletion.
// The default is the system's; tests pass their own.
class ListFileViewerHost {
public:
    virtual ~ListFileViewerHost() = default;
    // The default value of the classes root key ".csv"; empty when none.
    virtual std::wstring msGetCsvFileClass();
    // The spreadsheet application object: the class of "Excel.Application"
    // created (all server kinds), run and asked for IDispatch; null when any
    // step fails.
    virtual ComPtr<IDispatch> mpoCreateSpreadsheet();
    // Opens the file with its default verb in a normal window; true when a
    // program took it; process gets that program's handle when there is one.
    virtual bool mbOpenWithAssociation(HWND owner, const std::wstring& path, UniqueHandle& process);
    virtual void mvGetListSeparator(wchar_t& separator, wchar_t& replacement);
    // How long a file handed to an already running program stays (6 seconds).
    virtual DWORD muHandOverDelayMs() { return 6000; }
    // How often a file still held by the spreadsheet program is tried again.
    virtual DWORD muRetryDeleteMs() { return 2000; }
};

// The system's host.
ListFileViewerHost& goSystemListFileViewer();

// Shows the file; true when a program took it. flags: ListFileViewFlags.
bool gbShowListFile(HWND owner, const std::wstring& path, unsigned flags, const ListFileTextColumns* textColumns);
bool gbShowListFile(HWND owner, const std::wstring& path, unsigned flags, const ListFileTextColumns* textColumns,
                    ListFileViewerHost& host);

// The automation road: imports the file as a workbook split at the separator
// (0: the list separator rule) and shows the application; true when it did.
// A spreadsheet program older than release 10 is refused (text 175 with
// kListFileMessageOnFailure). False on any automation failure.
bool gbOpenInSpreadsheet(HWND owner, const std::wstring& path, wchar_t separator, unsigned flags,
                         const ListFileTextColumns* textColumns, ListFileViewerHost& host);

// Deletes the file; when it cannot and the file still exists, asks the system
// to delete it at the next restart. True when the file is gone now.
bool gbDeleteFileNowOrAtReboot(const std::wstring& path);

// What the deleting thread waits for before it deletes a shown file.
struct ListFileDeletionJob {
    UniqueHandle process;      // the viewing program; null when there is none
    std::wstring path;
    DWORD handOverDelayMs = 6000;  // no process: the wait before the delete
    DWORD retryMs = 0;         // not 0: the file is held open; tried again this often until it goes
};

// Body of the deleting thread; takes the job over. With a process: waits until
// it ends, then deletes the file (at the next restart when it cannot). With
// retryMs: tries again until the file is gone, asking for its deletion at the
// next restart first. Otherwise: waits the hand-over delay, then deletes.
void gvDeleteWhenViewerEnds(ListFileDeletionJob* job);
// Starts that thread.
void gvStartDeletion(ListFileDeletionJob job);
