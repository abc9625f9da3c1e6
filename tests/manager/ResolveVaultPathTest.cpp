#include <gtest/gtest.h>
#include "KorvidVault.h"
#include "FakeManager.h"
#include "state/WizardState.h"

namespace {

// A vault object that only knows its root folder path.
class RootOnlyVault : public IKvdVault {
public:
    explicit RootOnlyVault(HRESULT hr) : m_hr(hr) {}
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
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
    HRESULT STDMETHODCALLTYPE LoginEx(BSTR, BSTR, LONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckVersion(long, long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetApiVersion(long*, long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RootFolderPath(BSTR* path) override
    {
        if (FAILED(m_hr))
            return m_hr;
        *path = ::SysAllocString(L"D:\\Vaults\\Main");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RootFolderID(long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetErrorString(long, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVaultViews(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObject(long, long, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjects(SAFEARRAY**, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFolderFromPath(BSTR, IKvdFolder5**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateSearch(IKvdSearch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDictionary(BSTR, VARIANT_BOOL, IKvdDictionary**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsLoggedIn(VARIANT_BOOL*) override { return E_NOTIMPL; }

    ULONG m_refs = 1;

private:
    HRESULT m_hr;
};

}  // namespace

TEST(ResolveVaultPath, ReplacesEveryPlaceholderOrLeavesTheFolder)
{
    UpgradeWizardState wizard;
    gvSetWizard(&wizard);
    FakeManager m;
    const std::wstring folder = L"[VAULT_PATH]\\Logs\\[VAULT_PATH]";
    m.mvSetLogFolder(folder);
    EXPECT_FALSE(m.mbResolveVaultPath());  // no vault
    EXPECT_EQ(m.m_logFolder, folder);

    RootOnlyVault failing(E_FAIL);
    wizard.m_vault = ComRef<IKvdVault>(&failing);
    EXPECT_FALSE(m.mbResolveVaultPath());
    EXPECT_EQ(m.m_logFolder, folder);

    RootOnlyVault vault(S_OK);
    wizard.m_vault = ComRef<IKvdVault>(&vault);
    EXPECT_EQ(failing.m_refs, 1u);  // released when replaced
    EXPECT_TRUE(m.mbResolveVaultPath());
    EXPECT_EQ(m.m_logFolder, L"D:\\Vaults\\Main\\Logs\\D:\\Vaults\\Main");
    wizard.m_vault = nullptr;
    EXPECT_EQ(vault.m_refs, 1u);
    gvSetWizard(nullptr);
}
