#pragma once
// Move-only owners of Win32 resources. The invalid value belongs to the traits,
// so a NULL-invalid handle and an INVALID_HANDLE_VALUE-invalid handle differ in type.
#include <windows.h>
#include <utility>

template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;
    UniqueResource() noexcept = default;
    explicit UniqueResource(Type v) noexcept : m_v(v) {}
    UniqueResource(UniqueResource&& o) noexcept : m_v(o.Detach()) {}
    UniqueResource& operator=(UniqueResource&& o) noexcept { Reset(o.Detach()); return *this; }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { Reset(); }

    Type Get() const noexcept { return m_v; }
    bool IsValid() const noexcept { return m_v != Traits::Invalid(); }
    explicit operator bool() const noexcept { return IsValid(); }
    Type Detach() noexcept { Type v = m_v; m_v = Traits::Invalid(); return v; }
    void Reset(Type v = Traits::Invalid()) noexcept
    {
        if (m_v != Traits::Invalid())
            Traits::Close(m_v);
        m_v = v;
    }
    // Frees the held value and hands out the address for an out parameter.
    Type* Put() noexcept { Reset(); return &m_v; }

private:
    Type m_v = Traits::Invalid();
};

// Traits of a handle whose invalid value is null, freed by CloseFn.
template <typename T, auto CloseFn>
struct NullInvalidTraits {
    using Type = T;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { CloseFn(h); }
};
// Traits of a handle whose invalid value is INVALID_HANDLE_VALUE, freed by CloseFn.
template <auto CloseFn>
struct InvalidValueTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { CloseFn(h); }
};

using UniqueHandle = UniqueResource<NullInvalidTraits<HANDLE, ::CloseHandle>>;  // events, threads, processes
using UniqueFileHandle = UniqueResource<InvalidValueTraits<::CloseHandle>>;    // CreateFile, CreateNamedPipe
using UniqueFindHandle = UniqueResource<InvalidValueTraits<::FindClose>>;
using UniqueHKey = UniqueResource<NullInvalidTraits<HKEY, ::RegCloseKey>>;
using UniqueHModule = UniqueResource<NullInvalidTraits<HMODULE, ::FreeLibrary>>;
using UniqueEventLog = UniqueResource<NullInvalidTraits<HANDLE, ::DeregisterEventSource>>;
