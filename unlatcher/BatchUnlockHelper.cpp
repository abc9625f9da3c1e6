/*
 * Queues file ids and processes them in one Commit, as a COM object with its own inner reference
 * count. Create hands out the first interface; the caller sets vault and comment, queues ids with
 * UnlockFile and UndoLockFile, calls Commit and then reads the outcome per id from m_mResults
 * through GetFileResult. The methods that store or process data turn exceptions into HRESULTs,
 * since none may cross the COM boundary.
 */
#include "BatchUnlockHelper.h"
#include <new>
#include "ComBoundary.h"
#include "VaultConnection.h"
#include "comserver/ServerModule.h"

HRESULT CBatchUnlockHelper::Create(IUnknown* outer, REFIID riid, void** ppv) noexcept
{
    auto* object = new (std::nothrow) CBatchUnlockHelper(outer);
    if (!object)
        return E_OUTOFMEMORY;
    // Hand out through the inner unknown so a failed query destroys the object.
    object->m_inner.AddRef();
    // When not aggregated, the count goes 1, 2, 1 if the query succeeds and 1, 0 if it fails,
    // where the last Release deletes the object.
    HRESULT hr = object->m_inner.QueryInterface(riid, ppv);
    object->m_inner.Release();
    return hr;
}

CBatchUnlockHelper::CBatchUnlockHelper(IUnknown* outer) noexcept
    : m_controlling(outer ? outer : static_cast<IUnknown*>(&m_inner))
{
    CComServerModule::Instance().Lock();
}

CBatchUnlockHelper::~CBatchUnlockHelper() { CComServerModule::Instance().Unlock(); }

STDMETHODIMP CBatchUnlockHelper::Inner::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
    } else if (riid == IID_IDispatch || riid == IID_IBatchUnlockHelper) {
        *ppv = static_cast<IBatchUnlockHelper*>(m_owner);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Counts through the returned pointer: the inner unknown counts for itself, the dispatch
    // interface for the controlling unknown.
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CBatchUnlockHelper::Inner::Release()
{
    // The count is copied first because m_refs lies inside the object that delete destroys.
    ULONG n = --m_refs;
    if (n == 0)
        delete m_owner;
    return n;
}

STDMETHODIMP CBatchUnlockHelper::put_Vault(BSTR newVal)
try {
    m_sVault.assign(newVal ? newVal : L"", newVal ? ::SysStringLen(newVal) : 0);
    return S_OK;
} catch (...) {
    return ghResultFromCaughtException();
}

STDMETHODIMP CBatchUnlockHelper::put_Comment(BSTR newVal)
try {
    m_sComment.assign(newVal ? newVal : L"", newVal ? ::SysStringLen(newVal) : 0);
    return S_OK;
} catch (...) {
    return ghResultFromCaughtException();
}

STDMETHODIMP CBatchUnlockHelper::UnlockFile(long lFileId)
try {
    m_vCheckInIds.push_back(lFileId);
    return S_OK;
} catch (...) {
    return ghResultFromCaughtException();
}

STDMETHODIMP CBatchUnlockHelper::UndoLockFile(long lFileId)
try {
    m_vUndoIds.push_back(lFileId);
    return S_OK;
} catch (...) {
    return ghResultFromCaughtException();
}

STDMETHODIMP CBatchUnlockHelper::Commit()
try {
    VaultConnection vault;
    // A failed login leaves both queues in place, so Commit can be called again.
    if (!vault.mbLogin(m_sVault))
        return vault.GetLastHr();
    // Undo first, so an id queued both ways ends with its check-in's result.
    for (long id : m_vUndoIds) {
        FileResult r;
        r.bNoVersion = true;
        if (!vault.mbUndoLock(id))
            r.hrUndo = vault.GetLastHr();
        m_mResults[id] = r;
    }
    for (long id : m_vCheckInIds) {
        FileResult r;
        long version = 0;
        if (vault.mbCheckIn(id, m_sComment, version)) {
            r.lVersion = version;
        } else {
            // Read before the undo, which overwrites the vault's last error if it fails as well.
            r.hrUnlock = vault.GetLastHr();
            if (!vault.mbUndoLock(id))
                r.hrUndo = vault.GetLastHr();
        }
        m_mResults[id] = r;
    }
    m_vUndoIds.clear();
    m_vCheckInIds.clear();
    return S_OK;
} catch (...) {
    return ghResultFromCaughtException();
}

STDMETHODIMP CBatchUnlockHelper::GetFileResult(long lFileId, long* plUnlockResult, long* plUndoLockResult,
                                               long* plVersion)
{
    // For a check-in that failed with E_ABORT and was then undone, the caller gets E_ABORT, 0 and
    // version 0.
    if (!plUnlockResult || !plUndoLockResult || !plVersion)
        return E_POINTER;
    auto it = m_mResults.find(lFileId);
    if (it == m_mResults.end()) {
        // Never handled: S_FALSE twice, the version left as the caller set it.
        *plUnlockResult = S_FALSE;
        *plUndoLockResult = S_FALSE;
        return S_OK;
    }
    *plUnlockResult = it->second.hrUnlock;
    *plUndoLockResult = it->second.hrUndo;
    *plVersion = it->second.bNoVersion ? 0 : it->second.lVersion;
    return S_OK;
}
