/*
 * Shortens a lot by folding later levels into earlier ones. Documents and (document, folder) pairs
 * first get dense numbers on the calling thread, so membership tests become array lookups. The lot
 * is then cut into runs of consecutive levels, and gvMergeGroup works on each run in parallel. The
 * tasks share the lot and the numbers read-only and each writes its own result slot. The slots are
 * joined in group order, which keeps earlier levels ahead of later ones.
 */
#include "batching/LevelMerge.h"
#include <algorithm>
#include <unordered_map>
#include "Parallel.h"

namespace {

using Batch = CUpgradeMgr::Batch;
using Lot = CUpgradeMgr::Lot;

// A level in dense numbers: keys are (document, folder) pairs, documents the
// documents it holds, references the documents its entries reference.
struct LevelInfo {
    // A shared key blocks a join, so one document in two different folders does not.
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> documents;
    std::vector<std::uint32_t> references;
};

struct Numbering {
    std::unordered_map<std::uint64_t, std::uint32_t> keys;
    std::unordered_map<std::int32_t, std::uint32_t> documents;

    std::uint32_t miKey(std::int32_t document, std::int32_t folder)
    {
        // Both ids go through uint32 so that a negative folder id cannot sign-extend into the
        // document half. Document 1 in folder 2 gives 0x0000000100000002.
        const std::uint64_t k = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(document)) << 32) |
                                static_cast<std::uint32_t>(folder);
        // The size is taken before the insertion and is used only for a new key, so numbers run
        // from 0 without gaps and can index the mark vectors.
        return keys.emplace(k, static_cast<std::uint32_t>(keys.size())).first->second;
    }
    std::uint32_t miDocument(std::int32_t document)
    {
        return documents.emplace(document, static_cast<std::uint32_t>(documents.size())).first->second;
    }
};

void gvUnique(std::vector<std::uint32_t>& v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Merges levels [first, last) of the lot into out. Marks are generation stamps,
// so no set is cleared between receiving levels.
void gvMergeGroup(const Lot& lot, const std::vector<LevelInfo>& info, std::size_t first, std::size_t last,
                  std::size_t keyCount, std::size_t documentCount, Lot& out)
{
    const std::size_t n = last - first;
    std::vector<std::size_t> next(n + 1);  // next standing level; n ends the chain
    for (std::size_t i = 0; i < n; ++i)
        next[i] = i + 1;
    std::vector<std::uint32_t> keyMark(keyCount, 0);
    std::vector<std::uint32_t> skippedMark(documentCount, 0);
    // Marks start at 0 and the first receiving level uses 1, so nothing counts as marked
    // beforehand.
    std::uint32_t generation = 0;

    for (std::size_t r = 0; r < n; r = next[r]) {
        // A copy, because the other tasks read the same lot.
        Batch receiving = lot[first + r];
        ++generation;
        for (std::uint32_t k : info[first + r].keys)
            keyMark[k] = generation;
        std::size_t previous = r;  // last standing level before the one examined
        for (std::size_t m = next[r]; m < n; m = next[m]) {
            const LevelInfo& candidate = info[first + m];
            // With levels {1}, {1, 2} and {3}, where 3 references 2, the second shares key 1 and
            // is skipped. The third must then stay too, or 3 would run before 2. A reference into
            // the receiving level does not block, since joined entries are appended behind it.
            bool joins = std::none_of(candidate.keys.begin(), candidate.keys.end(),
                                      [&](std::uint32_t k) { return keyMark[k] == generation; }) &&
                         std::none_of(candidate.references.begin(), candidate.references.end(),
                                      [&](std::uint32_t d) { return skippedMark[d] == generation; });
            if (joins) {
                const Batch& entries = lot[first + m];
                receiving.insert(receiving.end(), entries.begin(), entries.end());
                for (std::uint32_t k : candidate.keys)
                    keyMark[k] = generation;
                // Unlinks the joined level, so it is neither examined again nor becomes a
                // receiver; previous stays where it is.
                next[previous] = next[m];
            } else {
                for (std::uint32_t d : candidate.documents)
                    skippedMark[d] = generation;
                previous = m;
            }
        }
        out.push_back(std::move(receiving));
    }
}

}  // namespace

std::size_t giMergeGroupCount(std::size_t levels, unsigned hardwareThreads)
{
    const std::size_t threads = std::max(1u, hardwareThreads);
    // 25000 levels on 8 threads give min(8, 2) = 2 groups; fewer than 20000 give one.
    return std::min(threads, std::max<std::size_t>(1, levels / 10000));
}

void gvMergeLevelsOfLot(Lot& lot, unsigned hardwareThreads, const ReferencedDocuments& references)
{
    const std::size_t count = lot.size();
    if (count < 2)
        return;
    Numbering numbers;
    std::vector<LevelInfo> info(count);
    std::vector<std::int32_t> referenced;
    for (std::size_t i = 0; i < count; ++i) {
        LevelInfo& level = info[i];
        for (const BatchEntry& entry : lot[i]) {
            level.keys.push_back(numbers.miKey(entry.first, entry.second.folderId));
            level.documents.push_back(numbers.miDocument(entry.first));
            // The callback appends, so the buffer must be emptied for each entry.
            referenced.clear();
            references(entry.first, entry.second.version, referenced);
            for (std::int32_t d : referenced)
                level.references.push_back(numbers.miDocument(d));
        }
        gvUnique(level.keys);
        gvUnique(level.documents);
        gvUnique(level.references);
    }

    const std::size_t groups = giMergeGroupCount(count, hardwareThreads);
    const std::size_t share = count / groups;
    std::vector<Lot> results(groups);
    gvParallelFor<std::size_t>(
        0, groups,
        [&](std::size_t g) {
            const std::size_t first = g * share;
            // The last group also takes the remainder: 25001 levels in 2 groups split into 12500
            // and 12501.
            const std::size_t last = g + 1 == groups ? count : first + share;
            gvMergeGroup(lot, info, first, last, numbers.keys.size(), numbers.documents.size(), results[g]);
        },
        static_cast<unsigned>(groups));

    Lot merged;
    for (Lot& group : results)
        for (Batch& level : group)
            merged.push_back(std::move(level));
    lot = std::move(merged);
}
