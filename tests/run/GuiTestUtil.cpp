/*
 * Helpers for tests that drive real windows: they wait for a dialog to appear, read its text and
 * save its picture. Waiting is done by polling, and the dialog search is one such polled
 * condition, so a test can start looking before the dialog exists.
 */
#include "GuiTestUtil.h"
#include <commctrl.h>
#include <cstdio>
#include <vector>

void gvInitTestControls()
{
    // A static local is initialised once, even when threads race, so repeated calls cost nothing.
    static bool done = [] {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), 0xFF};
        return ::InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)done;
}

bool gbWaitUntil(const std::function<bool()>& cond, DWORD timeoutMs)
{
    ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        // Tested before the clock, so the condition is tried at least once even with a timeout of
        // zero.
        if (cond())
            return true;
        if (::GetTickCount64() >= end)
            return false;
        ::Sleep(5);
    }
}

namespace {
struct FindData {
    const std::function<bool(HWND)>* pred;
    HWND found;
};

BOOL CALLBACK FindProc(HWND wnd, LPARAM param)
{
    auto* data = reinterpret_cast<FindData*>(param);
    wchar_t cls[64] = {};
    ::GetClassNameW(wnd, cls, 64);
    // #32770 is the window class of standard dialogs. The caller's test runs last, so it sees only
    // visible dialogs; returning FALSE ends the enumeration at the first match.
    if (wcscmp(cls, L"#32770") == 0 && ::IsWindowVisible(wnd) && (*data->pred)(wnd)) {
        data->found = wnd;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND ghFindThreadDialog(DWORD threadId, const std::function<bool(HWND)>& pred)
{
    FindData data{&pred, nullptr};
    ::EnumThreadWindows(threadId, &FindProc, reinterpret_cast<LPARAM>(&data));
    return data.found;
}

HWND ghWaitThreadDialog(DWORD threadId, const std::function<bool(HWND)>& pred, DWORD timeoutMs)
{
    HWND found = nullptr;
    // The condition stores each search result in found, which is therefore still null after a
    // timeout.
    gbWaitUntil([&] { return (found = ghFindThreadDialog(threadId, pred)) != nullptr; }, timeoutMs);
    return found;
}

std::wstring gsWindowText(HWND wnd)
{
    // Longer text is cut to 511 characters plus the terminating null.
    wchar_t text[512] = {};
    ::GetWindowTextW(wnd, text, 512);
    return text;
}

std::wstring gsSaveScreenshot(HWND wnd, const std::wstring& name)
{
    ::CreateDirectoryW(L"artifacts", nullptr);
    std::wstring path = L"artifacts\\" + name + L".bmp";
    ::RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(100);
    RECT r;
    if (!::GetWindowRect(wnd, &r))
        return {};
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return {};
    // The picture is copied from the screen, not from the window, so whatever covers the dialog is
    // in it too.
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
    // The previous bitmap is kept to be selected back before GetDIBits, which requires that bmp is
    // not selected into a device context.
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(mem, old);

    BITMAPINFOHEADER bi = {};
    bi.biSize = sizeof(bi);
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets (15
    // + 3) & ~3 = 16.
    int stride = ((w * 3) + 3) & ~3;
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * h);
    ::GetDIBits(mem, bmp, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
    ::DeleteObject(bmp);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER bf = {};
    bf.bfType = 0x4D42;
    // At 24 bits there is no colour table, so the pixels start right after the two headers, at 14
    // + 40 = 54.
    bf.bfOffBits = sizeof(bf) + sizeof(bi);
    bf.bfSize = bf.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f)
        return {};
    fwrite(&bf, sizeof(bf), 1, f);
    fwrite(&bi, sizeof(bi), 1, f);
    fwrite(pixels.data(), 1, pixels.size(), f);
    fclose(f);
    return path;
}
