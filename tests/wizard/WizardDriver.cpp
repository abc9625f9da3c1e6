#include "WizardDriver.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <thread>
#include "GuiTestUtil.h"
#include "TravisoApp.h"

namespace {

constexpr wchar_t kSheetTitle[] = L"Vortan Korvid Traviso Tool";

// A sheet of the wizard: the dialog with the sheet's Cancel and the About button.
bool IsWizardSheet(HWND wnd)
{
    return ::GetDlgItem(wnd, IDCANCEL) && ::GetDlgItem(wnd, 1074);
}

}  // namespace

void WizardDriver::Run(const std::wstring& commandLine, const std::function<void(WizardDriver&)>& user)
{
    gvInitTestControls();
    const DWORD ui = ::GetCurrentThreadId();
    std::thread userThread([&] {
        HWND sheet = ghWaitThreadDialog(ui, &IsWizardSheet, 30000);
        if (!sheet) {
            ADD_FAILURE() << "the wizard did not show";
            return;
        }
        WizardDriver driver(ui, sheet);
        user(driver);
        driver.CloseWhateverIsOpen();
    });
    CTravisoApp app(commandLine);
    app.InitInstance();
    app.ExitInstance();
    userThread.join();
}

bool WizardDriver::Attach(DWORD processId, const std::function<void(WizardDriver&)>& user, DWORD timeoutMs)
{
    HWND sheet = ghWaitProcessWindow(processId, &IsWizardSheet, timeoutMs);
    if (!sheet)
        return false;
    WizardDriver driver(::GetWindowThreadProcessId(sheet, nullptr), sheet);
    user(driver);
    return true;
}

HWND WizardDriver::Page() const
{
    return reinterpret_cast<HWND>(::SendMessageW(m_sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

int WizardDriver::PageId() const
{
    HWND page = Page();
    if (!page)
        return 0;
    LRESULT index = ::SendMessageW(m_sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0);
    return index < 0 ? 0 : static_cast<int>(::SendMessageW(m_sheet, PSM_INDEXTOID, static_cast<WPARAM>(index), 0));
}

bool WizardDriver::WaitPage(int dialogId) const
{
    return gbWaitUntil([&] { return PageId() == dialogId; }, 30000);
}

void WizardDriver::Click(int id) const
{
    HWND control = Control(id);
    if (!control)
        control = SheetButton(id);
    ::PostMessageW(control, BM_CLICK, 0, 0);
}

bool WizardDriver::ChooseRadio(int id) const
{
    Click(id);
    return gbWaitUntil([&] { return ::SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; });
}

HWND WizardDriver::WaitDialog(const std::wstring& title, DWORD timeoutMs) const
{
    HWND dialog = ghWaitThreadDialog(m_uiThread, [&](HWND w) { return w != m_sheet && gsWindowText(w) == title; }, timeoutMs);
    // Let it paint before anyone reads or shoots it.
    if (dialog)
        ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    return dialog;
}

HWND WizardDriver::WaitMessageBox(DWORD timeoutMs) const
{
    HWND box = ghWaitThreadDialog(
        m_uiThread, [&](HWND w) { return w != m_sheet && ::IsWindowVisible(::GetDlgItem(w, 0xFFFF)); }, timeoutMs);
    if (box)
        ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    return box;
}

std::wstring WizardDriver::MessageText(HWND box)
{
    return gsWindowText(::GetDlgItem(box, 0xFFFF));
}

bool WizardDriver::Answer(HWND box, int button)
{
    ::PostMessageW(::GetDlgItem(box, button), BM_CLICK, 0, 0);
    return gbWaitUntil([&] { return !::IsWindow(box); });
}

bool WizardDriver::WaitClosed(DWORD timeoutMs) const
{
    return gbWaitUntil([&] { return !::IsWindow(m_sheet); }, timeoutMs);
}

void WizardDriver::CloseWhateverIsOpen() const
{
    // Boxes and dialogs first (the answer that lets the wizard go), then the sheet.
    for (int round = 0; round < 50 && ::IsWindow(m_sheet); ++round) {
        HWND other = ghFindThreadDialog(m_uiThread, [&](HWND w) { return w != m_sheet; });
        if (other) {
            for (int button : {IDYES, IDOK, IDCANCEL})
                if (HWND b = ::GetDlgItem(other, button)) {
                    ::PostMessageW(b, BM_CLICK, 0, 0);
                    break;
                }
            if (!::GetDlgItem(other, IDYES) && !::GetDlgItem(other, IDOK) && !::GetDlgItem(other, IDCANCEL))
                ::PostMessageW(other, WM_CLOSE, 0, 0);
        } else {
            ::PostMessageW(m_sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        }
        gbWaitUntil([&] { return !::IsWindow(m_sheet); }, 200);
    }
}
