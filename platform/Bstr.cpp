/*
 * Converts variants and measures arrays, throwing ComError when OLE refuses.
 */
#include "Bstr.h"

long Variant::AsLong() const
{
    VARIANT t;
    ::VariantInit(&t);
    gvThrowIfFailed(::VariantChangeType(&t, const_cast<VARIANT*>(&m_v), 0, VT_I4), L"VariantChangeType()");
    return t.lVal;
}

std::wstring Variant::AsString() const
{
    // Reading by stored length keeps embedded zeros.
    if (m_v.vt == VT_BSTR)
        return m_v.bstrVal ? std::wstring(m_v.bstrVal, ::SysStringLen(m_v.bstrVal)) : std::wstring();
    // The converted copy is a VT_BSTR, so the call below recurses only once.
    Variant t;
    gvThrowIfFailed(::VariantChangeType(t.Put(), const_cast<VARIANT*>(&m_v), 0, VT_BSTR), L"VariantChangeType()");
    return t.AsString();
}

LONG SafeArray::Count() const
{
    if (!m_p)
        return 0;
    LONG lo = 0, hi = -1;
    gvThrowIfFailed(::SafeArrayGetLBound(m_p, 1, &lo), L"SafeArrayGetLBound()");
    gvThrowIfFailed(::SafeArrayGetUBound(m_p, 1, &hi), L"SafeArrayGetUBound()");
    // Both bounds are inclusive: 0 to 4 gives 5, 0 to -1 gives 0.
    return hi - lo + 1;
}

LONG SafeArray::LowerBound() const
{
    LONG lo = 0;
    if (m_p)
        gvThrowIfFailed(::SafeArrayGetLBound(m_p, 1, &lo), L"SafeArrayGetLBound()");
    return lo;
}
