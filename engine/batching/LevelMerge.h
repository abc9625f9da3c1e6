#pragma once
// Joins reference levels of a lot that have no document (in the same folder)
// in common, so a station runs fewer, larger internal batches. A level is
// joined to an earlier one only when no level left standing between them
// holds a document it references: the merge never puts a version before a
// version it references. Lots of at least 20000 levels are cut into groups of
// consecutive levels merged in parallel; no level leaves its group.
#include <cstdint>
#include <functional>
#include <vector>
#include "manager/UpgradeMgr.h"

// The documents that (document, version) references; appended to out.
using ReferencedDocuments = std::function<void(std::int32_t documentId, std::int16_t version,
                                               std::vector<std::int32_t>& out)>;

// Merges the levels of one lot on up to hardwareThreads tasks.
void gvMergeLevelsOfLot(CUpgradeMgr::Lot& lot, unsigned hardwareThreads, const ReferencedDocuments& references);

// The number of groups of a lot of `levels` levels: min(threads, max(1, levels / 10000)).
std::size_t giMergeGroupCount(std::size_t levels, unsigned hardwareThreads);
