#pragma once
// The COM frame of the vault client's objects: reference counting, the
// free-threaded marshaller, error information, records in SAFEARRAYs and the
// wrapper through which every call runs (exceptions become HRESULTs).
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "KvdDatabase.h"
#include "KvdStore.h"

extern std::atomic<long> g_kvdObjects;
extern HMODULE g_kvdModule;

// An exclusive lock of an object: a slim reader/writer lock, which needs no
// allocation and no kernel object unless it is contended.
class KvdLock {
public:
    void lock() noexcept { AcquireSRWLockExclusive(&m_lock); }
    void unlock() noexcept { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
};

// Sets the thread's error information and returns hr.
HRESULT ghKvdFail(HRESULT hr, const std::wstring& text);

template <typename Fn>
HRESULT ghKvdGuard(Fn&& fn) noexcept
{
    try {
        return fn();
    } catch (const ComError& e) {
        return ghKvdFail(e.GetErrorCode(), e.GetLabel());
    } catch (const KvdDbError& e) {
        return ghKvdFail(KVD_E_DATABASE, gsKvdErrorText(KVD_E_DATABASE) + L" " + e.Text());
    } catch (const std::bad_alloc&) {
        return ghKvdFail(E_OUTOFMEMORY, L"Out of memory.");
    } catch (...) {
        return ghKvdFail(E_UNEXPECTED, L"Unexpected failure in the vault client.");
    }
}

// The fault a test injected for (document, name), journalled and reported as
// the call's error; S_OK when there is none. Raises KvdDbError.
inline HRESULT ghKvdInjectedFault(KvdStore& store, const wchar_t* name, int64_t doc = 0, int64_t folder = 0,
                                  int64_t version = 0)
{
    const HRESULT fault = store.mhConsumeFault(doc, name);
    if (!FAILED(fault))
        return S_OK;
    store.mvJournal(name, doc, folder, version, fault, L"injected");
    return ghKvdFail(fault, gsKvdErrorText(fault));
}

// A journalled operation: an injected fault for (document, name) fails it
// first; the outcome goes to the vault's journal.
template <typename Fn>
HRESULT ghKvdOperation(KvdStore& store, const wchar_t* name, int64_t doc, int64_t folder, int64_t version, Fn&& fn) noexcept
{
    return ghKvdGuard([&]() -> HRESULT {
        if (const HRESULT fault = ghKvdInjectedFault(store, name, doc, folder, version); FAILED(fault))
            return fault;
        try {
            fn();
        } catch (const ComError& e) {
            store.mvJournal(name, doc, folder, version, e.GetErrorCode(), e.GetLabel());
            throw;
        } catch (const KvdDbError& e) {
            store.mvJournal(name, doc, folder, version, KVD_E_DATABASE, e.Text());
            throw;
        }
        store.mvJournal(name, doc, folder, version, S_OK);
        return S_OK;
    });
}

// Private access from one of our objects to the vault state behind another.
// {6A05BA95-7854-41FA-96DF-92E9CE181A24}
extern const IID IID_IKvdStoreAccess;
struct IKvdStoreAccess : public IUnknown {
    virtual std::shared_ptr<KvdStore> GetStore() = 0;
};
__CRT_UUID_DECL(IKvdStoreAccess, 0x6a05ba95, 0x7854, 0x41fa, 0x96, 0xdf, 0x92, 0xe9, 0xce, 0x18, 0x1a, 0x24)
// The store of a vault object of ours; throws ComError otherwise.
std::shared_ptr<KvdStore> gpoStoreOf(IUnknown* vault);

template <typename First, typename... Rest>
class KvdObject : public First, public Rest..., public ISupportErrorInfo {
public:
    KvdObject() { ++g_kvdObjects; }
    virtual ~KvdObject()
    {
        if (m_ftm)
            m_ftm->Release();
        --g_kvdObjects;
    }
    KvdObject(const KvdObject&) = delete;
    KvdObject& operator=(const KvdObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown)
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        else if (riid == IID_ISupportErrorInfo)
            *ppv = static_cast<ISupportErrorInfo*>(this);
        else if (riid == IID_IMarshal) {
            IUnknown* ftm = Ftm();
            return ftm ? ftm->QueryInterface(riid, ppv) : E_NOINTERFACE;
        } else if (!Match<First, Rest...>(riid, ppv))
            *ppv = QueryMore(riid);
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

protected:
    virtual void* QueryMore(REFIID) { return nullptr; }

private:
    template <typename I, typename... More>
    bool Match(REFIID riid, void** ppv)
    {
        if (riid == __uuidof(I)) {
            *ppv = static_cast<I*>(this);
            return true;
        }
        if constexpr (sizeof...(More) > 0)
            return Match<More...>(riid, ppv);
        else
            return false;
    }
    IUnknown* Ftm()
    {
        std::call_once(m_ftmOnce, [this] {
            CoCreateFreeThreadedMarshaler(static_cast<IUnknown*>(static_cast<First*>(this)), &m_ftm);
        });
        return m_ftm;
    }

