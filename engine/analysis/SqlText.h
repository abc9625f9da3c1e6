#pragma once
// Texts placed into SQL batches: every text argument goes through one quoting
// helper, so that no value can end its literal early.
#include <optional>
#include <string>

// N'<text>' with every single quote doubled; none for a text that holds a NUL
// character (the batch would end there), which the caller refuses to send.
std::optional<std::wstring> goQuoteSqlText(const std::wstring& text);
