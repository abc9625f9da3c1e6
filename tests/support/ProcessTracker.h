#pragma once
// Ending the processes a test started, by handle. A process id names a
// process only while it runs or a handle to it is open: Wine hands a freed id
// out again at once, so ending "the test's CAD" by an id after that CAD has
// gone ends whatever has the id now - a station, another test's CAD, another
// test program.
#include <windows.h>
#include <mutex>
#include <vector>
#include "ProcessTime.h"
#include "UniqueHandle.h"

// The process with this id, when it is the one created at `created`; with 0,
// whatever process has the id (for an id known to name a running process).
inline UniqueHandle goOpenProcess(DWORD pid, ULONGLONG created, DWORD access)
{
    UniqueHandle process(::OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (process && created && gullProcessCreated(process.Get()) != created)
        process.Reset();
    return process;
}

// The processes a test may have to end when it is done.
class ProcessTracker {
public:
    ProcessTracker() = default;
    ProcessTracker(const ProcessTracker&) = delete;
    ProcessTracker& operator=(const ProcessTracker&) = delete;
    ~ProcessTracker() { mvEndAll(1); }

    // A process by id: running now (created 0), or the one created then.
    void mvTrack(DWORD pid, ULONGLONG created = 0)
    {
        if (UniqueHandle process = goOpenProcess(pid, created, PROCESS_TERMINATE | SYNCHRONIZE))
            mvKeep(std::move(process));
    }
    void mvTrack(HANDLE process)
    {
        HANDLE copy = nullptr;
        if (process && ::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &copy, 0, FALSE,
                                         DUPLICATE_SAME_ACCESS))
            mvKeep(UniqueHandle(copy));
    }
    // Ends each tracked process that still runs and waits up to ms for it.
    void mvEndAll(UINT code, DWORD ms = 10000)
    {
        std::vector<UniqueHandle> processes;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            processes.swap(m_processes);
        }
        for (const UniqueHandle& process : processes)
            if (::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT && ::TerminateProcess(process.Get(), code))
                ::WaitForSingleObject(process.Get(), ms);
    }

private:
    void mvKeep(UniqueHandle process)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_processes.push_back(std::move(process));
    }
    std::mutex m_lock;
    std::vector<UniqueHandle> m_processes;
};
