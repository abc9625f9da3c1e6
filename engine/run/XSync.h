#pragma once
// Small synchronisation owners of the progress pipe.
#include <windows.h>

// An unnamed event, manual reset, not signalled at start.
class CXEvent {
public:
    CXEvent() noexcept : m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CXEvent() { if (m_event) ::CloseHandle(m_event); }
    CXEvent(const CXEvent&) = delete;
    CXEvent& operator=(const CXEvent&) = delete;

    HANDLE mhGet() const noexcept { return m_event; }
    bool mbIsValid() const noexcept { return m_event != nullptr; }
    void mvSet() noexcept { ::SetEvent(m_event); }
    void mvReset() noexcept { ::ResetEvent(m_event); }
    // False only on timeout (a failed wait counts as signalled).
    bool mbWait(DWORD milliseconds) noexcept { return ::WaitForSingleObject(m_event, milliseconds) != WAIT_TIMEOUT; }

private:
    HANDLE m_event;
};

// A critical section with a spin count of 4000.
class CXCriticalSection {
public:
    CXCriticalSection() noexcept { ::InitializeCriticalSectionAndSpinCount(&m_cs, 4000); }
    ~CXCriticalSection() { ::DeleteCriticalSection(&m_cs); }
    CXCriticalSection(const CXCriticalSection&) = delete;
    CXCriticalSection& operator=(const CXCriticalSection&) = delete;

    void mvEnter() noexcept { ::EnterCriticalSection(&m_cs); }
    void mvLeave() noexcept { ::LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

// Holds a CXCriticalSection for its lifetime.
class CXCriticalSectionLock {
public:
    explicit CXCriticalSectionLock(CXCriticalSection& cs) noexcept : m_cs(cs) { m_cs.mvEnter(); }
    ~CXCriticalSectionLock() { m_cs.mvLeave(); }
    CXCriticalSectionLock(const CXCriticalSectionLock&) = delete;
    CXCriticalSectionLock& operator=(const CXCriticalSectionLock&) = delete;

private:
    CXCriticalSection& m_cs;
};
