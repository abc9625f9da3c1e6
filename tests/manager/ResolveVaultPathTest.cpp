/*
 * Checks that the log folder's placeholder is replaced by the vault's root path wherever it
 * occurs, and that the folder stays as it was when there is no vault or the vault call fails.
 */
#include <gtest/gtest.h>
#include "KorvidVault.h"
#include "StubVault.h"
#include "FakeManager.h"
#include "state/WizardState.h"

TEST(ResolveVaultPath, ReplacesEveryPlaceholderOrLeavesTheFolder)
{
    UpgradeWizardState wizard;
    gvSetWizard(&wizard);
    FakeManager m;
    const std::wstring folder = L"[VAULT_PATH]\\Logs\\[VAULT_PATH]";
    m.mvSetLogFolder(folder);
    EXPECT_FALSE(m.mbResolveVaultPath());  // no vault
    EXPECT_EQ(m.m_logFolder, folder);

    StubVault failing(L"D:\\Vaults\\Main", E_FAIL);
    wizard.m_vault = ComRef<IKvdVault>(&failing);
    EXPECT_FALSE(m.mbResolveVaultPath());
    EXPECT_EQ(m.m_logFolder, folder);

    StubVault vault(L"D:\\Vaults\\Main");
    wizard.m_vault = ComRef<IKvdVault>(&vault);
    EXPECT_EQ(failing.miRefs(), 1u);  // released when replaced
    EXPECT_TRUE(m.mbResolveVaultPath());
    EXPECT_EQ(m.m_logFolder, L"D:\\Vaults\\Main\\Logs\\D:\\Vaults\\Main");
    wizard.m_vault = nullptr;
    // The count is back at the test's own reference, so resolving the path kept no hold on the
    // stub, which lives on the stack.
    EXPECT_EQ(vault.miRefs(), 1u);
    gvSetWizard(nullptr);
}
