/*
 * Sets up a complete mbRunUpgrade on a saved and locked work instruction file with two internal
 * batches of one file each. TestRunSteps replaces the vault, CAD and check-in steps by ones that
 * succeed at once and update the file records as the summary and the saved progress need them.
 * Tests steer a run through the two hooks, which are called during each conversion and can cancel,
 * wait or throw.
 */
#pragma once
// A whole station run on a real work instruction file: the real work
// instruction file steps, the vault, CAD and check-in steps standing in.
#include <functional>
#include "RunFixture.h"
#include "manager/StationRunStepsImpl.h"
#include "wif/WifSeams.h"
#include "wif/WifVault.h"
#include "wif/WorkInstructionFile.h"

// Answers without a database; whatever user is asked for gets id 1.
class FixedWifVault : public WifVault {
public:
    bool mbGetName(std::wstring& name) override { name = L"Vault"; return true; }
    bool mbGetRootFolderPath(std::wstring& path) override { path = L"C:\\Vault"; return true; }
    HRESULT mhGetUserId(const WizardUser&, int& id) override { id = 1; return S_OK; }
};

// The real work instruction file steps, with the vault, CAD and check-in
// steps standing in: every file converts and checks in.
class TestRunSteps : public StationVaultSteps {
public:
    // Steps not overridden below run the real code of StationVaultSteps.
    explicit TestRunSteps(CUpgradeMgr& manager) : StationVaultSteps(manager) {}

    void mvPrepareContext(FileStepContext&) override {}
    bool mbClearLocalCache(ProgressReporter*) override { return true; }
    bool mbCheckOutFile(FileStepContext&, std::int32_t, std::int32_t) override { return true; }
    bool mbClearLocalCacheForFile(FileStepContext&, const std::wstring&) override { return true; }
    bool mbGetFileCopy(FileStepContext&, std::int32_t, std::int32_t, std::int32_t) override { return true; }
    // Marks the given record alone and looks for no ancestors; the record must not be null.
    bool mbAbortAncestors(upgrade::ConvFileInfo* record) override { record->aborted = true; return true; }
    bool mbConvertFileVersion(bool&, BatchEntry& entry, upgrade::FileVersion& version, FileStepContext& context) override
    {
        // The hooks run before the version is marked. One that throws leaves it unconverted, while
        // one that merely sets the cancel event still lets this file convert, and the loop stops
        // afterwards.
        if (onConvert)
            onConvert();
        if (onConvertWithReporter)
            onConvertWithReporter(context.reporter);
        m_manager.mvSetVersionConverted(m_manager.mpoFindFile(entry.first), version.version, true);
        version.processed = true;
        return true;
    }
    bool mbRunArchiveStep(ProgressReporter*, upgrade::Batch& batch) override
    {
        for (BatchEntry& entry : batch)
            if (upgrade::ConvFileInfo* record = m_manager.mpoFindFile(entry.first)) {
                // A selected version 1 gives a checked-in version 2.
                record->checkedInVersion = record->selectedVersion + 1;
                record->checkedOutHere = false;
                // Archived follows converted, since the summary counts a converted version as
                // completed only once it is archived or replaced.
                if (upgrade::VersionRefs* version = record->mpoGetVersion(entry.second.version))
                    version->archived = version->converted;
            }
        return true;
    }
    bool mbIncreaseRevisionsStep(ProgressReporter*) override { return true; }
    bool mbMoveRevisionTags(ProgressReporter*) override { return true; }
    bool mbStartProgressPipe(const std::wstring&) override { return true; }
    // The real summary, so a run writes its true log and CSV rows.
    void mvWriteSummary() override { m_manager.mvWriteSummary(); }

    std::function<void()> onConvert;
    std::function<void(ProgressReporter*)> onConvertWithReporter;
};

class RunUpgradeTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        gvSetWifVault(std::make_shared<FixedWifVault>());
        gvSetWifMoveRetryDelay(1);
        path = wizard.m_workInstructionPath;
        mpoAddRecord(1, L"a.vtnprt");
        mpoAddRecord(2, L"b.vtnprt");
        manager->m_internalBatches = {{moEntry(1)}, {moEntry(2)}};
        // Saved first, then locked, because a run starts from a locked file and releases the lock
        // itself.
        ASSERT_TRUE(WorkInstructionFile(manager, path).mbSave(manager->m_internalBatches));
        ASSERT_TRUE(WorkInstructionFile::mbLock(path));
        auto steps = std::make_unique<TestRunSteps>(*manager);
        // The manager takes ownership in the next line; the plain pointer kept here is for setting
        // hooks and is valid while the manager holds the steps.
        this->steps = steps.get();
        manager->mvSetRunSteps(std::move(steps));
        mvSetCsvSwitches(1, 0);
        csvPath = dir.Path() + L"\\Upgrade 1A2B Batch 1_CSVLogData.txt";
        mainLogPath = dir.Path() + L"\\Upgrade 1A2B Batch 1.log";
        // The remembered path outlives a test, so it is cleared before and after each one.
        WorkInstructionFile::mbForgetRememberedPath();
    }

    void TearDown() override
    {
        WorkInstructionFile::mbForgetRememberedPath();
        gvSetWifVault(nullptr);
        gvSetWifMoveRetryDelay(200);
        // A test may have installed its own answer, which would otherwise carry over to the next.
        LogFile::mvSetAskHook(nullptr);
        ::DeleteFileW(WorkInstructionFile::msGetLockFilePath(path).c_str());
        RunTest::TearDown();
    }

    std::wstring path;
    std::wstring mainLogPath;
    TestRunSteps* steps = nullptr;
};
