#pragma once
// One page of a CPropertySheet, made from a dialog template resource, with
// virtual handlers in place of message maps (the shape of CDialog). The page's
// procedure stores `this` at WM_INITDIALOG and turns the sheet's PSN_
// notifications into the handlers below. A handler may throw: the exception
// closes the sheet and CPropertySheet::DoModal raises it again.
#include <windows.h>
#include <prsht.h>
#include <string>
#include "DialogWindow.h"

class CPropertySheet;

class CPropertyPage : public CDialogWindow {
public:
    // templateId: the page's dialog template, looked up in the sheet's module.
    explicit CPropertyPage(UINT templateId) noexcept : m_templateId(templateId) {}

    UINT GetTemplateId() const noexcept { return m_templateId; }
    // The sheet the page was added to; null before.
    CPropertySheet* GetSheet() const noexcept { return m_sheet; }

    // Wizard-97 header texts; set before the sheet runs (usually in the constructor).
    void SetHeaderTitle(std::wstring title) { m_headerTitle = std::move(title); }
    void SetHeaderSubTitle(std::wstring subTitle) { m_headerSubTitle = std::move(subTitle); }
    const std::wstring& GetHeaderTitle() const noexcept { return m_headerTitle; }

protected:
    // The page is about to be shown. True shows it, false skips to the next page
    // in the direction of travel (or to the page SetRefusalTarget named).
    virtual bool OnSetActive() { return true; }
    // While OnSetActive runs: when it refuses, the sheet shows the page with
    // this dialog template id instead of skipping on.
    void SetRefusalTarget(UINT templateId) noexcept { m_refusalTarget = templateId; }
    // The page is about to be left (Next, Back, Finish, another tab). True lets
    // it go, false keeps it.
    virtual bool OnKillActive() { return true; }
    // Next and Back of a wizard. The answer chooses where to go:
    //   0  = the next (previous) page in order,
    //   -1 = stay on this page,
    //   >0 = the page whose dialog template id is that value.
    virtual LRESULT OnWizardNext() { return 0; }
    virtual LRESULT OnWizardBack() { return 0; }
    // Finish of a wizard. True closes the sheet, false keeps it open.
    virtual bool OnWizardFinish() { return true; }
    // Cancel or the close box. True closes the sheet, false keeps it open.
    virtual bool OnQueryCancel() { return true; }
    // The sheet closes through Cancel (after OnQueryCancel agreed).
    virtual void OnReset() {}
    // Help was asked for while this page is shown; the base asks the sheet.
    virtual void OnHelp();
    // The sheet's PSN_ notifications go to the handlers above; every other
    // message (OnInitDialog, OnCommand, OnNotify, ...) to CDialogWindow's switch.
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    friend class CPropertySheet;
    // Fills the page description handed to CreatePropertySheetPageW.
    void FillDescription(PROPSHEETPAGEW& page, HINSTANCE module);
    bool OnSheetNotify(NMHDR* header, LRESULT& result);
    static INT_PTR CALLBACK StaticProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    UINT m_refusalTarget = 0;
    CPropertySheet* m_sheet = nullptr;
    std::wstring m_headerTitle;
    std::wstring m_headerSubTitle;
};
