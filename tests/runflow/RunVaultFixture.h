#pragma once
// The run's framing against the vault client stand-in: a logged-in vault in
// the process-wide wizard with the run's manager, vault message boxes kept
// (answered OK), no waits between vault retries, and the progress dialog
// replaced by a direct call of the worker body.
#include <string>
#include <vector>
#include "RunFixture.h"
#include "VaultTestSupport.h"
#include "vault/VaultHelper.h"

class RunVaultTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        VaultHelper::mvSetSleepHook([](DWORD) {});
        VaultHelper::mvSetMessageBoxHook([this](HWND, const std::wstring& text, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        gvSetProgressRunner([this](const ProgressRunRequest& request) {
            titles.push_back(request.title);
            ProgressReporter reporter(nullptr, &cancel);
            std::optional<bool> result = request.body(&reporter, nullptr);
            return ProgressRunResult{result ? IDOK : IDCANCEL, result.value_or(false)};
        });
        vault = mpoLogin();
        ASSERT_TRUE(vault);
        wizard.m_vault = vault;
        auto owned = std::make_unique<RunManager>();
        manager = owned.get();
        wizard.m_manager = std::move(owned);
        manager->m_recordsOwned = true;
        gvSetWizard(&wizard);
    }

    void TearDown() override
    {
        gvSetWizard(nullptr);
        wizard.m_manager.reset();
        manager = nullptr;
        wizard.m_database = nullptr;
        wizard.m_vault = nullptr;
        vault = nullptr;
        gvSetProgressRunner(nullptr);
        VaultHelper::mvSetSleepHook(nullptr);
        VaultHelper::mvSetMessageBoxHook(nullptr);
        VaultTest::TearDown();
    }

    UpgradeWizardState wizard;
    RunManager* manager = nullptr;
    ComPtr<IKvdVault> vault;
    std::vector<std::wstring> titles;  // of the progress dialogs run
    std::vector<std::wstring> boxes;   // texts of the message boxes shown
    CEvent cancel{true, false};
};
