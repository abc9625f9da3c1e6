#pragma once
// The manager over records the test makes, the wizard state it reads,
// shortened waits, and the reuse count of the check-in server in the registry.
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>
#include "ComPtr.h"
#include "checkin/ArchiveTiming.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "CheckInManager.h"

// Sets HKLM "Software\TRVT" "TRVTCheckIn_ReuseBatchCount" (nothing: deleted).
void gvSetReuseCount(std::optional<DWORD> value);

class CheckInFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ComInit m_com;
    UpgradeWizardState m_wizard;
    std::unique_ptr<CheckInManager> m_manager = std::make_unique<CheckInManager>();
    std::vector<DWORD> m_waits;  // every wait the steps asked for
};
