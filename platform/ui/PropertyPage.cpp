/*
 * Ties a page object to its dialog window and turns the sheet's notifications into virtual calls.
 * FillDescription puts the object's address into the page description; StaticProc takes it out at
 * WM_INITDIALOG, keeps it in the window and hands later messages to OnMessage. That sends PSN_
 * codes to OnSheetNotify and the rest to CDialogWindow. Exceptions stop in StaticProc and go to
 * the sheet's Fail.
 */
#include "PropertyPage.h"
#include "DialogAnswer.h"
#include "PropertySheet.h"

void CPropertyPage::FillDescription(PROPSHEETPAGEW& page, HINSTANCE module)
{
    page = {};
    page.dwSize = sizeof(page);
    page.dwFlags = PSP_DEFAULT;
    // The description borrows the string's buffer, so the title must not change while the
    // description is in use.
    if (!m_headerTitle.empty()) {
        page.dwFlags |= PSP_USEHEADERTITLE;
        page.pszHeaderTitle = m_headerTitle.c_str();
    }
    if (!m_headerSubTitle.empty()) {
        page.dwFlags |= PSP_USEHEADERSUBTITLE;
        page.pszHeaderSubTitle = m_headerSubTitle.c_str();
    }
    page.hInstance = module;
    page.pszTemplate = MAKEINTRESOURCEW(m_templateId);
    page.pfnDlgProc = &CPropertyPage::StaticProc;
    page.lParam = reinterpret_cast<LPARAM>(this);
}

void CPropertyPage::OnHelp()
{
    if (m_sheet)
        m_sheet->OnPageHelp();
}

bool CPropertyPage::OnSheetNotify(NMHDR* header, LRESULT& result)
{
    result = 0;
    switch (header->code) {
    case PSN_SETACTIVE: {
        // Recorded before OnSetActive runs, so that the handler can ask the sheet which page is
        // being left.
        if (m_sheet)
            m_sheet->OnPageActivating();
        // Cleared for each activation; otherwise the target of an earlier refusal would redirect
        // this one.
        m_refusalTarget = 0;
        bool shown = OnSetActive();
        if (m_sheet)
            m_sheet->OnPageActivated(this, shown);
        // A refusal answers -1 (skip on) or the template id of the page to show.
        result = shown ? 0 : m_refusalTarget ? static_cast<LRESULT>(m_refusalTarget) : -1;
        return true;
    }
    // TRUE means stay here, the reverse of the handler's answer, hence the swapped values; Finish
    // and Cancel below swap them too.
    case PSN_KILLACTIVE:
        result = OnKillActive() ? FALSE : TRUE;
        return true;
    case PSN_WIZNEXT:
        result = OnWizardNext();
        return true;
    case PSN_WIZBACK:
        result = OnWizardBack();
        return true;
    case PSN_WIZFINISH:
        result = OnWizardFinish() ? FALSE : TRUE;
        return true;
    case PSN_QUERYCANCEL:
        // After a handler failed the sheet closes without asking.
        result = (m_sheet && m_sheet->HasFailed()) || OnQueryCancel() ? FALSE : TRUE;
        return true;
    case PSN_RESET:
        OnReset();
        return true;
    case PSN_HELP:
        OnHelp();
        return true;
    case PSN_APPLY:
        result = PSNRET_NOERROR;
        return true;
    default:
        return false;
    }
}

bool CPropertyPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // PSN_ codes come from the sheet, the page's parent.
    if (msg == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // The codes are unsigned and count down from PSN_FIRST, so PSN_FIRST is the upper bound
        // and PSN_LAST the lower.
        if (header && header->code <= PSN_FIRST && header->code >= PSN_LAST &&
            header->hwndFrom == ::GetParent(m_hWnd)) {
            result = 0;
            return OnSheetNotify(header, result);
        }
    }
    return CDialogWindow::OnMessage(msg, wParam, lParam, result);
}

INT_PTR CALLBACK CPropertyPage::StaticProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CPropertyPage* self = nullptr;
    if (msg == WM_INITDIALOG) {
        auto* description = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        self = reinterpret_cast<CPropertyPage*>(description->lParam);
        self->m_hWnd = wnd;
        ::SetWindowLongPtrW(wnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        // The start page may be created before the sheet's own callback runs.
        if (self->m_sheet && !self->m_sheet->GetHwnd())
            self->m_sheet->Attach(::GetParent(wnd));
    } else {
        self = reinterpret_cast<CPropertyPage*>(::GetWindowLongPtrW(wnd, DWLP_USER));
    }
    // Messages that arrive before WM_INITDIALOG find no object stored yet and get the default
    // handling.
    if (!self)
        return FALSE;
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(wnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
        return FALSE;
    }
    try {
        LRESULT result = 0;
        if (!self->OnMessage(msg, wParam, lParam, result))
            return FALSE;
        return giDialogAnswer(wnd, msg, result);
    } catch (...) {
        if (self->m_sheet)
            self->m_sheet->Fail(std::current_exception());
        return msg == WM_INITDIALOG ? TRUE : FALSE;
    }
}
