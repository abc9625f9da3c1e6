#pragma once
// Reference-counting COM pointer: copies AddRef, queries through QueryTo<I>(),
// no raw T** conversion (use Put() for out parameters).
#include <objbase.h>
#include <utility>
#include "ComError.h"

template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    explicit ComPtr(T* p) noexcept : m_p(p) { if (m_p) m_p->AddRef(); }
    ComPtr(const ComPtr& o) noexcept : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ComPtr& operator=(const ComPtr& o) noexcept { ComPtr(o).Swap(*this); return *this; }
    ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).Swap(*this); return *this; }
    ComPtr& operator=(std::nullptr_t) noexcept { Reset(); return *this; }
    ~ComPtr() { Reset(); }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    void Swap(ComPtr& o) noexcept { std::swap(m_p, o.m_p); }
    void Reset() noexcept { if (T* p = m_p) { m_p = nullptr; p->Release(); } }
    // Takes over a reference the caller already holds.
    void Attach(T* p) noexcept { Reset(); m_p = p; }
    T* Detach() noexcept { T* p = m_p; m_p = nullptr; return p; }
    // Releases the held pointer and hands out its address for an out parameter.
    T** Put() noexcept { Reset(); return &m_p; }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
    // Hands out an AddRef'd copy (for returning through an out parameter).
    T* CopyOut() const noexcept { if (m_p) m_p->AddRef(); return m_p; }

    template <typename I>
    ComPtr<I> QueryTo() const
    {
        ComPtr<I> r;
        if (m_p)
            gvThrowIfFailed(m_p->QueryInterface(__uuidof(I), r.PutVoid()), L"QueryInterface()");
        else
            throw ComError(E_POINTER, L"QueryInterface()");
        return r;
    }
    // No-throw query: null when the interface is not offered.
    template <typename I>
    ComPtr<I> TryQuery() const noexcept
    {
        ComPtr<I> r;
        if (m_p && FAILED(m_p->QueryInterface(__uuidof(I), r.PutVoid())))
            r.Reset();
        return r;
    }

private:
    T* m_p = nullptr;
};

template <typename T>
ComPtr<T> gpoCreateInstance(REFCLSID clsid, DWORD context = CLSCTX_ALL, const wchar_t* label = L"CoCreateInstance()")
{
    ComPtr<T> r;
    gvThrowIfFailed(::CoCreateInstance(clsid, nullptr, context, __uuidof(T), r.PutVoid()), label);
    return r;
}

// Initialises COM on the calling thread for the lifetime of the object.
class ComInit {
public:
    explicit ComInit(DWORD model = COINIT_APARTMENTTHREADED) noexcept : m_hr(::CoInitializeEx(nullptr, model)) {}
    ~ComInit() { if (SUCCEEDED(m_hr)) ::CoUninitialize(); }
    ComInit(const ComInit&) = delete;
    ComInit& operator=(const ComInit&) = delete;
    HRESULT Result() const noexcept { return m_hr; }

private:
    HRESULT m_hr;
};
