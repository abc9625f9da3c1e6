/*
 * Routes a prompt to the stored hook or the Windows message box; the slot is built on first use,
 * so static initialisers elsewhere may set it.
 */
#include "util/Prompt.h"

namespace {
CHookSlot<PromptHook>& Slot()
{
    static CHookSlot<PromptHook> slot;
    return slot;
}
}  // namespace

int giPrompt(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    if (PromptHook hook = Slot().moGet())
        return hook(owner, text, caption, type);
    return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

void gvSetPromptHook(PromptHook hook) { Slot().mvSet(std::move(hook)); }
