#pragma once
// The one reference-counting pointer: copies add a reference, letting go
// releases it, queries go through QueryTo<I>(), no raw T** conversion (Put()
// for out parameters). How a reference is added and dropped is its policy:
//   ComRefs          the interface's own AddRef/Release (ComPtr<T>);
//   DeclaredComRefs  through IUnknown's slots, for interfaces that are only
//                    declared where they are held (ComRef<T>: records and the
//                    manager hold vault and server interfaces without their
//                    generated headers; calls through -> still need them);
//   CountedRefs      an intrusive count that is not COM (RefPtr<T>, the
//                    database library's Db); takes a raw pointer implicitly.
// Pointers of one T under different policies convert into each other.
#include <objbase.h>
#include <cstddef>
#include <utility>
#include "ComError.h"

struct ComRefs {
    static constexpr bool kImplicitFromPointer = false;
    template <typename T> static void AddRef(T* p) noexcept { p->AddRef(); }
    template <typename T> static void Release(T* p) noexcept { p->Release(); }
};
struct DeclaredComRefs {
    static constexpr bool kImplicitFromPointer = false;
    // Every COM interface starts with IUnknown's slots.
    template <typename T> static void AddRef(T* p) noexcept { reinterpret_cast<IUnknown*>(p)->AddRef(); }
    template <typename T> static void Release(T* p) noexcept { reinterpret_cast<IUnknown*>(p)->Release(); }
};
struct CountedRefs : ComRefs {
    static constexpr bool kImplicitFromPointer = true;
};

template <typename T, typename Refs = ComRefs>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference to p.
    explicit(!Refs::kImplicitFromPointer) ComPtr(T* p) noexcept : m_p(p) { AddRefHeld(); }
    ComPtr(const ComPtr& o) noexcept : m_p(o.m_p) { AddRefHeld(); }
    ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    template <typename OtherRefs>
    ComPtr(const ComPtr<T, OtherRefs>& o) noexcept : m_p(o.Get()) { AddRefHeld(); }
    template <typename OtherRefs>
    ComPtr(ComPtr<T, OtherRefs>&& o) noexcept : m_p(o.Detach()) {}
    ComPtr& operator=(const ComPtr& o) noexcept { ComPtr(o).Swap(*this); return *this; }
    ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).Swap(*this); return *this; }
    ComPtr& operator=(std::nullptr_t) noexcept { Reset(); return *this; }
    ~ComPtr() { Reset(); }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    bool operator==(const ComPtr& o) const noexcept { return m_p == o.m_p; }
    void Swap(ComPtr& o) noexcept { std::swap(m_p, o.m_p); }
    void Reset() noexcept
    {
        if (T* p = m_p) {
            m_p = nullptr;
            Refs::Release(p);
        }
    }
    // Takes over a reference the caller already holds.
    void Attach(T* p) noexcept { Reset(); m_p = p; }
    T* Detach() noexcept { T* p = m_p; m_p = nullptr; return p; }
    // Releases the held pointer and hands out its address for an out parameter.
    T** Put() noexcept { Reset(); return &m_p; }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
    // Hands out an AddRef'd copy (for returning through an out parameter).
    T* CopyOut() const noexcept { AddRefHeld(); return m_p; }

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
    void AddRefHeld() const noexcept { if (m_p) Refs::AddRef(m_p); }
    T* m_p = nullptr;
};

// For interfaces only declared where they are held.
template <typename T>
using ComRef = ComPtr<T, DeclaredComRefs>;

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
