#pragma once
// Ids as one JSON array ("[1,2,3]"), bound as a single text parameter and
// opened in SQL by json_each: a set of ids in one query without pasting them.
#include <cstdint>
#include <span>
#include <string>

std::wstring gsSqlIdList(std::span<const int64_t> ids);
