/*
 * Tests a log name part, accepting empty text before the dots-only search would reject it.
 */
#include "LogNamePart.h"

bool gbIsValidLogNamePart(const std::wstring& part)
{
    if (part.empty())
        return true;
    if (part.find_first_of(L"/\\:*?\"<>|\r\n\v") != std::wstring::npos)
        return false;
    return part.find_first_not_of(L'.') != std::wstring::npos;
}
