#pragma once
// Helpers of the CAD tests: a private temporary folder with a control file and
// journal for the CAD stand-in, and waits on the journal.
#include <windows.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <CadControl.h>
#include <CadDocument.h>
#include "ProcessTracker.h"

class CadTestFolder {
public:
    // Creates a fresh folder below the temporary folder and points the stand-in
    // processes started from now on at its control file (journal included).
    explicit CadTestFolder(const std::wstring& name);
    ~CadTestFolder();
    const std::wstring& Path() const { return m_path; }
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }
    std::wstring Journal() const { return File(L"journal.txt"); }
    // Replaces the control file: the journal line plus these lines.
    void Control(const std::vector<std::wstring>& lines) const;
    std::vector<CadJournalEntry> Entries() const { return gvReadCadJournal(Journal()); }
    // Journal entries of one call name (optionally only of one process).
    std::vector<CadJournalEntry> Calls(const std::wstring& call, DWORD pid = 0) const;
    // Waits up to ms for an entry of the call; true when it came.
    bool WaitFor(const std::wstring& call, DWORD ms, DWORD pid = 0) const;
    // Writes a document of the given type and history; returns its path.
    std::wstring Document(const std::wstring& name, CadDocType type, std::vector<std::wstring> history,
                          std::vector<std::wstring> refs = {}, std::vector<std::pair<std::wstring, std::wstring>> directives = {}) const;

private:
    std::wstring m_path;
};

// True when the process still runs. With its creation time, a later process
// that took the id of one that ended is not it (ProcessTracker.h).
bool gbProcessAlive(DWORD pid, ULONGLONG created = 0);
// Waits up to ms for the process to end.
bool gbWaitProcessGone(DWORD pid, DWORD ms, ULONGLONG created = 0);
// The process that wrote a journal entry.
inline bool gbProcessAlive(const CadJournalEntry& e) { return gbProcessAlive(e.miPid, e.mullCreated); }
inline bool gbWaitProcessGone(const CadJournalEntry& e, DWORD ms) { return gbWaitProcessGone(e.miPid, ms, e.mullCreated); }
// The exit process a "quit-spawned" entry names: its id and creation time.
inline CadJournalEntry goSpawnedExitProcess(const CadJournalEntry& spawned)
{
    CadJournalEntry e;
    e.msCall = L"quit";
    if (!spawned.mvArgs.empty()) e.miPid = static_cast<DWORD>(_wtoi(spawned.mvArgs[0].c_str()));
    if (spawned.mvArgs.size() > 1) e.mullCreated = _wcstoui64(spawned.mvArgs[1].c_str(), nullptr, 10);
    return e;
}
// The CAD processes a test met, each held by handle and ended at the test's
// end; whether one still runs is told by the creation time noted with its id.
class CadProcesses {
public:
    // A process that runs now (an id from a live application object).
    DWORD Track(DWORD pid)
    {
        UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        return process ? Track(process.Get()) : pid;
    }
    DWORD Track(HANDLE process)
    {
        const DWORD pid = ::GetProcessId(process);
        m_processes.mvTrack(process);
        m_created[pid] = gullProcessCreated(process);
        return pid;
    }
    // The process that wrote the entry, if it still runs.
    DWORD Track(const CadJournalEntry& e)
    {
        m_processes.mvTrack(e.miPid, e.mullCreated);
        m_created[e.miPid] = e.mullCreated;
        return e.miPid;
    }
    bool Alive(DWORD pid) const { return gbProcessAlive(pid, Created(pid)); }
    bool Gone(DWORD pid, DWORD ms) const { return gbWaitProcessGone(pid, ms, Created(pid)); }
    void EndAll() { m_processes.mvEndAll(1); }

private:
    ULONGLONG Created(DWORD pid) const
    {
        const auto it = m_created.find(pid);
        return it == m_created.end() ? 0 : it->second;
    }
    ProcessTracker m_processes;
    std::map<DWORD, ULONGLONG> m_created;
};

// Folder of the stand-in's programs in this build.
std::wstring gsCadStandInFolder();
