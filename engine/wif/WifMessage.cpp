#include "WifMessage.h"
#include <mutex>

namespace {
std::mutex g_hookLock;
WifMessageHook g_hook;
}

void gvSetWifMessageHook(WifMessageHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_hook = std::move(hook);
}

int giWifMessageBox(const std::wstring& text, UINT type)
{
    WifMessageHook hook;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_hook;
    }
    if (hook)
        return hook(text, type);
    return ::MessageBoxW(::GetActiveWindow(), text.c_str(), L"Traviso", type | MB_SETFOREGROUND);
}
