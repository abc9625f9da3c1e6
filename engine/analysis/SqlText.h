#pragma once
// Texts placed into SQL batches: every text argument goes through one quoting
// helper, so that no value can end its literal early.
#include <optional>
#include <string>
#include "manager/UpgradeEnums.h"

// N'<text>' with every single quote doubled; none for a text that holds a NUL
// character (the batch would end there), which the caller refuses to send.
std::optional<std::wstring> goQuoteSqlText(const std::wstring& text);

// The procedure call of a notification batch (after its recipients part):
// product, event text, work instruction file name, computer, user name, code,
// detail. None when a text cannot be quoted.
std::optional<std::wstring> goBuildNotificationCall(const std::wstring& eventText, const std::wstring& workInstruction,
                                                    const std::wstring& computer, const std::wstring& userName,
                                                    int code, const std::wstring& detail);

// The translated text of a notification event; empty outside 0..4.
std::wstring gsNotificationEventText(NotificationEvent event);
