#pragma once
// The one exception of the system: a failed COM or Win32 call with its HRESULT
// and the label of the operation that failed.
#include <windows.h>
#include <exception>
#include <string>

class ComError : public std::exception {
public:
    ComError(HRESULT hr, std::wstring label) : m_hr(hr), m_label(std::move(label)) {}
    HRESULT GetErrorCode() const noexcept { return m_hr; }
    const std::wstring& GetLabel() const noexcept { return m_label; }
    // "<label> failed with error code 0x%08X."
    std::wstring Message() const;
    const char* what() const noexcept override { return "ComError"; }

private:
    HRESULT m_hr;
    std::wstring m_label;
};

// Throws ComError when hr is a failure; returns hr otherwise (S_FALSE included).
HRESULT gvThrowIfFailed(HRESULT hr, const wchar_t* label);
// Throws ComError with HRESULT_FROM_WIN32(GetLastError()) when ok is false.
void gvThrowLastErrorIf(bool failed, const wchar_t* label);
// "%s failed with error code 0x%08X."
std::wstring gsFormatComFailure(const std::wstring& label, HRESULT hr);
