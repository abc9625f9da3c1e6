#include "ClassFactory.h"
#include "ComBoundary.h"
#include "ServerModule.h"

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// A client taking or dropping the class object is activity: the server must
// not end between a client's getting the class object and its CreateInstance.
STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    CComServerModule::Instance().NoteActivity();
    return ++m_refs;
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    CComServerModule::Instance().NoteActivity();
    ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
try {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    return m_creator(outer, riid, ppv);
} catch (...) {
    return ghResultFromCaughtException();
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock)
{
    if (lock)
        CComServerModule::Instance().Lock();
    else
        CComServerModule::Instance().Unlock();
    return S_OK;
}
