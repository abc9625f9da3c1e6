// The manager's own batching members over the wizard's vault object (a small
// fake of its COM interface), the tool's registry key and real message boxes
// replaced by the batching's hook.
#include "BatchingFixture.h"
#include "KorvidVault.h"
#include "batching/BatchingText.h"
#include "state/WizardState.h"

namespace {

class RootOnlyVault : public IKvdVault {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IKvdVault) {
            *out = static_cast<IKvdVault*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE LoginEx(BSTR, BSTR, LONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckVersion(long, long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetApiVersion(long*, long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RootFolderPath(BSTR* path) override
    {
        if (FAILED(m_error))
            return m_error;
        *path = ::SysAllocString(m_root.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RootFolderID(long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetErrorString(long, BSTR* text) override
    {
        *text = ::SysAllocString(L"The vault is not reachable.");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVaultViews(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObject(long, long, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjects(SAFEARRAY**, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFolderFromPath(BSTR, IKvdFolder5**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateSearch(IKvdSearch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDictionary(BSTR, VARIANT_BOOL, IKvdDictionary**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsLoggedIn(VARIANT_BOOL*) override { return E_NOTIMPL; }

    ULONG m_refs = 1;
    HRESULT m_error = S_OK;
    std::wstring m_root;
};

class BatchingMembersTest : public BatchingTest {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        m_vault.m_root = temp;
        m_wizard.m_vault = ComRef<IKvdVault>(&m_vault);
        gvSetWizard(&m_wizard);
        gvSetBatchingMessageHook([this](const std::wstring& text, UINT type) {
            m_messages.push_back(text);
            m_types.push_back(type);
            return IDOK;
        });
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\TRVT", L"Disable Concatenation");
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

    RootOnlyVault m_vault;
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
    EXPECT_EQ(m_messages[0].rfind(L"GetDiskFreeSpaceEx() failed. GetLastError() returned ", 0), 0u) << m_messages[0];
    EXPECT_EQ(m_types[0], static_cast<UINT>(MB_OK | MB_ICONSTOP));

    m_messages.clear();
    m_vault.m_error = E_FAIL;
    EXPECT_FALSE(manager.mbReadFreeDiskSpace());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], L"The vault is not reachable.");
}

TEST_F(BatchingMembersTest, ConcatenationSwitchIsTheToolsMachineValue)
{
    EXPECT_FALSE(manager.mbIsConcatenationDisabled());
    for (DWORD value : {0u, 1u, 2u}) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\TRVT", L"Disable Concatenation", REG_DWORD,
                                    &value, sizeof(value)),
                  ERROR_SUCCESS);
        EXPECT_EQ(manager.mbIsConcatenationDisabled(), value == 1) << value;
    }
}

TEST_F(BatchingMembersTest, AgentPreparationUsesTheCurrentWorkInstructionFile)
{
    m_wizard.m_workInstructionPath = L"C:\\wi\\Upgrade 6512A3F0 Batch 1.wrkins";
    manager.m_lots = {{{Entry(2, 1), Entry(1, 1)}}};
    ASSERT_TRUE(manager.mbPrepareAgentBatches());
    EXPECT_EQ(manager.m_sharedFileDictionary, L"TV_6512A3F0");
    EXPECT_EQ(Describe(manager.m_internalBatches), "2.1,1.1");
}

}  // namespace
