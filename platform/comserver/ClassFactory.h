#pragma once
// A class object for one COM class: creates instances through a creator
// function and counts IClassFactory::LockServer on the server module. The
// factory's own references do not keep the server alive (COM holds them while
// the class object is registered).
#include <windows.h>
#include <objbase.h>
#include <atomic>

// Creates one object, aggregated when outer is set (then riid must be IUnknown).
using ComObjectCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(ComObjectCreator creator) noexcept : m_creator(creator) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IClassFactory
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    std::atomic<ULONG> m_refs{1};
    ComObjectCreator m_creator;
};
