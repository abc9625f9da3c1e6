/*
 * Turns failure codes into ComError and words its message.
 */
#include "ComError.h"
#include <cwchar>

std::wstring gsFormatComFailure(const std::wstring& label, HRESULT hr)
{
    wchar_t buf[64];
    swprintf(buf, 64, L" failed with error code 0x%08X.", static_cast<unsigned>(hr));
    return label + buf;
}

std::wstring ComError::Message() const { return gsFormatComFailure(m_label, m_hr); }

HRESULT gvThrowIfFailed(HRESULT hr, const wchar_t* label)
{
    if (FAILED(hr))
        throw ComError(hr, label ? label : L"");
    return hr;
}

void gvThrowLastErrorIf(bool failed, const wchar_t* label)
{
    if (failed) {
        // Read before another call can change it. A last error of 0 would convert to S_OK, hence
        // E_FAIL.
        DWORD err = GetLastError();
        throw ComError(err ? HRESULT_FROM_WIN32(err) : E_FAIL, label ? label : L"");
    }
}
