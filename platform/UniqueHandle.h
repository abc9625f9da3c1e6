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

struct HandleTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::CloseHandle(h); }
};
struct FileHandleTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::CloseHandle(h); }
};
struct FindHandleTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::FindClose(h); }
};
struct HKeyTraits {
    using Type = HKEY;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::RegCloseKey(h); }
};
struct HModuleTraits {
    using Type = HMODULE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::FreeLibrary(h); }
};
struct EventLogTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::DeregisterEventSource(h); }
};

using UniqueHandle = UniqueResource<HandleTraits>;          // events, threads, processes, mutexes
using UniqueFileHandle = UniqueResource<FileHandleTraits>;  // CreateFile, CreateNamedPipe
using UniqueFindHandle = UniqueResource<FindHandleTraits>;
using UniqueHKey = UniqueResource<HKeyTraits>;
using UniqueHModule = UniqueResource<HModuleTraits>;
using UniqueEventLog = UniqueResource<EventLogTraits>;