    std::atomic<ULONG> m_refs{1};
    std::once_flag m_ftmOnce;
    IUnknown* m_ftm = nullptr;
};

// Creates an object with one reference held by the result.
template <typename T, typename... Args>
ComPtr<T> gpoKvdNew(Args&&... args)
{
    ComPtr<T> p;
    p.Attach(new T(std::forward<Args>(args)...));
    return p;
}

// Hands an object out through an [out] interface pointer.
template <typename I, typename T>
HRESULT ghKvdOut(T* object, I** out)
{
    *out = static_cast<I*>(object);
    (*out)->AddRef();
    return S_OK;
}
template <typename I, typename T>
HRESULT ghKvdOut(const ComPtr<T>& object, I** out)
{
    return ghKvdOut<I>(object.Get(), out);
}

HRESULT ghKvdOutText(const std::wstring& text, BSTR* out);

// Record types of the type library.
IRecordInfo* gpoKvdRecordInfo(REFGUID guid);  // not AddRef'ed; kept for the process
// A SAFEARRAY of records; the elements' BSTRs pass to the array.
template <typename T>
SAFEARRAY* gpsaKvdRecords(REFGUID guid, std::vector<T>& items)
{
    SAFEARRAY* psa = SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(items.size()), gpoKvdRecordInfo(guid));
    if (!psa)
        throw ComError(E_OUTOFMEMORY, L"Cannot create the result array.");
    if (!items.empty()) {
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(psa, &data);
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            throw ComError(hr, L"Cannot fill the result array.");
        }
        memcpy(data, items.data(), sizeof(T) * items.size());
        SafeArrayUnaccessData(psa);
        items.clear();  // the array owns the texts now
    }
    return psa;
}
// Copies the records of an input array (records without texts).
template <typename T>
std::vector<T> gvKvdReadRecords(SAFEARRAY* psa)
{
    std::vector<T> out;
    if (!psa)
        return out;
    if (SafeArrayGetDim(psa) != 1 || psa->cbElements != sizeof(T))
        throw ComError(E_INVALIDARG, L"The array does not hold records of the expected type.");
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(psa, 1, &lo);
    SafeArrayGetUBound(psa, 1, &hi);
    if (hi < lo)
        return out;
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(psa, &data);
    if (FAILED(hr))
        throw ComError(hr, L"Cannot read the array.");
    const T* p = static_cast<const T*>(data);
    out.assign(p, p + (hi - lo + 1));
    SafeArrayUnaccessData(psa);
    return out;
}

BSTR gbsKvdAlloc(const std::wstring& s);

// Class objects of the two creatable classes.
HRESULT ghKvdCreateVault(REFIID riid, void** ppv);
HRESULT ghKvdCreateRevisionMgr(REFIID riid, void** ppv);
