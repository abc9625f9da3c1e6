/*
 * Joins ids into a text such as [4,17], with a comma before each id but the first; no ids give [].
 */
#include "SqlIdList.h"

std::wstring gsSqlIdList(std::span<const int64_t> ids)
{
    std::wstring list = L"[";
    list.reserve(ids.size() * 8 + 2);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            list += L',';
        list += std::to_wstring(ids[i]);
    }
    return list + L']';
}
