#include "batching/BatchingText.h"
#include <cstdarg>
#include <cwchar>
#include <mutex>
#include <vector>
#include "Lexara.h"
#include "util/Text.h"

namespace {
std::mutex g_hookLock;
BatchingMessageHook g_hook;
}  // namespace

void gvSetBatchingMessageHook(BatchingMessageHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_hook = std::move(hook);
}

int giBatchingMessageBox(const std::wstring& text, UINT type)
{
    BatchingMessageHook hook;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_hook;
    }
    if (hook)
        return hook(text, type);
    return ::MessageBoxW(::GetActiveWindow(), text.c_str(), L"Traviso", type | MB_SETFOREGROUND);
}
