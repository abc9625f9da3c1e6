// The manager's own steps behind the batch loop, on top of the vault steps.
#include "manager/StationRunStepsImpl.h"
#include "manager/UpgradeMgr.h"

namespace {

// Each override here forwards to the manager member that does the work, so a call the batch loop
// makes through StationRunSteps comes back into CUpgradeMgr. The class adds no state to the
// inherited manager reference.
class StationRunStepsImpl : public StationVaultSteps {
public:
    using StationVaultSteps::StationVaultSteps;

    bool mbAbortAncestors(upgrade::ConvFileInfo* record) override { return m_manager.mvAbortAncestors(record); }
    bool mbConvertFileVersion(bool& abandon, BatchEntry& entry, upgrade::FileVersion& version,
                              FileStepContext& context) override
    {
        return m_manager.mbConvertFileVersion(abandon, entry, version, context);
    }
    bool mbRunArchiveStep(ProgressReporter* reporter, upgrade::Batch& batch) override
    {
        return m_manager.mbRunArchiveStep(reporter, batch);
    }
    bool mbIncreaseRevisionsStep(ProgressReporter* reporter) override
    {
        return m_manager.mbIncreaseRevisionsStep(reporter);
    }
    bool mbMoveRevisionTags(ProgressReporter* reporter) override { return m_manager.mbMoveRevisionTags(reporter); }
    // Passes no argument, so cancelledByUser takes its default, false.
    void mvWriteSummary() override { m_manager.mvWriteSummary(); }
};

}  // namespace

// The returned object keeps a reference to the manager and must not outlive it.
std::unique_ptr<StationRunSteps> gpoCreateStationRunSteps(CUpgradeMgr& manager)
{
    return std::make_unique<StationRunStepsImpl>(manager);
}
