// VORTQUIT.exe <pid>: the CAD application's exit process. Waits for the
// application process to end, then stays as long as the control file's
// "quit.linger" says (milliseconds; -1 until it is terminated).
#include <windows.h>
#include <string>
#include <CadControl.h>
#include <ProcessTime.h>
#include <Station.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    gvMarkStationProcess();
    DWORD pid = static_cast<DWORD>(_wtoi(commandLine ? commandLine : L""));
    std::wstring journal, linger;
    for (const auto& [k, v] : gvReadCadControl(gsCadControlPath())) {
        if (k == L"journal") journal = v;
        if (k == L"quit.linger") linger = v;
    }
    gvAppendCadJournal(journal, L"quit-start", {std::to_wstring(pid)});
    // The application starts this process before it ends, so a process of
    // that id made after this one is another that got the id once the
    // application had gone.
    if (HANDLE app = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        const ULONGLONG appMade = gullProcessCreated(app), ownMade = gullProcessCreated(::GetCurrentProcess());
        const bool same = appMade && ownMade && appMade <= ownMade;
        if (same) ::WaitForSingleObject(app, 60000);
        ::CloseHandle(app);
    }
    long ms = linger.empty() ? 0 : _wtol(linger.c_str());
    if (ms != 0) ::Sleep(ms < 0 ? INFINITE : static_cast<DWORD>(ms));
    gvAppendCadJournal(journal, L"quit-end", {std::to_wstring(pid)});
    return 0;
}
