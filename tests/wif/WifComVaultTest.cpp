// The save asks the wizard's vault object (through its COM interface) for the
// vault's name, its root folder and the users' ids.
#include "WifFakes.h"
#include "wif/WorkInstructionFile.h"
#include "KorvidVault.h"

namespace {

// Reference counting and QueryInterface of the small fakes below.
template <typename I>
class FakeCom : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == __uuidof(I)) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    virtual ~FakeCom() = default;

private:
    ULONG m_refs = 1;
};

class FakeVaultObject : public FakeCom<IKvdVault> {
public:
    HRESULT m_error = S_OK;
    std::wstring m_name = L"Engineering Vault";
    std::wstring m_root = L"C:\\Vaults\\Eng";

    HRESULT STDMETHODCALLTYPE LoginEx(BSTR, BSTR, LONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckVersion(long, long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetApiVersion(long*, long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return Answer(m_name, name); }
    HRESULT STDMETHODCALLTYPE get_RootFolderPath(BSTR* path) override { return Answer(m_root, path); }
    HRESULT STDMETHODCALLTYPE get_RootFolderID(long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetErrorString(long, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVaultViews(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObject(long, long, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjects(SAFEARRAY**, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFolderFromPath(BSTR, IKvdFolder5**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateSearch(IKvdSearch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDictionary(BSTR, VARIANT_BOOL, IKvdDictionary**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsLoggedIn(VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    HRESULT Answer(const std::wstring& text, BSTR* out)
    {
        if (FAILED(m_error))
            return m_error;
        *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }
};

class FakeUser : public FakeCom<IKvdUser> {
public:
    explicit FakeUser(long id, HRESULT error = S_OK) : m_id(id), m_error(error) {}
    HRESULT STDMETHODCALLTYPE get_ID(long* id) override
    {
        if (FAILED(m_error))
            return m_error;
        *id = m_id;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FullName(BSTR*) override { return E_NOTIMPL; }

private:
    long m_id;
    HRESULT m_error;
};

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
    auto* vault = new FakeVaultObject();
    m_wizard.m_vault = Own<IKvdVault>(vault);
    m_wizard.m_users[0].user = Own<IKvdUser>(new FakeUser(5));
    m_wizard.m_users[1].user = Own<IKvdUser>(new FakeUser(9));
    m_wizard.m_users[2].user = Own<IKvdUser>(new FakeUser(12));

    const std::wstring path = m_dir.File(L"Upgrade 6512A3F0 Batch 1.wrkins");
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave(batches));
    EXPECT_EQ(ReadBytes(path), ToFileBytes(GoldenText()));

    // A vault that cannot be asked: empty name, folder unchanged.
    vault->m_error = E_FAIL;
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    const std::string saved = ReadBytes(path);
    EXPECT_NE(saved.find("\r\r\nVault name=\r\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\r\nLocation of log files=C:\\Vaults\\Eng\\Logs\r\r\n"), std::string::npos);

    // A chosen user whose id cannot be read fails the save with the cause.
    vault->m_error = S_OK;
    m_wizard.m_users[2].user = Own<IKvdUser>(new FakeUser(0, E_ACCESSDENIED));
    EXPECT_FALSE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_NE(m_messages.Texts()[0].find(L"Cause: "), std::wstring::npos);
    EXPECT_EQ(ReadBytes(path), saved);

    m_wizard.m_vault = nullptr;
    m_wizard.m_users.clear();
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({})) << "no vault at all";
}
