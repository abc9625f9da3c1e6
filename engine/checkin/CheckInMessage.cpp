/*
 * Routes a message to the installed hook, whose answer stands in for the user's, or else to a
 * prompt without an owner window.
 */
#include "checkin/CheckInMessage.h"
#include "util/Prompt.h"
#include "util/Text.h"

namespace {
CHookSlot<CheckInMessageHook> g_hook;
}  // namespace

void gvSetCheckInMessageHook(CheckInMessageHook hook) { g_hook.mvSet(std::move(hook)); }

int giCheckInMessageBox(const std::wstring& text, UINT type)
{
    if (CheckInMessageHook hook = g_hook.moGet())
        return hook(text, type);
    return giPrompt(nullptr, text, gsText(225, L"Traviso Tool"), type);
}
