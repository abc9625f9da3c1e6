#pragma once
// The hang watchdog of the CAD automation: one thread for the manager's life
// that waits on an event. Arming starts a new period (a generation); when one
// period stays armed for the whole limit, the expiry action runs once for it.
// A disarm or re-arm before that ends the period, so a late expiry never hits
// a later one.
#include <windows.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <UniqueHandle.h>

class CHangWatchdog {
public:
    using Action = std::function<void()>;
    // The action runs on the watchdog's thread.
    CHangWatchdog(DWORD limitMs, Action onExpire);
    ~CHangWatchdog();  // stops and joins the thread
    CHangWatchdog(const CHangWatchdog&) = delete;
    CHangWatchdog& operator=(const CHangWatchdog&) = delete;

    void mvArm();
    void mvDisarm();
    bool mbIsArmed() const noexcept { return m_armed; }
    // Number of the current period; 0 before the first arm.
    unsigned long miGeneration() const noexcept { return m_generation; }
    void mvSetLimit(DWORD limitMs) noexcept { m_limitMs = limitMs; }

private:
    void mvRun();

    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_generation{0};
    std::atomic<DWORD> m_limitMs;
    std::atomic<ULONGLONG> m_deadline{0};
    Action m_onExpire;
    UniqueHandle m_wake;
    std::thread m_thread;
};
