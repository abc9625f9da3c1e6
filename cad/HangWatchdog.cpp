/*
 * Runs a thread that sleeps until the current deadline, or without limit while disarmed. Arming
 * and disarming signal its event, so it recomputes the wait from the shared atomics.
 */
#include "HangWatchdog.h"

CHangWatchdog::CHangWatchdog(DWORD limitMs, Action onExpire)
    : m_limitMs(limitMs), m_onExpire(std::move(onExpire)), m_wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    m_thread = std::thread([this] { mvRun(); });
}

CHangWatchdog::~CHangWatchdog()
{
    m_stop = true;
    ::SetEvent(m_wake.Get());
    if (m_thread.joinable()) m_thread.join();
}

void CHangWatchdog::mvArm()
{
    // The deadline is written before the armed flag, so the thread doesn't pair a fresh arm with
    // an old deadline.
    m_deadline = ::GetTickCount64() + m_limitMs;
    ++m_generation;
    m_armed = true;
    ::SetEvent(m_wake.Get());
}

void CHangWatchdog::mvDisarm()
{
    m_armed = false;
    ::SetEvent(m_wake.Get());
}

void CHangWatchdog::mvRun()
{
    while (!m_stop) {
        DWORD wait = INFINITE;
        unsigned long generation = m_generation;
        if (m_armed) {
            ULONGLONG now = ::GetTickCount64(), deadline = m_deadline;
            if (now >= deadline) {
                // Fires only when the period that ran out is still the current one.
                if (m_armed && generation == m_generation) {
                    // Cleared before the action, so an arm made by the action itself stays in
                    // force.
                    m_armed = false;
                    if (m_onExpire) m_onExpire();
                }
                continue;
            }
            wait = static_cast<DWORD>(deadline - now);
        }
        ::WaitForSingleObject(m_wake.Get(), wait);
    }
}
