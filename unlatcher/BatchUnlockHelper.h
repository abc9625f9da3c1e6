#pragma once
// CBatchUnlockHelper, the class behind BatchUnlockHelper: collects the ids of
// files to check in and of files whose check-out to undo, and on Commit logs
// into the vault and handles each id through the vault's batch unlock,
// keeping one result per id for GetFileResult. Lives in the server's one
// single-threaded apartment; holds a module lock for its lifetime; may be
// aggregated.
#include <map>
#include <string>
#include <vector>
#include "Unlatcher.h"
#include "comserver/TypeLib.h"

struct FileResult {
    HRESULT hrUnlock = S_OK;  // 0 when the check-in succeeded or was not asked
    HRESULT hrUndo = S_OK;    // 0 when the undo succeeded or was not needed
    long lVersion = 0;        // the current version after a successful check-in
    bool bNoVersion = false;  // handled as undo only
};

class CBatchUnlockHelper final : public CDualDispatch<IBatchUnlockHelper> {
public:
    // The class factory's creator.
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) noexcept;

    // IUnknown: delegates to the controlling unknown (the outer object when aggregated).
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_controlling->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_controlling->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_controlling->Release(); }

    // IBatchUnlockHelper
    STDMETHODIMP put_Vault(BSTR newVal) override;
    STDMETHODIMP put_Comment(BSTR newVal) override;
    STDMETHODIMP UnlockFile(long lFileId) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP GetFileResult(long lFileId, long* plUnlockResult, long* plUndoLockResult, long* plVersion) override;
    STDMETHODIMP UndoLockFile(long lFileId) override;

private:
    // The object's own, non-delegating IUnknown.
    class Inner final : public IUnknown {
    public:
        explicit Inner(CBatchUnlockHelper* owner) noexcept : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CBatchUnlockHelper* m_owner;
        ULONG m_refs = 0;  // one apartment: calls never overlap
    };

    explicit CBatchUnlockHelper(IUnknown* outer) noexcept;
    ~CBatchUnlockHelper();

    Inner m_inner{this};
    IUnknown* m_controlling;
    std::wstring m_sVault;
    std::wstring m_sComment;
    std::vector<long> m_vCheckInIds;
    std::vector<long> m_vUndoIds;
    std::map<long, FileResult> m_mResults;
};
