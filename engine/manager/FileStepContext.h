#pragma once
// What a step wrapper of the batch loop hands to every call of its per-file step.
#include <cstdint>
#include <memory>
#include <vector>
#include "manager/UpgradeEnums.h"
#include "manager/UpgradeRecords.h"

class ProgressReporter;
class VaultHelper;

struct FileStepContext {
    // Over the wizard's vault interface and the run's main and errors logs; made
    // by the run's steps (StationRunSteps::mvPrepareContext), null in unit tests.
    std::shared_ptr<VaultHelper> vaultHelper;
    ProgressReporter* reporter = nullptr;
    FileStepStatus failureCode = FileStepStatus::None;  // written on the record when the step fails for a file
    FileStepStatus abandonCode = FileStepStatus::None;  // written on the current and every later entry when the step abandons
    bool restartRequested = false;        // conversion: the next file restarts the CAD first
    std::uint32_t filesSinceRestart = 0;  // conversion: files converted since the last CAD restart
    // Check-in: the records handed to the check-in in the current internal batch (not owned).
    std::vector<upgrade::ConvFileInfo*> stagedRecords;
};
