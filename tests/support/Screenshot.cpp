/*
 * Copies a rectangle of the screen into a bitmap and has the Windows Imaging Component encode it
 * as a PNG. The pixels come from the screen, not from the window, so whatever covers the window is
 * in the picture too. gsSaveScreenshot finds the rectangle, copies it and then sets up COM, which
 * WritePng depends on; the path is built from the artifacts folder and the running test's name.
 */
#include "Screenshot.h"
#include "GuiTestUtil.h"
#include <gtest/gtest.h>
#include <wincodec.h>
#include "ComPtr.h"

namespace {

// "Suite.Test-suffix" with the characters a file name cannot hold replaced.
std::wstring FileName(const std::wstring& suffix)
{
    std::wstring wide;
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        wide.assign(name.begin(), name.end());
    } else if (suffix.empty()) {
        wide = L"screenshot";
    }
    // Test "A/B.C/0" with suffix "x" gives "A_B.C_0-x.png". The same test and suffix give the same
    // path again.
    if (!suffix.empty())
        wide += (wide.empty() ? L"" : L"-") + suffix;
    for (wchar_t& c : wide)
        if (wcschr(L"\\/:*?\"<>|", c))
            c = L'_';
    return wide + L".png";
}

// Needs COM initialized on the calling thread. Its interface pointers are released on return,
// before the caller uninitializes COM.
bool WritePng(HBITMAP bitmap, const std::wstring& path)
{
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmap> source;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  factory.PutVoid())) ||
        FAILED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, source.Put())) ||
        FAILED(factory->CreateStream(stream.Put())) ||
        FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
        FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put())) ||
        FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.Put(), nullptr)) || FAILED(frame->Initialize(nullptr)))
        return false;
    UINT width = 0, height = 0;
    // SetPixelFormat may replace this with the nearest format the encoder supports, hence a
    // variable.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // The order is fixed: size and format before the pixels, and the frame's commit before the
    // encoder's, which finishes the file.
    return SUCCEEDED(source->GetSize(&width, &height)) && SUCCEEDED(frame->SetSize(width, height)) &&
           SUCCEEDED(frame->SetPixelFormat(&format)) && SUCCEEDED(frame->WriteSource(source.Get(), nullptr)) &&
           SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

std::wstring gsGetArtifactsFolder()
{
    // The build folder as the Unix path CMake knows; Wine shows "/" as drive Z:.
    std::wstring folder = L"Z:" TRV_ARTIFACTS_DIR;
    for (wchar_t& c : folder)
        if (c == L'/')
            c = L'\\';
    wchar_t chosen[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"TRV_SCREENSHOTS", chosen, MAX_PATH);
    // 0 means unset or empty; a value too long for the buffer returns the size needed, at least
    // MAX_PATH. Both keep the build's folder.
    if (n > 0 && n < MAX_PATH)
        folder = chosen;
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::wstring gsSaveScreenshot(HWND wnd, const std::wstring& suffix)
{
    RECT r = {};
    if (wnd) {
        gvPaintNow(wnd);
        ::Sleep(150);
        if (!::GetWindowRect(wnd, &r))
            return {};
    } else {
        // The origin can be negative: with a 1920 wide monitor left of an equal primary one, left
        // is -1920, right 1920 and w 3840.
        r.left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
        r.top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
        r.right = r.left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
        r.bottom = r.top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return {};
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    // The old object goes back after the copy because a bitmap must not be selected into a device
    // context while WritePng reads it.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);

    // Fails on a thread already in a single-threaded apartment; COM works there all the same, and
    // only a successful call may be balanced by CoUninitialize.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::wstring path = gsGetArtifactsFolder() + L"\\" + FileName(suffix);
    const bool written = WritePng(bitmap, path);
    if (SUCCEEDED(init))
        ::CoUninitialize();
    ::DeleteObject(bitmap);
    return written ? path : std::wstring();
}
