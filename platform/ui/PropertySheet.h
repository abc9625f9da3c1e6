#pragma once
// A modal property sheet (in wizard-97 mode for the wizard) over pages made from
// dialog templates, with virtual handlers in place of message maps. The sheet
// window is subclassed once it exists; OnInitDialog runs then, and every later
// message passes OnMessage first. The sheet tracks the active page and the page
// being left. An exception from a sheet or page handler closes the sheet and
// DoModal raises it again: none crosses a window procedure.
#include <windows.h>
#include <prsht.h>
#include <exception>
#include <string>
#include <vector>
#include "PropertyPage.h"
#include "Subclass.h"
#include "Window.h"

class CPropertySheet : public CWindow {
public:
    // The wizard buttons' control ids.
    static constexpr int kBackId = 0x3023;
    static constexpr int kNextId = 0x3024;
    static constexpr int kFinishId = 0x3025;
    static constexpr int kHelpId = 0x0009;  // IDHELP

    // startPage: index of the page shown first.
    CPropertySheet(std::wstring caption, HWND parent, UINT startPage) noexcept
        : m_caption(std::move(caption)), m_parent(parent), m_startPage(startPage) {}
    virtual ~CPropertySheet() = default;
    CPropertySheet(const CPropertySheet&) = delete;
    CPropertySheet& operator=(const CPropertySheet&) = delete;

    // Pages are shown in the order added; the sheet does not own them.
    void AddPage(CPropertyPage& page);
    // Wizard-97 with a header area showing the bitmap resource headerBitmapId.
    void SetWizard97(UINT headerBitmapId) noexcept { m_wizard = true; m_headerBitmap = headerBitmapId; }
    // Shows a Help button on the sheet and every page.
    void SetHasHelp(bool hasHelp) noexcept { m_hasHelp = hasHelp; }
    // Module of the dialog templates and the header bitmap (the program's by default).
    void SetResourceModule(HINSTANCE module) noexcept { m_module = module; }
    // The window icon; not owned.
    void SetIcon(HICON icon) noexcept { m_icon = icon; }

    // Runs the sheet modally. Returns what PropertySheetW returns (positive after
    // Finish or OK, 0 after Cancel, -1 when it cannot be created). Raises again
    // what a handler raised.
    INT_PTR DoModal();

    int GetPageCount() const noexcept { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const noexcept;
    // Index of the page in this sheet, -1 when it is not one of its pages.
    int GetPageIndex(const CPropertyPage* page) const noexcept;
    // The page shown; null before the first page was shown.
    CPropertyPage* GetActivePage() const noexcept { return m_active; }
    int GetActiveIndex() const noexcept { return m_active ? GetPageIndex(m_active) : static_cast<int>(m_startPage); }
    // While a page's OnSetActive runs: the page being left (null at the first display).
    CPropertyPage* GetPageLeft() const noexcept { return m_pageLeft; }
    // Before DoModal: the start page; while running: shows the page.
    void SetActivePage(int index);

    // Posted, as the sheet asks for it while it switches pages: PSWIZB_ flags.
    void SetWizardButtons(DWORD flags) const noexcept { PostMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags)); }
    // Turns Next into a Finish button labelled text (and hides Back).
    void SetFinishText(const std::wstring& text) const noexcept { SendMessage(PSM_SETFINISHTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str())); }
    // Presses a sheet button as the user would (PSBTN_ value); posted.
    void PressButton(int button) const noexcept { PostMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(button)); }
    CWindow GetButton(int id) const noexcept { return GetDlgItem(id); }
    // The caption shown in the title bar while page is active; ignored for a
    // page that is not in this sheet.
    void SetPageCaption(CPropertyPage& page, const std::wstring& caption);

    // A visible push button with tab stop on the sheet, in the sheet's font;
    // destroyed with the sheet. Raises ComError when it cannot be created.
    CWindow CreateButton(int id, const std::wstring& text, const RECT& place);

    // Ends the sheet because of a handler's exception; DoModal raises it.
    void Fail(std::exception_ptr failure) noexcept;
    bool HasFailed() const noexcept { return static_cast<bool>(m_failure); }

protected:
    // Called once the sheet window, its buttons and the start page exist.
    virtual void OnInitDialog() {}
    // A WM_COMMAND of a control of the sheet itself (a button added at run time).
    // True when handled; false passes it to the sheet's own procedure.
    virtual bool OnCommand(int /*id*/, int /*notifyCode*/, HWND /*control*/) { return false; }
    // Help was asked for on a page.
    virtual void OnHelp() {}
    // Every message of the sheet window before the sheet's own procedure. True and
    // result when handled (the message then does not reach the sheet's procedure).
    virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    friend class CPropertyPage;
    // Page notifications that the sheet tracks.
    void OnPageActivating() noexcept { m_pageLeft = m_active; }
    void OnPageActivated(CPropertyPage* page, bool shown) noexcept;
    void OnPageHelp() { OnHelp(); }
    void ApplyCaption() noexcept;

    static int CALLBACK SheetCallback(HWND wnd, UINT msg, LPARAM lParam);

    // The sheet window's subclass: its messages go to OnMessage, failures to Fail.
    class SheetHook : public CSubclassedWindow {
    public:
        explicit SheetHook(CPropertySheet& sheet) noexcept : m_sheet(sheet) {}

    protected:
        bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
        {
            return m_sheet.OnMessage(msg, wParam, lParam, result);
        }
        void OnFailure(std::exception_ptr failure) noexcept override { m_sheet.Fail(failure); }

    private:
        CPropertySheet& m_sheet;
    };

    std::wstring m_caption;
    HWND m_parent;
    UINT m_startPage;
    HINSTANCE m_module = nullptr;
    HICON m_icon = nullptr;
    bool m_wizard = false;
    bool m_hasHelp = false;
    UINT m_headerBitmap = 0;
    std::vector<CPropertyPage*> m_pages;
    std::vector<std::wstring> m_pageCaptions;
    CPropertyPage* m_active = nullptr;
    CPropertyPage* m_pageLeft = nullptr;
    std::exception_ptr m_failure;
    SheetHook m_hook{*this};
};
