/*
 * Fetches translated texts by id and fills printf-style formats, retrying with a doubled buffer
 * until the result fits.
 */
#include "CadText.h"
#include <cstdarg>
#include <cwchar>
#include <vector>
#include <Lexara.h>

std::wstring gsCadText(int id, const wchar_t* english) { return TSS_internal(id, L"TS", nullptr, english); }

std::wstring gsCadFormat(const wchar_t* format, ...)
{
    std::vector<wchar_t> buffer(512);
    for (;;) {
        va_list args;
        va_start(args, format);
        // _vsnwprintf follows the Windows CRT: "%s" takes a wide string.
        int n = _vsnwprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n >= 0 && static_cast<size_t>(n) < buffer.size()) return std::wstring(buffer.data(), n);
        // A result that does not fit even 2,097,152 characters, or a format that keeps failing,
        // comes back as the unformatted text.
        if (buffer.size() > (1u << 20)) return std::wstring(format);
        buffer.resize(buffer.size() * 2);
    }
}
