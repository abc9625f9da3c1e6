#include "batching/BatchingText.h"
#include <cstdarg>
#include <cwchar>
#include <mutex>
#include <vector>
#include "Lexara.h"

namespace {
std::mutex g_hookLock;
BatchingMessageHook g_hook;
}  // namespace

std::wstring gsBatchText(int id, const wchar_t* english)
{
    return TSS_internal(id, L"TS", nullptr, english);
}

std::wstring gsBatchFormat(const wchar_t* format, ...)
{
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        va_start(args, format);
        int n = _vsnwprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n >= 0 && static_cast<size_t>(n) < buffer.size())
            return std::wstring(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= (1u << 22))  // a format that never fits: give what was made
            return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
        buffer.resize(buffer.size() * 2);
    }
}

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
