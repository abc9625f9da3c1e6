// The manager's own batching members over the wizard's vault object (a small
// fake of its COM interface), the tool's registry key and real message boxes
// replaced by the batching's hook.
#include "BatchingFixture.h"
#include "KorvidVault.h"
#include "StubVault.h"
#include "batching/BatchingText.h"
#include "state/WizardState.h"

namespace {

class BatchingMembersTest : public BatchingTest {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        m_vault.m_root = temp;
        // The wizard ends up with a reference to a plain member of this fixture, not to a heap
        // object, so TearDown clears it before the fixture's members go away.
        m_wizard.m_vault = ComRef<IKvdVault>(&m_vault);
        gvSetWizard(&m_wizard);
        // The lambda captures this, so it must be taken out again in TearDown; a later message
        // would otherwise write into a destroyed fixture. Returning IDOK answers the message
        // without a box on screen.
        gvSetBatchingMessageHook([this](const std::wstring& text, UINT type) {
            m_messages.push_back(text);
            m_types.push_back(type);
            return IDOK;
        });
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\TRVT", L"Disable Concatenation");
        // Assembly 1 uses part 2, and drawing 3 stands alone. References go first, which gives 2.1
        // before 1.1.
        Add(1, 1, 'a');
        Add(2, 1);
        Ref(1, 1, 2, 1);
        Add(3, 1, 'd');
        manager.m_workInstructionFileCount = 1;
    }
    void TearDown() override
    {
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\TRVT", L"Disable Concatenation");
        gvSetBatchingMessageHook(nullptr);
        gvSetWizard(nullptr);
        m_wizard.m_vault = nullptr;
    }

    StubVault m_vault;
    UpgradeWizardState m_wizard;
    std::vector<std::wstring> m_messages;
    std::vector<UINT> m_types;
};

TEST_F(BatchingMembersTest, BatchesOverTheWizardsVault)
{
    ASSERT_TRUE(manager.mbCalcBatches());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Describe(manager.m_internalBatches), "2.1,1.1,3.1");
    EXPECT_GT(manager.m_freeDiskBytes, 0u);
}

TEST_F(BatchingMembersTest, FreeSpaceFailuresAreShownAndStopTheBatching)
{
    m_vault.m_root = L"Q:\\no such drive";
    EXPECT_FALSE(manager.mbCalcBatches());
    ASSERT_EQ(m_messages.size(), 1u);
    // rfind with position 0 is a starts-with test; the error number after the prefix is left open.
    EXPECT_EQ(m_messages[0].rfind(L"GetDiskFreeSpaceEx() failed. GetLastError() returned ", 0), 0u) << m_messages[0];
    EXPECT_EQ(m_types[0], static_cast<UINT>(MB_OK | MB_ICONSTOP));

    // The root is still the bad one, yet the single message expected now is the vault's own, so a
    // vault failure is reported in place of a disk error.
    m_messages.clear();
    m_vault.m_error = E_FAIL;
    EXPECT_FALSE(manager.mbReadFreeDiskSpace());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], L"The vault is not reachable.");
}

TEST_F(BatchingMembersTest, ConcatenationSwitchIsTheToolsMachineValue)
{
    EXPECT_FALSE(manager.mbIsConcatenationDisabled());
    // A missing value, 0 and 2 all leave concatenation on; only 1 turns it off.
    for (DWORD value : {0u, 1u, 2u}) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\TRVT", L"Disable Concatenation", REG_DWORD,
                                    &value, sizeof(value)),
                  ERROR_SUCCESS);
        EXPECT_EQ(manager.mbIsConcatenationDisabled(), value == 1) << value;
    }
}

TEST_F(BatchingMembersTest, AgentPreparationUsesTheCurrentWorkInstructionFile)
{
    // The dictionary name is TV_ plus the 6512A3F0 part of this file name.
    m_wizard.m_workInstructionPath = L"C:\\wi\\Upgrade 6512A3F0 Batch 1.wrkins";
    manager.m_lots = {{{Entry(2, 1), Entry(1, 1)}}};
    ASSERT_TRUE(manager.mbPrepareAgentBatches());
    EXPECT_EQ(manager.m_sharedFileDictionary, L"TV_6512A3F0");
    EXPECT_EQ(Describe(manager.m_internalBatches), "2.1,1.1");
}

}  // namespace
