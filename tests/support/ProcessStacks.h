#pragma once
// Where every thread of a process that does not end stands, and those of the
// processes it started (its CAD application, its check-in server): Wine's
// debugger attaches to one of them at a time and detaches again, so each goes
// on afterwards and no other process of the Wine session is ever stopped.
#include <windows.h>
#include <tlhelp32.h>
#include <fstream>
#include <string>
#include <vector>
#include "ChildProcess.h"
#include "ProcessTracker.h"
#include "TestFiles.h"
#include "UniqueHandle.h"

namespace process_stacks {

inline ULONGLONG CreationTime(DWORD processId)
{
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    return gullProcessCreated(process.Get());
}

// The process and every running process it started, parents first. A process
// made before its supposed parent only has a reused id for a parent.
inline std::vector<PROCESSENTRY32W> ProcessTree(DWORD root)
{
    std::vector<PROCESSENTRY32W> all, tree;
    UniqueFileHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap)
        return tree;
    PROCESSENTRY32W entry{sizeof(entry)};
    for (BOOL ok = ::Process32FirstW(snap.Get(), &entry); ok; ok = ::Process32NextW(snap.Get(), &entry))
        all.push_back(entry);
    for (const PROCESSENTRY32W& e : all)
        if (e.th32ProcessID == root)
            tree.push_back(e);
    for (size_t i = 0; i < tree.size(); ++i) {
        const DWORD parent = tree[i].th32ProcessID;
        const ULONGLONG born = CreationTime(parent);
        for (const PROCESSENTRY32W& e : all)
            if (e.th32ParentProcessID == parent && e.th32ProcessID != parent && CreationTime(e.th32ProcessID) >= born)
                tree.push_back(e);
    }
    return tree;
}

inline std::vector<DWORD> Threads(DWORD processId)
{
    std::vector<DWORD> ids;
    UniqueFileHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snap)
        return ids;
    THREADENTRY32 entry{sizeof(entry)};
    for (BOOL ok = ::Thread32First(snap.Get(), &entry); ok; ok = ::Thread32Next(snap.Get(), &entry))
        if (entry.th32OwnerProcessID == processId)
            ids.push_back(entry.th32ThreadID);
    return ids;
}

}  // namespace process_stacks

// Writes the stacks to the file (replaced). A debugger that has not ended
// after limitMs is ended, and with it the process it is attached to (one of
// the caller's, which the caller ends anyway).
inline void gvSaveProcessStacks(DWORD processId, const std::wstring& file, DWORD limitMs = 60000)
{
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring debugger = std::wstring(system) + L"\\winedbg.exe";
    const std::wstring commands = file + L".commands", part = file + L".part";
    std::string all;
    for (const PROCESSENTRY32W& p : process_stacks::ProcessTree(processId)) {
        const std::wstring exe = p.szExeFile;
        all += "--- process " + std::to_string(p.th32ProcessID) + " " + std::string(exe.begin(), exe.end()) + "\n";
        {
            std::ofstream script(commands.c_str(), std::ios::binary | std::ios::trunc);
            for (DWORD thread : process_stacks::Threads(p.th32ProcessID))
                script << "bt 0x" << std::hex << thread << "\n";
            script << "detach\nquit\n";
        }
        UniqueHandle run = goStartWithOutput(debugger, L"--file \"" + commands + L"\" " + std::to_wstring(p.th32ProcessID),
                                             part);
        if (!run) {
            all += "(the debugger did not start)\n";
            continue;
        }
        if (::WaitForSingleObject(run.Get(), limitMs) != WAIT_OBJECT_0) {
            ::TerminateProcess(run.Get(), 99);
            ::WaitForSingleObject(run.Get(), 5000);
            all += "(the debugger did not end within " + std::to_string(limitMs / 1000) + " s)\n";
        }
        all += gsReadFileBytes(part);
    }
    ::DeleteFileW(commands.c_str());
    ::DeleteFileW(part.c_str());
    gbWriteFileBytes(file, all);
}
