/*
 * Gives a COM class its IUnknown and IDispatch methods, so that a derived class writes only the
 * methods of its own interface I. Late-bound calls arrive at Invoke, and the type information
 * obtained in the constructor leads them back to the virtual methods of I. Exceptions become
 * HRESULTs inside the methods, since they must not cross a COM boundary. Two helpers declared at
 * the end pack lists into VARIANT arrays.
 */
#pragma once
// Reference counting and IDispatch through the type library for the stand-in's
// automation objects. Every live object counts towards the server's lifetime.
#include <windows.h>
#include <oleauto.h>
#include <atomic>
#include <ComBoundary.h>
#include <ComPtr.h>
#include "StandIn.h"

template <class I>
class CDispatchObject : public I {
public:
    CDispatchObject() { gvObjectCreated(); m_typeInfo.Attach(gpoTypeInfo(__uuidof(I))); }
    virtual ~CDispatchObject() { gvObjectDestroyed(); }
    CDispatchObject(const CDispatchObject&) = delete;
    CDispatchObject& operator=(const CDispatchObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(I))
            *ppv = static_cast<I*>(this);
        else
            *ppv = mpvQueryOther(riid);
        if (!*ppv) return E_NOINTERFACE;
        // The void pointer is read back as IUnknown, so an override of mpvQueryOther must return a
        // pointer already cast to a COM interface, not to the class.
        static_cast<IUnknown*>(*ppv)->AddRef();
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG n = --m_refs;
        // The count is returned from the local n because m_refs no longer exists after the delete.
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    try {
        if (!count) return E_POINTER;
        *count = m_typeInfo ? 1 : 0;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    try {
        if (!info) return E_POINTER;
        *info = nullptr;
        // There is at most one type description, so 0 is the only valid index.
        if (index != 0 || !m_typeInfo) return DISP_E_BADINDEX;
        *info = m_typeInfo.CopyOut();
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    try {
        return m_typeInfo ? ::DispGetIDsOfNames(m_typeInfo.Get(), names, count, ids) : E_NOTIMPL;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override
    try {
        return m_typeInfo ? ::DispInvoke(static_cast<I*>(this), m_typeInfo.Get(), id, flags, params, result, excep, argErr)
                          : E_NOTIMPL;
    } catch (...) {
        return ghResultFromCaughtException();
    }

protected:
    // Further interfaces of the object; null when not offered (no reference added).
    virtual void* mpvQueryOther(REFIID) { return nullptr; }

private:
    // Starts at one: the creator owns that first reference and hands it on or releases it, without
    // a further AddRef.
    std::atomic<ULONG> m_refs{1};
    ComPtr<ITypeInfo> m_typeInfo;
};

// A VARIANT holding a one-dimensional array of BSTR.
HRESULT ghMakeStringArray(const std::vector<std::wstring>& items, VARIANT* out);
HRESULT ghMakeLongArray(const std::vector<long>& items, VARIANT* out);
