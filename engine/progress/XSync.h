#pragma once
// The critical section of the progress pipe (events: platform/ui/Event.h).
#include <windows.h>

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
