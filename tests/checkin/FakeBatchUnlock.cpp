/*
 * Implements the fake server as a COM class factory and the helper objects it makes. A helper
 * gathers unlock and undo ids until Commit files them in the log as one pass, then answers result
 * reads from the log's per-id table. Factory and helpers hold the log by shared pointer, so it
 * stays valid for helpers that outlive the registration.
 */
#include "FakeBatchUnlock.h"
#include "FakeCom.h"

namespace {

class FakeHelper final : public FakeCom<IBatchUnlockHelper> {
public:
    FakeHelper(std::shared_ptr<FakeBatchUnlockLog> log) : m_log(std::move(log))
    {
        // Creation numbers start at 1 and restart when a test sets the counter to 0.
        m_number = ++m_log->objectsCreated;
        ++m_log->objectsAlive;
    }
    ~FakeHelper() override { --m_log->objectsAlive; }

    STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP put_Vault(BSTR) override { return mbDead() ? kServerGone : S_OK; }
    STDMETHODIMP put_Comment(BSTR) override { return mbDead() ? kServerGone : S_OK; }
    STDMETHODIMP UnlockFile(long id) override
    {
        if (mbDead()) return kServerGone;
        m_pass.unlockIds.push_back(id);
        return S_OK;
    }
    STDMETHODIMP UndoLockFile(long id) override
    {
        if (mbDead()) return kServerGone;
        m_pass.undoIds.push_back(id);
        return S_OK;
    }
    STDMETHODIMP Commit() override
    {
        if (mbDead()) return kServerGone;
        m_pass.object = m_number;
        // Logged before the scripted answer is returned, so a failing Commit still counts as a
        // pass and towards the object's life.
        m_log->commits.push_back(m_pass);
        m_pass = {};
        ++m_commits;
        return m_log->hrCommit;
    }
    STDMETHODIMP GetFileResult(long id, long* unlock, long* undo, long* version) override
    {
        // With a life of 1, an object with one commit is dead, but 1 > 1 is false and its results
        // stay readable.
        if (mbDead() && m_commits > m_log->objectDiesAfterCommits) return kServerGone;
        m_log->resultReads.push_back(id);
        auto it = m_log->results.find(id);
        // The version is left unwritten here, so the caller's own initial value stands.
        if (it == m_log->results.end()) {
            *unlock = S_FALSE;
            *undo = S_FALSE;
            return S_OK;
        }
        *unlock = it->second.unlock;
        *undo = it->second.undo;
        *version = it->second.version;
        return S_OK;
    }

protected:
    void* mpvQueryOther(REFIID riid) override
    {
        return riid == IID_IDispatch ? static_cast<IBatchUnlockHelper*>(this) : nullptr;
    }

private:
    static constexpr HRESULT kServerGone = RPC_E_DISCONNECTED;
    // The results of the last commit are still read; every other call fails.
    bool mbDead() const { return m_log->objectDiesAfterCommits > 0 && m_commits >= m_log->objectDiesAfterCommits; }

    std::shared_ptr<FakeBatchUnlockLog> m_log;
    int m_commits = 0;
    int m_number = 0;
    FakeBatchUnlockLog::Pass m_pass;
};

class FakeFactory final : public FakeCom<IClassFactory> {
public:
    explicit FakeFactory(std::shared_ptr<FakeBatchUnlockLog> log) : m_log(std::move(log)) {}
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* helper = new FakeHelper(m_log);
        HRESULT hr = helper->QueryInterface(riid, ppv);
        // Drops the creator's reference; if QueryInterface refused the id, no helper stays alive.
        helper->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::shared_ptr<FakeBatchUnlockLog> m_log;
};

}  // namespace

// REGCLS_MULTIPLEUSE lets one registration serve every object a test's passes create.
FakeBatchUnlockServer::FakeBatchUnlockServer() : m_log(std::make_shared<FakeBatchUnlockLog>())
{
    auto* factory = new FakeFactory(m_log);
    ::CoRegisterClassObject(CLSID_BatchUnlockHelper, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    // COM holds its own reference to the factory until the class is revoked.
    factory->Release();
}

// Ends the creation of new objects; helpers already handed out keep working.
FakeBatchUnlockServer::~FakeBatchUnlockServer() { ::CoRevokeClassObject(m_cookie); }
