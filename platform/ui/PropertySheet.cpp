/*
 * Runs a modal property sheet over the added pages. DoModal describes pages and sheet, then stays
 * inside PropertySheetW until the sheet closes. Meanwhile SheetCallback finds the object through
 * t_creating, stores the window and hooks it, so that later messages pass OnMessage first. Pages
 * report their activation, which moves m_active and posts a caption update. A handler's exception
 * is kept in m_failure and closes the sheet through a posted Cancel; DoModal raises it after
 * PropertySheetW has returned.
 */
#include "PropertySheet.h"
#include <commctrl.h>
#include <utility>
#include "ComError.h"

namespace {

// The sheet being created on this thread: PropertySheetW's callback carries no
// pointer of ours.
thread_local CPropertySheet* t_creating = nullptr;

// Posted to the sheet after a page was shown, to title it with that page's caption.
constexpr UINT kApplyCaption = WM_APP + 0x3A1;

}  // namespace

// Captions grow in step with the pages, so one index serves both vectors. An empty caption leaves
// the sheet's title as it is.
void CPropertySheet::AddPage(CPropertyPage& page)
{
    page.m_sheet = this;
    m_pages.push_back(&page);
    m_pageCaptions.emplace_back();
}

CPropertyPage* CPropertySheet::GetPage(int index) const noexcept
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const noexcept
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == page)
            return static_cast<int>(i);
    return -1;
}

// With a window the change is sent, so the pages' handlers run before this returns. Without one
// the index is kept as the start page for DoModal.
void CPropertySheet::SetActivePage(int index)
{
    if (m_hWnd)
        SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    else
        m_startPage = static_cast<UINT>(index);
}

INT_PTR CPropertySheet::DoModal()
{
    m_failure = nullptr;
    m_active = m_pageLeft = nullptr;
    HINSTANCE module = m_module ? m_module : ::GetModuleHandleW(nullptr);
    std::vector<HPROPSHEETPAGE> handles;
    for (CPropertyPage* page : m_pages) {
        PROPSHEETPAGEW description;
        page->FillDescription(description, module);
        if (m_hasHelp)
            description.dwFlags |= PSP_HASHELP;
        HPROPSHEETPAGE handle = ::CreatePropertySheetPageW(&description);
        if (!handle) {
            // Handles not yet passed to PropertySheetW still belong to this code, so those already
            // made are destroyed before the throw.
            for (HPROPSHEETPAGE made : handles)
                ::DestroyPropertySheetPage(made);
            throw ComError(E_FAIL, L"CreatePropertySheetPageW()");
        }
        handles.push_back(handle);
    }

    PROPSHEETHEADERW header = {};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_USECALLBACK | PSH_NOAPPLYNOW;
    // The header bitmap is loaded here and handed over as a handle: the sheet's
    // own loading maps colours and does not take every bitmap format.
    HBITMAP headerBitmap = nullptr;
    if (m_wizard) {
        header.dwFlags |= PSH_WIZARD97 | PSH_HEADER;
        headerBitmap = static_cast<HBITMAP>(::LoadImageW(module, MAKEINTRESOURCEW(m_headerBitmap), IMAGE_BITMAP, 0, 0,
                                                         LR_CREATEDIBSECTION));
        if (headerBitmap) {
            header.dwFlags |= PSH_USEHBMHEADER;
            header.hbmHeader = headerBitmap;
        } else {
            // When no handle could be made, the sheet gets the resource id and loads the bitmap
            // itself.
            header.pszbmHeader = MAKEINTRESOURCEW(m_headerBitmap);
        }
    }
    if (m_hasHelp)
        header.dwFlags |= PSH_HASHELP;
    if (m_icon) {
        header.dwFlags |= PSH_USEHICON;
        header.hIcon = m_icon;
    }
    header.hwndParent = m_parent;
    header.hInstance = module;
    header.pszCaption = m_caption.c_str();
    header.nPages = static_cast<UINT>(handles.size());
    header.nStartPage = m_startPage;
    header.phpage = handles.data();
    header.pfnCallback = &CPropertySheet::SheetCallback;

    // Saved and put back, so that a sheet run from another sheet's handler on this thread leaves
    // the outer pointer as it was.
    CPropertySheet* outer = t_creating;
    t_creating = this;
    INT_PTR result = ::PropertySheetW(&header);
    t_creating = outer;
    if (headerBitmap)
        ::DeleteObject(headerBitmap);
    m_hWnd = nullptr;
    m_active = m_pageLeft = nullptr;
    // Raised last, since nothing after it runs: the bitmap and the window state are already
    // cleaned up. The exchange empties m_failure, so HasFailed is false again.
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    return result;
}

