#include "state/FileList.h"
#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

// Lowers characters in the current locale, each distinct character once: the
// C runtime's lowering is slow per call.
class Lowering {
public:
    wchar_t operator()(wchar_t c)
    {
        const auto i = static_cast<std::uint16_t>(c);
        if (!m_known[i]) {
            m_lower[i] = static_cast<wchar_t>(std::towlower(c));
            m_known[i] = true;
        }
        return m_lower[i];
    }

private:
    std::vector<wchar_t> m_lower = std::vector<wchar_t>(0x10000);
    std::vector<bool> m_known = std::vector<bool>(0x10000);
};

// The rank of each record's text among the lowered texts (equal lowered texts
// share a rank); returns the number of ranks. With `shared` each distinct text
// is lowered and compared once, however many records hold it (folders);
// otherwise every record's text is its own key (names, nearly all distinct).
// The lowered texts sit in one buffer so the sort's comparisons stay in cache.
std::uint32_t RankTexts(const std::vector<Record*>& records, const std::wstring Record::*field, bool shared,
                        std::vector<std::uint32_t>& ranks)
{
    struct Key {
        size_t offset;
        std::uint32_t length;
        std::uint32_t index;  // of the key before sorting
    };
    std::unordered_map<std::wstring_view, std::uint32_t> distinct;
    std::vector<Key> keys;
    keys.reserve(shared ? 64 : records.size());
    std::wstring lowered;
    if (!shared)
        lowered.reserve(records.size() * 24);
    Lowering lower;
    ranks.resize(records.size());
    const std::wstring* previous = nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::wstring& text = records[i]->*field;
        if (shared && previous && *previous == text) {  // records come in runs of one folder
            ranks[i] = ranks[i - 1];
            continue;
        }
        previous = &text;
        const auto index = static_cast<std::uint32_t>(keys.size());
        if (shared) {
            const auto [it, added] = distinct.try_emplace(text, index);
            ranks[i] = it->second;
            if (!added)
                continue;
        } else {
            ranks[i] = index;
        }
        keys.push_back({lowered.size(), static_cast<std::uint32_t>(text.size()), index});
        for (wchar_t c : text)
            lowered.push_back(lower(c));
    }
    // Character by character, inline: the runtime's wide compare is a call per pair.
    const wchar_t* const base = lowered.data();
    auto compare = [base](const Key& a, const Key& b) {
        const wchar_t* p = base + a.offset;
        const wchar_t* q = base + b.offset;
        for (std::uint32_t i = 0, n = std::min(a.length, b.length); i < n; ++i)
            if (p[i] != q[i])
                return p[i] < q[i] ? -1 : 1;
        return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
    };
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return compare(a, b) < 0; });
    std::vector<std::uint32_t> rankOf(keys.size());
    std::uint32_t rank = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k > 0 && compare(keys[k], keys[k - 1]) != 0)
            ++rank;
        rankOf[keys[k].index] = rank;
    }
    for (std::uint32_t& r : ranks)
        r = rankOf[r];
    return keys.empty() ? 0 : rank + 1;
}

// Stable counting sort by rank; descending reverses the ranks only, so equal
// keys keep their order either way.
void SortByRank(std::vector<Record*>& records, const std::vector<std::uint32_t>& ranks, std::uint32_t count,
                bool ascending)
{
    auto slot = [&](size_t i) { return ascending ? ranks[i] : count - 1 - ranks[i]; };
    std::vector<size_t> start(static_cast<size_t>(count) + 1, 0);
    for (size_t i = 0; i < records.size(); ++i)
        ++start[slot(i) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<Record*> sorted(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        sorted[start[slot(i)]++] = records[i];
    records.swap(sorted);
}

}  // namespace

bool gbSortSearchResults(std::vector<Record*>& records, int column, bool ascending)
{
    if (column == 1) {
        std::stable_partition(records.begin(), records.end(),
                              [ascending](const Record* r) { return r->upgrade == ascending; });
        return true;
    }
    if (column != 0 && column != 2)
        return false;
    std::vector<std::uint32_t> ranks;
    const std::uint32_t count = column == 0 ? RankTexts(records, &Record::name, false, ranks)
                                            : RankTexts(records, &Record::folder, true, ranks);
    SortByRank(records, ranks, count, ascending);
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
