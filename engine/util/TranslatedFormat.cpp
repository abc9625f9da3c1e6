#include "TranslatedFormat.h"
#include "Lexara.h"
#include <cwchar>
#include <optional>
#include <vector>

namespace {

// What a conversion takes from the argument list. Under the Windows C runtime
// a wide format's "%s" is a wide string and "%S" or "%hs" a narrow one.
enum class ArgKind { Int32, Int64, Double, WideText, NarrowText, Pointer };

// The argument kinds of the format's conversions in order ("*" widths and
// precisions count as 32-bit integers); nothing for a format that is not one.
std::optional<std::vector<ArgKind>> ArgKinds(const wchar_t* format)
{
    std::vector<ArgKind> kinds;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%')
            continue;
        ++p;
        if (*p == L'%')
            continue;
        while (*p && std::wcschr(L"-+ #0", *p))
            ++p;
        auto width = [&] {
            if (*p == L'*') {
                kinds.push_back(ArgKind::Int32);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9')
                    ++p;
            }
        };
        width();
        if (*p == L'$')
            return std::nullopt;  // positional arguments
        if (*p == L'.') {
            ++p;
            width();
        }
        enum { None, Short, Long, Wide64 } size = None;
        if (std::wcsncmp(p, L"I64", 3) == 0) {
            size = Wide64;
            p += 3;
        } else if (std::wcsncmp(p, L"I32", 3) == 0) {
            p += 3;
        } else if (std::wcsncmp(p, L"ll", 2) == 0) {
            size = Wide64;
            p += 2;
        } else if (*p == L'I' || *p == L'z' || *p == L'j' || *p == L't') {
            size = Wide64;  // pointer-sized on x64
            ++p;
        } else if (*p == L'l' || *p == L'w') {
            size = Long;
            ++p;
        } else if (*p == L'h') {
            size = Short;
            ++p;
            if (*p == L'h')
                ++p;
        } else if (*p == L'L') {
            ++p;
        }
        switch (*p) {
        case L'd': case L'i': case L'u': case L'x': case L'X': case L'o':
            kinds.push_back(size == Wide64 ? ArgKind::Int64 : ArgKind::Int32);
            break;
        case L'c': case L'C':
            if (size == Wide64)
                return std::nullopt;
            kinds.push_back(ArgKind::Int32);
            break;
        case L'e': case L'E': case L'f': case L'F': case L'g': case L'G': case L'a': case L'A':
            kinds.push_back(ArgKind::Double);
            break;
        case L's':
            kinds.push_back(size == Short ? ArgKind::NarrowText : ArgKind::WideText);
            break;
        case L'S':
            kinds.push_back(size == Long ? ArgKind::WideText : ArgKind::NarrowText);
            break;
        case L'Z':
            kinds.push_back(ArgKind::Pointer);
            break;
        case L'p':
            kinds.push_back(ArgKind::Pointer);
            break;
        default:
            return std::nullopt;  // "%n", a cut format or an unknown conversion
        }
    }
    return kinds;
}

}  // namespace

std::wstring gsCheckedFormat(const std::wstring& translated, const wchar_t* english)
{
    const wchar_t* fallback = english ? english : L"";
    if (translated == fallback)
        return translated;
    const auto wanted = ArgKinds(fallback);
    const auto found = ArgKinds(translated.c_str());
    if (!wanted || !found || *wanted != *found)
        return fallback;
    return translated;
}

std::wstring gsTranslatedFormat(int id, const wchar_t* english, const wchar_t* section)
{
    return gsCheckedFormat(TSS_internal(id, section, nullptr, english), english);
}
