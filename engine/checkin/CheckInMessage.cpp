#include "checkin/CheckInMessage.h"
#include "Lexara.h"

namespace {
CheckInMessageHook& Hook()
{
    static CheckInMessageHook hook;
    return hook;
}
}  // namespace

void gvSetCheckInMessageHook(CheckInMessageHook hook) { Hook() = std::move(hook); }

int giCheckInMessageBox(const std::wstring& text, UINT type)
{
    if (Hook())
        return Hook()(text, type);
    std::wstring title = TSS_internal(225, L"TS", nullptr, L"Traviso Tool");
    return ::MessageBoxW(nullptr, text.c_str(), title.c_str(), type);
}
