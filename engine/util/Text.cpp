/*
 * Fetches the tool's texts through TSS_internal; the overload without a context passes null for
 * it.
 */
#include "util/Text.h"
#include "Lexara.h"

std::wstring gsText(int id, const wchar_t* english) { return TSS_internal(id, L"TS", nullptr, english); }
std::wstring gsText(int id, const wchar_t* context, const wchar_t* english)
{
    return TSS_internal(id, L"TS", context, english);
}
