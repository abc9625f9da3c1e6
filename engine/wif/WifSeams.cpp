/*
 * Keeps the replaceable clock, lock writer, retry delay and registry key in globals behind one
 * mutex. Getters return a copy taken under the lock. The clock and the writer are copied the same
 * way but run after the lock is released, so they may call these functions without a deadlock.
 */
#include "WifSeams.h"
#include <ctime>
#include <mutex>

namespace {
std::mutex g_lock;
WifClock g_clock;
std::wstring g_rememberKey;
WifLockWriter g_lockWriter;
unsigned g_moveRetryDelay = 200;
const wchar_t kRememberKey[] = L"Software\\Traviso";
}

void gvSetWifClock(WifClock clock)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_clock = std::move(clock);
}

std::int64_t giWifNow()
{
    WifClock clock;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        clock = g_clock;
    }
    return clock ? clock() : static_cast<std::int64_t>(std::time(nullptr));
}

void gvSetWifMoveRetryDelay(unsigned milliseconds)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_moveRetryDelay = milliseconds;
}

unsigned giGetWifMoveRetryDelay()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_moveRetryDelay;
}

void gvSetWifLockWriter(WifLockWriter writer)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_lockWriter = std::move(writer);
}

bool gbWriteWifLock(HANDLE file, const void* data, DWORD size, DWORD* written)
{
    WifLockWriter writer;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        writer = g_lockWriter;
    }
    // The local copy keeps the writer alive even if another thread replaces it during the call.
    if (writer)
        return writer(file, data, size, written);
    // No OVERLAPPED is passed, so file must not be opened for overlapped access.
    return ::WriteFile(file, data, size, written, nullptr) != FALSE;
}

void gvSetWifRememberKey(const std::wstring& key)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_rememberKey = key;
}

std::wstring gsGetWifRememberKey()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_rememberKey.empty() ? std::wstring(kRememberKey) : g_rememberKey;
}
