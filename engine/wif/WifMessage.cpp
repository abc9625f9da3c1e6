/*
 * Sends a message to the hook when one is set, otherwise to a foreground prompt over the active
 * window.
 */
#include "WifMessage.h"
#include "util/Prompt.h"

namespace {
CHookSlot<WifMessageHook> g_hook;
}

void gvSetWifMessageHook(WifMessageHook hook) { g_hook.mvSet(std::move(hook)); }

int giWifMessageBox(const std::wstring& text, UINT type)
{
    if (WifMessageHook hook = g_hook.moGet())
        return hook(text, type);
    return giPrompt(::GetActiveWindow(), text, L"Traviso", type | MB_SETFOREGROUND);
}
