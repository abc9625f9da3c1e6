/*
 * Ties the release of OLE strings, variants and arrays to the lifetime of C++ objects. Put()
 * empties an owner and lends its address for an out parameter, Get() lends the value, and the
 * Detach methods give ownership up. Bstr and Variant make real copies, while SafeArray can only be
 * moved. SafeArrayData owns nothing but the access lock, so the array must outlive it.
 */
#pragma once
// Owners of OLE Automation values: BSTR, VARIANT, SAFEARRAY.
#include <windows.h>
#include <oleauto.h>
#include <string>
#include <utility>
#include "ComError.h"

class Bstr {
public:
    Bstr() noexcept = default;
    // A null pointer gives a null BSTR, while an empty string is allocated; only a failed
    // allocation throws.
    Bstr(const wchar_t* s) : m_b(s ? ::SysAllocString(s) : nullptr) { if (s && !m_b) throw ComError(E_OUTOFMEMORY, L"SysAllocString()"); }
    Bstr(const std::wstring& s) : m_b(::SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) { if (!m_b) throw ComError(E_OUTOFMEMORY, L"SysAllocString()"); }
    // Goes through Str(), so the copy of a null Bstr holds an allocated empty string.
    Bstr(const Bstr& o) : Bstr(o.Str()) {}
    Bstr(Bstr&& o) noexcept : m_b(o.Detach()) {}
    // The parameter is already a copy or a moved value; after the swap it frees the old string,
    // which also makes self-assignment work.
    Bstr& operator=(Bstr o) noexcept { std::swap(m_b, o.m_b); return *this; }
    ~Bstr() { Reset(); }

    BSTR Get() const noexcept { return m_b; }
    BSTR* Put() noexcept { Reset(); return &m_b; }
    // b must not be the string already held, since Reset() frees that first.
    void Attach(BSTR b) noexcept { Reset(); m_b = b; }
    BSTR Detach() noexcept { BSTR b = m_b; m_b = nullptr; return b; }
    void Reset() noexcept { if (m_b) { ::SysFreeString(m_b); m_b = nullptr; } }
    // A copy for an [out] BSTR parameter; the caller frees it.
    BSTR Copy() const { return m_b ? ::SysAllocStringLen(m_b, ::SysStringLen(m_b)) : nullptr; }
    UINT Length() const noexcept { return m_b ? ::SysStringLen(m_b) : 0; }
    std::wstring Str() const { return m_b ? std::wstring(m_b, ::SysStringLen(m_b)) : std::wstring(); }
    const wchar_t* CStr() const noexcept { return m_b ? m_b : L""; }

private:
    BSTR m_b = nullptr;
};

class Variant {
public:
    Variant() noexcept { ::VariantInit(&m_v); }
    explicit Variant(long l) noexcept { ::VariantInit(&m_v); m_v.vt = VT_I4; m_v.lVal = l; }
    explicit Variant(bool b) noexcept { ::VariantInit(&m_v); m_v.vt = VT_BOOL; m_v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
    // Detach() hands the string to the variant, whose Clear() then frees it.
    explicit Variant(const std::wstring& s) { ::VariantInit(&m_v); m_v.vt = VT_BSTR; m_v.bstrVal = Bstr(s).Detach(); }
    Variant(const Variant& o) { ::VariantInit(&m_v); gvThrowIfFailed(::VariantCopy(&m_v, const_cast<VARIANT*>(&o.m_v)), L"VariantCopy()"); }
    // Without the self check Clear() would destroy the source. If the copy fails, the variant is
    // left empty.
    Variant& operator=(const Variant& o) { if (this != &o) { Clear(); gvThrowIfFailed(::VariantCopy(&m_v, const_cast<VARIANT*>(&o.m_v)), L"VariantCopy()"); } return *this; }
    ~Variant() { Clear(); }

    void Clear() noexcept { ::VariantClear(&m_v); }
    VARIANT* Put() noexcept { Clear(); return &m_v; }
    VARIANT* Get() noexcept { return &m_v; }
    const VARIANT& Ref() const noexcept { return m_v; }
    VARTYPE Type() const noexcept { return m_v.vt; }
    // Moves the value out to the caller, who clears it.
    void DetachTo(VARIANT* out) noexcept { *out = m_v; ::VariantInit(&m_v); }
    // Converted reads; throw ComError when the value cannot be converted.
    long AsLong() const;
    std::wstring AsString() const;

private:
    VARIANT m_v;
};

class SafeArray {
public:
    SafeArray() noexcept = default;
    explicit SafeArray(SAFEARRAY* p) noexcept : m_p(p) {}
    SafeArray(SafeArray&& o) noexcept : m_p(o.Detach()) {}
    // Detaching before the reset keeps the array intact on self-move.
    SafeArray& operator=(SafeArray&& o) noexcept { Reset(o.Detach()); return *this; }
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    ~SafeArray() { Reset(); }

    SAFEARRAY* Get() const noexcept { return m_p; }
    SAFEARRAY** Put() noexcept { Reset(); return &m_p; }
    SAFEARRAY* Detach() noexcept { SAFEARRAY* p = m_p; m_p = nullptr; return p; }
    // Destroys the held array first, so p must be a different one.
    void Reset(SAFEARRAY* p = nullptr) noexcept { if (m_p) ::SafeArrayDestroy(m_p); m_p = p; }
    // Element count of a one-dimensional array (0 when none is held).
    LONG Count() const;
    LONG LowerBound() const;

private:
    SAFEARRAY* m_p = nullptr;
};

// Scoped SafeArrayAccessData / SafeArrayUnaccessData.
template <typename T>
class SafeArrayData {
public:
    explicit SafeArrayData(SAFEARRAY* p) : m_p(p)
    {
        // When this throws, the destructor does not run, so no unaccess happens without a matching
        // access.
        gvThrowIfFailed(::SafeArrayAccessData(p, reinterpret_cast<void**>(&m_data)), L"SafeArrayAccessData()");
    }
    ~SafeArrayData() { ::SafeArrayUnaccessData(m_p); }
    SafeArrayData(const SafeArrayData&) = delete;
    SafeArrayData& operator=(const SafeArrayData&) = delete;
    T* Data() const noexcept { return m_data; }
    // Counts from 0 whatever LowerBound() says, without a range check.
    T& operator[](size_t i) const noexcept { return m_data[i]; }

private:
    SAFEARRAY* m_p;
    T* m_data = nullptr;
};
