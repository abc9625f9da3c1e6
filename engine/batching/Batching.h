#pragma once
// The coordinator's batching over the manager's records: main-file weights,
// lots dealt by weight, reference levels, the level merge, internal batches
// and the agent's preparation. The CUpgradeMgr members of the same names call
// these with the manager's own host; tests call them with a fake host.
// Results and messages as the members: false after a message box.
#include <cstdint>
#include <utility>
#include <vector>
#include "batching/BatchingHost.h"
#include "manager/UpgradeMgr.h"

// (document id, weight) of every record without referencing parents, in
// ascending document id, and the sum of the weights. A weight is 1 plus the
// reference total of the latest version; each document's total is computed
// once and saturates at the largest 32-bit value.
void gvGetMainFileWeights(CUpgradeMgr& manager, std::vector<std::pair<std::int32_t, std::int32_t>>& mainFiles,
                          std::int64_t& total);

// Deals main files (sorted heaviest first) into `lots` lots; returns per lot
// its main files in dealing order.
std::vector<std::vector<std::int32_t>> gvDealMainFiles(
    const std::vector<std::pair<std::int32_t, std::int32_t>>& sortedMainFiles, std::int64_t total,
    std::size_t lots);

bool gbCalcBatches(CUpgradeMgr& manager, BatchingHost& host);
// Text 194 in a message box: every file was excluded, nothing to upgrade.
void gvShowNothingToUpgrade(BatchingHost& host);
bool gbCalcInternalBatches(CUpgradeMgr& manager, BatchingHost& host, CUpgradeMgr::Lot& lot);
bool gbPrepareAgentBatches(CUpgradeMgr& manager, BatchingHost& host, const std::wstring& workInstructionPath);

// Merges every level of the lot, taking the references from the records.
void gvMergeRecordLevels(CUpgradeMgr& manager, CUpgradeMgr::Lot& lot, unsigned hardwareThreads);
