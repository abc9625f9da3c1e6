#pragma once
// The process frame of a COM local server: counts the locks that objects and
// IClassFactory::LockServer hold, registers and revokes the class objects, runs
// the main thread's message loop and ends it a while after the last lock went.
#include <windows.h>
#include <atomic>
#include <vector>
#include "ComPtr.h"
#include "UniqueHandle.h"

class CComServerModule {
public:
    struct ShutdownTiming {
        DWORD dwIdleTimeoutMs = 5000;    // no activity for this long after the last release
        DWORD dwPauseMs = 1000;          // grace before the class objects are revoked
        DWORD dwStartupGraceMs = 30000;  // a server that never gets an object ends after this
    };

    // The one module of the process; objects and factories reach it through this.
    static CComServerModule& Instance() noexcept;

    void mvSetShutdownTiming(const ShutdownTiming& timing) noexcept { m_timing = timing; }
    const ShutdownTiming& GetShutdownTiming() const noexcept { return m_timing; }

    // Returns the new count. The unlock that brings it to 0 starts the idle wait.
    LONG Lock() noexcept;
    LONG Unlock() noexcept;
    LONG GetLockCount() const noexcept { return m_locks.load(); }
    // Counts as activity without a lock (a class object handed out or let go),
    // so the idle wait starts over.
    void NoteActivity() noexcept { m_activity = true; }

    // Registers a class object for local-server use and multiple clients.
    // Classes are registered visible at once: the system here keeps classes
    // registered suspended hidden for good (its resume does nothing), and a
    // server of one class gains nothing from the suspension.
    HRESULT RegisterClassObject(REFCLSID clsid, IUnknown* factory) noexcept;
    void RevokeClassObjects() noexcept;

    // Runs the message loop on the calling thread (the apartment's thread)
    // until the shutdown monitor ends it, then revokes the class objects.
    // Returns the loop's exit code.
    int Run() noexcept;

private:
    CComServerModule() = default;
    static DWORD WINAPI MonitorProc(void* self) noexcept;
    void MonitorShutdown() noexcept;

    // On the apartment's thread: revokes the class objects and ends the loop
    // when still no lock is held, and tells the monitor which it was.
    void OnShutdownCheck() noexcept;
    // After the loop: serves what is still asked of the process until quiet.
    void Drain() noexcept;

    std::atomic<LONG> m_locks{0};
    std::atomic<bool> m_activity{false};
    std::atomic<bool> m_shuttingDown{false};
    UniqueHandle m_checkAnswered;
    DWORD m_mainThreadId = 0;
    ShutdownTiming m_timing;
    UniqueHandle m_idleEvent;
    std::vector<DWORD> m_cookies;
};
