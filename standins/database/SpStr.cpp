/*
 * Copies texts into BSTRs by explicit length, so embedded null characters survive, and frees them
 * on destruction.
 */
#include "SpStr.h"
#include "ComError.h"

SpStr::SpStr(const std::wstring& s) : m_b(::SysAllocStringLen(s.data(), static_cast<UINT>(s.size())))
{
    if (!m_b)
        throw ComError(E_OUTOFMEMORY, L"SysAllocStringLen()");
}

// Goes through Str, so a copy of a null SpStr holds an empty BSTR instead of null.
SpStr::SpStr(const SpStr& o) : SpStr(o.Str()) {}

SpStr::~SpStr()
{
    if (m_b)
        ::SysFreeString(m_b);
}
