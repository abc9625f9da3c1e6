#include "state/FileList.h"
#include <algorithm>
#include <cwctype>
#include <numeric>

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

std::wstring Lowered(const std::wstring& text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(c));
    return out;
}

}  // namespace

bool gbSortSearchResults(std::vector<Record*>& records, int column, bool ascending)
{
    if (column == 1) {
        std::stable_sort(records.begin(), records.end(), [ascending](const Record* a, const Record* b) {
            return ascending ? a->upgrade && !b->upgrade : !a->upgrade && b->upgrade;
        });
        return true;
    }
    if (column != 0 && column != 2)
        return false;
    // Lowered once per record, not once per comparison.
    std::vector<std::wstring> keys;
    keys.reserve(records.size());
    for (const Record* record : records)
        keys.push_back(Lowered(column == 0 ? record->name : record->folder));
    std::vector<size_t> order(records.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
    });
    std::vector<Record*> sorted;
    sorted.reserve(records.size());
    for (size_t index : order)
        sorted.push_back(records[index]);
    records.swap(sorted);
    return true;
}

std::wstring gsRecordPath(const Record& record)
{
    if (record.folder.empty() || record.folder.back() == L'\\')
        return record.folder + record.name;
    return record.folder + L"\\" + record.name;
}

std::wstring gsParentWarningText(const std::vector<ClearedWithParents>& cleared)
{
    std::wstring text;
    for (const auto& [record, parents] : cleared) {
        if (parents.empty())
            continue;
        text += gsRecordPath(*record) + L"\r\n";
        for (const Record* parent : parents)
            text += L"\t" + gsRecordPath(*parent) + L"\r\n";
    }
    return text;
}
