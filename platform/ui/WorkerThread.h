#pragma once
// A worker thread whose object outlives the thread: its handle stays open until
// the object is destroyed, so the owner can test at any time whether it still
// runs. The destructor waits for a thread still running.
#include <windows.h>
#include <functional>
#include "UniqueHandle.h"

class CWorkerThread {
public:
    CWorkerThread() = default;
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts body at normal priority with the default stack, running at once.
    // False when the thread cannot be created or one was started already.
    // The body must not throw; one that does ends the thread with the
    // exception's HRESULT as its exit code.
    bool Start(std::function<DWORD()> body);
    bool IsStarted() const noexcept { return m_thread.IsValid(); }
    bool IsRunning() const noexcept;
    HANDLE GetHandle() const noexcept { return m_thread.Get(); }
    // False on timeout or when no thread was started.
    bool Join(DWORD milliseconds = INFINITE) const noexcept;

private:
    static DWORD WINAPI ThreadProc(void* param) noexcept;

    std::function<DWORD()> m_body;
    UniqueHandle m_thread;
};
