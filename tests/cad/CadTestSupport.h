#pragma once
// Helpers of the CAD tests: a private temporary folder with a control file and
// journal for the CAD stand-in, and waits on the journal.
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include <CadControl.h>
#include <CadDocument.h>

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

// True when the process still runs.
bool gbProcessAlive(DWORD pid);
// Waits up to ms for the process to end.
bool gbWaitProcessGone(DWORD pid, DWORD ms);
// Folder of the stand-in's programs in this build.
std::wstring gsCadStandInFolder();
