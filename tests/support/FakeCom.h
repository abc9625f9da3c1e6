#pragma once
// Reference counting and QueryInterface for the tests' in-memory COM fakes,
// over the listed interfaces (IUnknown through the first). An object starts
// with one reference, its creator's (ComPtr::Attach takes it over), and is
// deleted at the last Release; one on a test's stack keeps that reference
// and so is never deleted.
#include <windows.h>
#include <atomic>
#include <tuple>
#include "ComPtr.h"

template <typename... Interfaces>
class FakeCom : public Interfaces... {
public:
    FakeCom() = default;
    FakeCom(const FakeCom&) = delete;
    FakeCom& operator=(const FakeCom&) = delete;
    virtual ~FakeCom() = default;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown)
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        else if (!(Try<Interfaces>(iid, out) || ...))
            *out = mpvQueryOther(iid);
        if (!*out)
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
    // The references held now.
    ULONG miRefs() const noexcept { return m_refs; }

protected:
    // A further interface of the object (such as a base interface of a listed
    // one), or null; no reference added.
    virtual void* mpvQueryOther(REFIID) { return nullptr; }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    template <typename I>
    bool Try(REFIID iid, void** out)
    {
        if (iid != __uuidof(I))
            return false;
        *out = static_cast<I*>(this);
        return true;
    }
    std::atomic<ULONG> m_refs{1};
};

// Holds a new fake through interface I by the reference it was created with.
template <typename I, typename T>
ComPtr<I> gpoOwnFake(T* fake) noexcept
{
    ComPtr<I> p;
    p.Attach(fake);
    return p;
}
