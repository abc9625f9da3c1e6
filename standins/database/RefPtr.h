#pragma once
// Intrusive reference-counted pointer for objects with AddRef and Release (Db):
// taking or copying the pointer adds a reference, letting go releases it.
#include <cstddef>
#include <utility>

template <typename T>
class RefPtr {
public:
    RefPtr() noexcept = default;
    RefPtr(std::nullptr_t) noexcept {}
    // Takes a new reference to p.
    RefPtr(T* p) noexcept : m_p(p) { if (m_p) m_p->AddRef(); }
    RefPtr(const RefPtr& o) noexcept : RefPtr(o.m_p) {}
    RefPtr(RefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    RefPtr& operator=(const RefPtr& o) noexcept { RefPtr(o).Swap(*this); return *this; }
    RefPtr& operator=(RefPtr&& o) noexcept { RefPtr(std::move(o)).Swap(*this); return *this; }
    RefPtr& operator=(std::nullptr_t) noexcept { Reset(); return *this; }
    ~RefPtr() { Reset(); }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    bool operator==(const RefPtr& o) const noexcept { return m_p == o.m_p; }
    void Swap(RefPtr& o) noexcept { std::swap(m_p, o.m_p); }
    void Reset() noexcept { if (T* p = m_p) { m_p = nullptr; p->Release(); } }

private:
    T* m_p = nullptr;
};
