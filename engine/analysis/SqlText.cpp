/*
 * Builds the text of a notification procedure call and looks up the event texts. Each string
 * argument goes through goQuoteSqlText, and the first one it refuses makes the whole call come
 * back empty, so a half-built batch is not returned. Only the integer code is appended without
 * quoting, as digits.
 */
#include "analysis/SqlText.h"
#include "Lexara.h"

namespace {
const std::wstring kProductName = L"Vortan Korvid";
}

std::optional<std::wstring> goQuoteSqlText(const std::wstring& text)
{
    if (text.find(L'\0') != std::wstring::npos)
        return std::nullopt;
    std::wstring quoted = L"N'";
    // Room for the N, the two outer quotes and one doubled quote; a text with more quotes makes
    // the string grow.
    quoted.reserve(text.size() + 4);
    for (wchar_t c : text) {
        // The extra quote goes in before the character itself: it's becomes N'it''s'.
        if (c == L'\'')
            quoted += L'\'';
        quoted += c;
    }
    quoted += L'\'';
    return quoted;
}

std::optional<std::wstring> goBuildNotificationCall(const std::wstring& eventText, const std::wstring& workInstruction,
                                                    const std::wstring& computer, const std::wstring& userName,
                                                    int code, const std::wstring& detail)
{
    std::wstring call = L"Exec KAZ_GenerateToolNotifications ";
    for (const std::wstring* text : {&kProductName, &eventText, &workInstruction, &computer, &userName}) {
        std::optional<std::wstring> quoted = goQuoteSqlText(*text);
        if (!quoted)
            return std::nullopt;
        call += *quoted + L", ";
    }
    // The detail follows the code and ends the call without a comma, so it is quoted outside the
    // loop.
    std::optional<std::wstring> quotedDetail = goQuoteSqlText(detail);
    if (!quotedDetail)
        return std::nullopt;
    call += std::to_wstring(code) + L", " + *quotedDetail + L" \n";
    return call;
}

std::wstring gsNotificationEventText(NotificationEvent event)
{
    switch (static_cast<int>(event)) {
    case 0: return TSS_internal(404, L"TS", nullptr, L"File version upgrade process started");
    case 1: return TSS_internal(403, L"TS", nullptr, L"File version upgrade process completed ");
    case 2: return TSS_internal(402, L"TS", nullptr, L"File version upgrade process failed ");
    case 3: return TSS_internal(406, L"TS", nullptr, L"File version upgrade process resumed ");
    case 4: return TSS_internal(405, L"TS", nullptr, L"File version upgrade process paused ");
    default: return std::wstring();
    }
}
