#pragma once
// Control of the CAD stand-in's misbehaviour and its call journal, shared by
// the stand-in's processes and by the tests that drive them.
//
// The stand-in finds its control file through the environment variable
// VORTAPP_CONTROL (inherited from the process that activates it), else the
// value "ControlFile" of HKEY_CURRENT_USER "Software\VORTAN\StandIn". The file
// is read again on every call, so a test may change it while a process runs.
// Lines "key=value" (repeatable keys marked +):
//   journal=<path>                 every call is appended here
//   create.fail=<hresult>          the application object is not created
//   create.hang=<ms>               creation waits first
//   startup.message=<text>|<A>|<B> + returned by GetErrorMessages()
//   exit=ignore | exit.delay=<ms>  what a Quit() request does
//   quit.linger=<ms>               VORTQUIT.exe stays that long after the
//                                  application ended (-1 = until killed)
//   grow=<megabytes>               memory kept per OpenDoc6()
//   build.tag=<tag>                tag of the build text (default "sp0")
//   maxlife=<ms>                   the process ends at the latest then (default one hour)
//   fail=<Method>:<hresult>[:<times>|always] + the call fails (default once)
//   hang=<Method>[:<ms>]           + the call blocks (default: until killed)
//   crash=<Method>                 + the process dies inside the call
//   dialog=<Method>:<title>[:<ms>] + a modal message box with that title is shown
//                                  inside the call (closed by itself after ms)
// The creation of the application object is the method "Create".
// Documents may carry the same fail/hang/crash/dialog keys and open.errors,
// open.warnings, open.null, save.errors, save.warnings, save.result as
// "Directive=" lines; those apply to calls on that document.
//
// Journal lines (UTF-8, tab-separated): <pid>@<created> <call> <arguments...>,
// where created is the writing process's creation time (FILETIME units): with
// it a reader tells the writer from a later process that took its freed id.
#include <windows.h>
#include <string>
#include <vector>

struct CadJournalEntry {
    DWORD miPid = 0;
    ULONGLONG mullCreated = 0;  // 0 in a line without it
    std::wstring msCall;
    std::vector<std::wstring> mvArgs;
};

// Every entry of the journal file (empty when it cannot be read).
std::vector<CadJournalEntry> gvReadCadJournal(const std::wstring& path);
// Appends one line; safe across processes.
void gvAppendCadJournal(const std::wstring& path, const std::wstring& call, const std::vector<std::wstring>& args);

// The control file this process uses (environment first, then the registry).
std::wstring gsCadControlPath();
// Points this process and the stand-ins it activates from now on at a control file.
void gvSetCadControlPath(const std::wstring& path);
// Writes a control file of the given lines (replacing it).
bool gbWriteCadControl(const std::wstring& path, const std::vector<std::wstring>& lines);
// The control file's lines as (key, value) pairs (empty when it cannot be read).
std::vector<std::pair<std::wstring, std::wstring>> gvReadCadControl(const std::wstring& path);