void CPropertySheet::SetPageCaption(CPropertyPage& page, const std::wstring& caption)
{
    int index = GetPageIndex(&page);
    if (index < 0)
        return;
    m_pageCaptions[static_cast<size_t>(index)] = caption;
    // Before the sheet window exists the text is just stored; afterwards the page's tab is
    // relabelled as well.
    if (HWND tab = m_hWnd ? reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL)) : nullptr) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(caption.c_str());
        ::SendMessageW(tab, TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }
    if (m_active == &page)
        PostMessage(kApplyCaption);
}

// A page that refused does not become m_active. Going from A, with B refusing and C shown next, C
// therefore still sees A as the page left. The caption is posted so that it is applied after the
// sheet has finished with the notification.
void CPropertySheet::OnPageActivated(CPropertyPage* page, bool shown) noexcept
{
    if (!shown)
        return;
    m_active = page;
    PostMessage(kApplyCaption);
}

void CPropertySheet::ApplyCaption() noexcept
{
    int index = GetPageIndex(m_active);
    if (index >= 0 && !m_pageCaptions[static_cast<size_t>(index)].empty())
        SetWindowText(m_pageCaptions[static_cast<size_t>(index)]);
}

// The rectangle is in client coordinates of the sheet, so left 10 and right 85 give a width of 75.
// The id travels in the menu parameter and comes back in OnCommand.
CWindow CPropertySheet::CreateButton(int id, const std::wstring& text, const RECT& place)
{
    HWND button = ::CreateWindowExW(0, L"BUTTON", text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                    place.left, place.top, place.right - place.left, place.bottom - place.top, m_hWnd,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(m_hWnd, GWLP_HINSTANCE)), nullptr);
    gvThrowLastErrorIf(button == nullptr, L"CreateWindowExW()");
    ::SendMessageW(button, WM_SETFONT, static_cast<WPARAM>(SendMessage(WM_GETFONT)), FALSE);
    return CWindow(button);
}

// The first failure wins. Cancel is enabled in case a page disabled it, and the press is posted,
// so the failing handler's message ends before the sheet closes. OnSheetNotify then skips
// OnQueryCancel because HasFailed is true.
void CPropertySheet::Fail(std::exception_ptr failure) noexcept
{
    if (!m_failure)
        m_failure = failure;
    if (m_hWnd) {
        ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), TRUE);
        PressButton(PSBTN_CANCEL);
    }
}

bool CPropertySheet::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg) {
    case WM_COMMAND:
        result = 0;
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    case kApplyCaption:
        ApplyCaption();
        result = 0;
        return true;
    default:
        return false;
    }
}

int CALLBACK CPropertySheet::SheetCallback(HWND wnd, UINT msg, LPARAM)
{
    CPropertySheet* self = t_creating;
    if (msg != PSCB_INITIALIZED || !self)
        return 0;
    self->m_hWnd = wnd;
    // Hooked before OnInitDialog, so messages caused by that handler already reach OnMessage.
    self->m_hook.Subclass(wnd);
    try {
        self->OnInitDialog();
    } catch (...) {
        self->Fail(std::current_exception());
    }
    return 0;
}
