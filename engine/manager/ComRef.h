#pragma once
// Owning COM reference to an interface that may be only declared here. It
// releases and adds references through IUnknown (every COM interface starts
// with IUnknown's slots), so records and the manager can hold vault and server
// interfaces without including their generated headers. Calls through -> need
// the interface's full declaration at the caller.
#include <unknwn.h>
#include <utility>

template <typename T>
class ComRef {
public:
    ComRef() noexcept = default;
    ComRef(std::nullptr_t) noexcept {}
    // Takes a new reference to p.
    explicit ComRef(T* p) noexcept : m_p(p) { mvAddRef(); }
    ComRef(const ComRef& o) noexcept : m_p(o.m_p) { mvAddRef(); }
    ComRef(ComRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ComRef& operator=(const ComRef& o) noexcept { ComRef(o).Swap(*this); return *this; }
    ComRef& operator=(ComRef&& o) noexcept { ComRef(std::move(o)).Swap(*this); return *this; }
    ComRef& operator=(std::nullptr_t) noexcept { Reset(); return *this; }
    ~ComRef() { Reset(); }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    void Swap(ComRef& o) noexcept { std::swap(m_p, o.m_p); }
    void Reset() noexcept
    {
        if (T* p = m_p) {
            m_p = nullptr;
            reinterpret_cast<IUnknown*>(p)->Release();
        }
    }
    // Takes over a reference the caller already holds.
    void Attach(T* p) noexcept { Reset(); m_p = p; }
    T* Detach() noexcept { T* p = m_p; m_p = nullptr; return p; }
    // Releases the held pointer and hands out its address for an out parameter.
    T** Put() noexcept { Reset(); return &m_p; }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

private:
    void mvAddRef() noexcept { if (m_p) reinterpret_cast<IUnknown*>(m_p)->AddRef(); }
    T* m_p = nullptr;
};
