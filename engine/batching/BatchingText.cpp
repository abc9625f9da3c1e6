/*
 * Sends the batching's message boxes to the installed hook, if any, and otherwise to a prompt
 * brought to the foreground.
 */
#include "batching/BatchingText.h"
#include "util/Prompt.h"

namespace {
CHookSlot<BatchingMessageHook> g_hook;
}  // namespace

void gvSetBatchingMessageHook(BatchingMessageHook hook) { g_hook.mvSet(std::move(hook)); }

int giBatchingMessageBox(const std::wstring& text, UINT type)
{
    if (BatchingMessageHook hook = g_hook.moGet())
        return hook(text, type);
    return giPrompt(::GetActiveWindow(), text, L"Traviso", type | MB_SETFOREGROUND);
}
