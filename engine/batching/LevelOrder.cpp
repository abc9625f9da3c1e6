/*
 * Puts the entries of a level behind the entries they reference, and drops versions that the lot
 * already holds further up. The ordering is a depth-first walk over positions in the level, with
 * the references read from the manager's records. Both functions change their argument in place,
 * and neither moves an entry to another level.
 */
#include "batching/LevelOrder.h"
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

void gvOrderLevelByReferences(CUpgradeMgr& manager, CUpgradeMgr::Batch& level)
{
    const std::size_t n = level.size();
    if (n < 2)
        return;
    // A document can stand in the level more than once, for instance in several folders, so a
    // reference leads to all its positions.
    std::unordered_map<std::int32_t, std::vector<std::size_t>> positions;
    for (std::size_t i = 0; i < n; ++i)
        positions[level[i].first].push_back(i);

    // 0 not visited, 1 in progress, 2 placed. Depth-first in level order: an
    // entry goes out after the entries it references; a reference back to an
    // entry in progress (a cycle) is not followed.
    std::vector<int> state(n, 0);
    std::vector<std::size_t> order;
    order.reserve(n);
    // An explicit stack keeps long reference chains off the call stack.
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // (entry, next reference)
    for (std::size_t start = 0; start < n; ++start) {
        if (state[start])
            continue;
        stack.emplace_back(start, 0);
        state[start] = 1;
        while (!stack.empty()) {
            const std::size_t i = stack.back().first;
            const auto* record = manager.mpoFindFile(level[i].first);
            // An entry whose record or version is not found counts as having no references and is
            // placed at once.
            const auto* version = record ? record->mpoGetVersion(level[i].second.version) : nullptr;
            std::size_t child = n;
            while (version && stack.back().second < version->references.size()) {
                auto it = positions.find(version->references[stack.back().second].first);
                if (it != positions.end())
                    for (std::size_t j : it->second)
                        if (j != i && state[j] == 0) {
                            child = j;
                            break;
                        }
                if (child != n)
                    break;  // the same reference is looked at again on the way back
                ++stack.back().second;
            }
            if (child != n) {
                // Marked when pushed, so no second path can push the same entry. For a level [A,
                // B] where A references B, A is opened, B is pushed and finished first, and the
                // order becomes 1, 0.
                state[child] = 1;
                stack.emplace_back(child, 0);
                continue;
            }
            state[i] = 2;
            order.push_back(i);
            stack.pop_back();
        }
    }
    bool same = true;
    for (std::size_t k = 0; k < n && same; ++k)
        same = order[k] == k;
    if (same)
        return;
    CUpgradeMgr::Batch sorted;
    sorted.reserve(n);
    for (std::size_t i : order)
        sorted.push_back(std::move(level[i]));
    level = std::move(sorted);
}

void gvRemoveRepeatedVersions(CUpgradeMgr::Lot& lot)
{
    // Kept across all levels, so the earliest occurrence in the lot survives.
    std::set<std::tuple<std::int32_t, std::int32_t, std::int16_t>> seen;
    for (auto& level : lot) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const BatchEntry& e = level[i];
            if (!seen.emplace(e.first, e.second.folderId, e.second.version).second)
                continue;
            if (kept != i)
                level[kept] = std::move(level[i]);
            ++kept;
        }
        // A level can end up empty here but keeps its place in the lot.
        level.resize(kept);
    }
}
