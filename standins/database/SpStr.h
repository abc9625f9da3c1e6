#pragma once
// A string column value of a result row. GetBSTR hands out the held BSTR (still
// owned by the SpStr); the caller copies the text before the SpStr goes.
#include <windows.h>
#include <oleauto.h>
#include <string>

class SpStr {
public:
    SpStr() noexcept = default;
    explicit SpStr(const std::wstring& s);
    SpStr(const SpStr& o);
    SpStr(SpStr&& o) noexcept : m_b(o.m_b) { o.m_b = nullptr; }
    SpStr& operator=(SpStr o) noexcept { std::swap(m_b, o.m_b); return *this; }
    ~SpStr();

    // An empty or null column gives an empty BSTR; only a default SpStr holds null.
    BSTR GetBSTR() const noexcept { return m_b; }
    std::wstring Str() const { return m_b ? std::wstring(m_b, ::SysStringLen(m_b)) : std::wstring(); }

private:
    BSTR m_b = nullptr;
};
