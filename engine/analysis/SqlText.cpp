#include "analysis/SqlText.h"

std::optional<std::wstring> goQuoteSqlText(const std::wstring& text)
{
    if (text.find(L'\0') != std::wstring::npos)
        return std::nullopt;
    std::wstring quoted = L"N'";
    quoted.reserve(text.size() + 4);
    for (wchar_t c : text) {
        if (c == L'\'')
            quoted += L'\'';
        quoted += c;
    }
    quoted += L'\'';
    return quoted;
}
