#include "WifSeams.h"
#include <ctime>
#include <mutex>

namespace {
std::mutex g_lock;
WifClock g_clock;
std::wstring g_rememberKey;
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
