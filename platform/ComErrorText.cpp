/*
 * Words a failed HRESULT for the user, preferring the thread's error description, then the system
 * text, then the bare number.
 */
#include "ComErrorText.h"
#include <cwchar>
#include "Bstr.h"
#include "ComPtr.h"

std::wstring gsComErrorMessage(HRESULT hr)
{
    wchar_t* buffer = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                               reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        ::LocalFree(buffer);
    if (!text.empty()) {
        // System texts end in "\r\n", so the line feed has to go first.
        if (text.back() == L'\n')
            text.pop_back();
        if (!text.empty() && text.back() == L'\r')
            text.pop_back();
        return text;
    }
    wchar_t made[64];
    const auto code = static_cast<unsigned long>(hr);
    // 0x80040205 gives "IDispatch error #5"; 0x80040200 itself falls through to the unknown text.
    if (code >= 0x80040200UL && code <= 0x8004FFFFUL && (code & 0xFFFF) != 0x200)
        swprintf(made, 64, L"IDispatch error #%d", static_cast<int>(code & 0xFFFF) - 0x200);
    else
        swprintf(made, 64, L"Unknown error 0x%0lX", code);
    return made;
}

std::wstring gsComErrorDescription(HRESULT hr)
{
    ComPtr<IErrorInfo> info;
    Bstr description;
    // GetErrorInfo returns S_FALSE, a success code, when there is no error object, hence the exact
    // comparison.
    if (::GetErrorInfo(0, info.Put()) == S_OK && info && SUCCEEDED(info->GetDescription(description.Put())) &&
        description.Length() > 0)
        return description.Str();
    return gsComErrorMessage(hr);
}
