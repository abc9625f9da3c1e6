// The save asks the wizard's vault object (through its COM interface) for the
// vault's name, its root folder and the users' ids.
#include "WifFakes.h"
#include "wif/WorkInstructionFile.h"
#include "KorvidVault.h"
#include "StubUser.h"
#include "StubVault.h"

namespace {

template <typename I, typename T>
ComRef<I> Own(T* object)
{
    ComRef<I> ref;
    ref.Attach(object);
    return ref;
}

}  // namespace

TEST_F(WifFileTest, VaultObjectGivesNameRootAndUserIds)
{
    gvSetWifVault(nullptr);  // the default: the wizard's vault object
    auto batches = MakeGoldenRun();
    auto* vault = new StubVault(L"C:\\Vaults\\Eng");
    vault->m_name = L"Engineering Vault";
    m_wizard.m_vault = Own<IKvdVault>(vault);
    m_wizard.m_users[0].user = Own<IKvdUser>(new StubUser(5));
    m_wizard.m_users[1].user = Own<IKvdUser>(new StubUser(9));
    m_wizard.m_users[2].user = Own<IKvdUser>(new StubUser(12));

    const std::wstring path = m_dir.File(L"Upgrade 6512A3F0 Batch 1.wrkins");
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave(batches));
    EXPECT_EQ(gsReadFileBytes(path), ToFileBytes(GoldenText()));

    // A vault that cannot be asked: empty name, folder unchanged.
    vault->m_error = E_FAIL;
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    const std::string saved = gsReadFileBytes(path);
    EXPECT_NE(saved.find("\r\r\nVault name=\r\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\r\nLocation of log files=C:\\Vaults\\Eng\\Logs\r\r\n"), std::string::npos);

    // A chosen user whose id cannot be read fails the save with the cause.
    vault->m_error = S_OK;
    m_wizard.m_users[2].user = Own<IKvdUser>(new StubUser(0, E_ACCESSDENIED));
    EXPECT_FALSE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_NE(m_messages.Texts()[0].find(L"Cause: "), std::wstring::npos);
    EXPECT_EQ(gsReadFileBytes(path), saved);

    m_wizard.m_vault = nullptr;
    m_wizard.m_users.clear();
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({})) << "no vault at all";
}
