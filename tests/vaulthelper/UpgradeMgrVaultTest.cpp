/*
 * Checks the upgrade manager's vault functions against the in-memory FakeVault: the placeholder in
 * the log folder, the vault and user names, and the reopening of the database connection. The
 * manager finds its vault and database through the wizard state that the fixture registers
 * globally, so tests steer it by changing m_wizard or the fake's fields. The reopening test also
 * uses the current user's registry and an SQLite file in a temporary folder. A separate test
 * covers the choice of an error's description.
 */
#include <gtest/gtest.h>
#include "../database/TempVaultDb.h"
#include "FakeVault.h"
#include "VaultDbSettings.h"
#include "NoCadUpgradeMgr.h"
#include "state/WizardState.h"
#include "vault/VaultDatabase.h"
#include "vault/VaultHelper.h"

namespace {

// Answers both CAD questions with false, so the manager can be used without starting a CAD
// application.
class VaultOnlyManager : public NoCadUpgradeMgr {
public:
    VaultOnlyManager() : NoCadUpgradeMgr(2026) {}
    bool mbStartCadApp(const wchar_t*, bool, bool) override { return false; }
    bool mbIsTargetVersionInstalled() override { return false; }
};

// Registers a wizard state with a fake vault for each test and collects message box texts instead
// of showing them.
class ManagerVault : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Attach takes over the reference that comes with the new object rather than adding one.
        m_vault.Attach(new FakeVault);
        m_wizard.m_vault = ComRef<IKvdVault>(static_cast<IKvdVault*>(m_vault.Get()));
        gvSetWizard(&m_wizard);
        VaultHelper::mvSetMessageBoxHook([this](HWND, const std::wstring& text, UINT) {
            m_boxes.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // Both the registered wizard and the hook point into this fixture, so they must be gone
        // before it is destroyed.
        gvSetWizard(nullptr);
        VaultHelper::mvSetMessageBoxHook(nullptr);
    }

    ComPtr<FakeVault> m_vault;
    UpgradeWizardState m_wizard;
    VaultOnlyManager m_manager;
    std::vector<std::wstring> m_boxes;
};

}  // namespace

TEST_F(ManagerVault, LogFolderWithTheVaultPlaceholder)
{
    m_vault->rootPath = L"C:\\Vaults\\Demo";
    // The root occurs twice here; only the leading one may turn into the placeholder.
    m_manager.mvSetLogFolder(L"C:\\Vaults\\Demo\\Logs\\C:\\Vaults\\Demo");
    EXPECT_EQ(L"[VAULT_PATH]\\Logs\\C:\\Vaults\\Demo", m_manager.msGetLogFolderWithPlaceholder(true));
    EXPECT_EQ(L"C:\\Vaults\\Demo\\Logs\\C:\\Vaults\\Demo", m_manager.msGetLogFolderWithPlaceholder(false));
    m_manager.mvSetLogFolder(L"D:\\Logs");
    EXPECT_EQ(L"D:\\Logs", m_manager.msGetLogFolderWithPlaceholder(true));
    // A sibling folder of the root is not below it.
    m_manager.mvSetLogFolder(L"C:\\Vaults\\Demo2\\Logs");
    EXPECT_EQ(L"C:\\Vaults\\Demo2\\Logs", m_manager.msGetLogFolderWithPlaceholder(true));
    m_manager.mvSetLogFolder(L"D:\\Logs");
    // Without a root path nothing is replaced.
    m_vault->rootPath.clear();
    EXPECT_EQ(L"D:\\Logs", m_manager.msGetLogFolderWithPlaceholder(true));
    // With no vault at all, the folder comes back unchanged and the vault name is empty.
    m_wizard.m_vault = nullptr;
    EXPECT_EQ(L"D:\\Logs", m_manager.msGetLogFolderWithPlaceholder(true));
    EXPECT_EQ(L"", m_manager.msGetVaultName());
}

TEST_F(ManagerVault, VaultNameAndLoggedInUser)
{
    EXPECT_EQ(L"Fake", m_manager.msGetVaultName());
    IKvdVault* vault = m_vault.Get();
    EXPECT_EQ(L"", m_manager.msGetLoggedInUserName(vault));  // the vault names no user
    // The stub has a login name and a full name that differ, which shows that the login name is
    // returned.
    m_vault->users = {gpoOwnFake<IKvdUser>(new StubUser(1, L"anna", L"Anna Berg"))};
    EXPECT_EQ(L"anna", m_manager.msGetLoggedInUserName(vault));
    EXPECT_EQ(L"", m_manager.msGetLoggedInUserName(nullptr));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ManagerVault, ReopenReplacesTheWizardsConnection)
{
    TempFolder dir;
    // The process id keeps test runs at the same time from sharing a registry key.
    m_vault->vaultName = L"TrvReopen" + std::to_wstring(GetCurrentProcessId());
    std::wstring key = std::wstring(gszVaultViewsKey) + L"\\" + m_vault->vaultName;
    std::wstring cs = gsSqliteConnection(dir.Path() + L"\\v.db");
    // The size is in bytes and includes the terminating null: a string of 10 characters needs 22.
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), gszDatabaseConnectionValue, REG_SZ, cs.c_str(),
                    static_cast<DWORD>((cs.size() + 1) * sizeof(wchar_t)));

    // This second reference keeps the old connection object alive after the wizard lets go of it,
    // so that it can still be asked below whether it was closed.
    RefPtr<Db> old = new Db(cs.c_str(), false);
    ASSERT_EQ(S_OK, old->mhOpen(7, L"", nullptr, nullptr, false));
    m_wizard.m_database = old;
    m_manager.mvReopenDatabase();
    EXPECT_FALSE(old->mbIsOpen(nullptr));
    ASSERT_TRUE(m_wizard.m_database);
    EXPECT_FALSE(m_wizard.m_database == old);
    EXPECT_TRUE(m_wizard.m_database->mbIsOpen(nullptr));

    // A vault view without a database: the wizard holds no connection.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    m_manager.mvReopenDatabase();
    EXPECT_FALSE(m_wizard.m_database);
    m_wizard.m_database = nullptr;
}

// Only a description given when the error was raised is returned. The text passed to the ComError
// constructor is not one, so the fallback is used, or an empty string if there is none.
TEST(ComErrorDescription, DescribedOrDefault)
{
    try {
        gvThrowComError(E_ACCESSDENIED, L"no access to the vault");
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(E_ACCESSDENIED, e.GetErrorCode());
        EXPECT_EQ(L"no access to the vault", gsGetComErrorDescription(e, L"fallback"));
    }
    EXPECT_EQ(L"fallback", gsGetComErrorDescription(ComError(E_FAIL, L"Call()"), L"fallback"));
    EXPECT_EQ(L"", gsGetComErrorDescription(ComError(E_FAIL, L"Call()")));
}
