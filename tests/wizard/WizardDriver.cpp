#include "WizardDriver.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>
#include "GuiTestUtil.h"
#include "ProcessStacks.h"
#include "Screenshot.h"
#include "TravisoApp.h"
#include "UniqueHandle.h"
#include "ui/MessagePump.h"

namespace {

constexpr wchar_t kSheetTitle[] = L"Vortan Korvid Traviso Tool";
// The longest a test waits for the application to end once its user is done,
// and for the wizard's thread to answer one message.
constexpr DWORD kEndWaitMs = 60000;
constexpr DWORD kAnswerWaitMs = 20000;

// A sheet of the wizard: the dialog with the sheet's Cancel and the About button.
bool IsWizardSheet(HWND wnd)
{
    return ::GetDlgItem(wnd, IDCANCEL) && ::GetDlgItem(wnd, 1074);
}

// A message to a window of the wizard's thread; 0 when it gets no answer in time.
LRESULT SendBounded(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(wnd, msg, wParam, lParam, SMTO_NORMAL, kAnswerWaitMs, &result)) {
        if (::IsWindow(wnd))
            ADD_FAILURE() << "message 0x" << std::hex << msg << " got no answer within " << std::dec
                          << kAnswerWaitMs / 1000 << " s: the wizard's thread is stuck";
        return 0;
    }
    return static_cast<LRESULT>(result);
}

}  // namespace

void WizardDriver::Run(const std::wstring& commandLine, const std::function<void(WizardDriver&)>& user)
{
    gvInitTestControls();
    const DWORD ui = ::GetCurrentThreadId();
    std::atomic<bool> ended{false};
    UniqueHandle userDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread userThread([&] {
        HWND sheet = ghWaitThreadDialog(ui, &IsWizardSheet, 30000);
        if (sheet) {
            WizardDriver driver(ui, sheet);
            user(driver);
        } else {
            ADD_FAILURE() << "the wizard did not show within 30 s";
        }
        CloseUntilEnded(ui, ended);
        ::SetEvent(userDone.Get());
    });
    CTravisoApp app(commandLine);
    app.InitInstance();
    app.ExitInstance();
    ended = true;
    // Pumping: what the user thread still sends to a window of this thread is answered.
    if (gdwWaitPumping(userDone.Get(), kEndWaitMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the user thread did not end within " << kEndWaitMs / 1000 << " s of the application";
        std::abort();
    }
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

HWND WizardDriver::Focus() const
{
    GUITHREADINFO info = {sizeof(info)};
    return ::GetGUIThreadInfo(m_uiThread, &info) ? info.hwndFocus : nullptr;
}

HWND WizardDriver::Page() const
{
    return reinterpret_cast<HWND>(SendBounded(m_sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

int WizardDriver::PageId() const
{
    HWND page = Page();
    if (!page)
        return 0;
    LRESULT index = SendBounded(m_sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0);
    return index < 0 ? 0 : static_cast<int>(SendBounded(m_sheet, PSM_INDEXTOID, static_cast<WPARAM>(index), 0));
}

bool WizardDriver::WaitPage(int dialogId) const
{
    if (gbWaitUntil([&] { return PageId() == dialogId; }, 30000))
        return true;
    // What holds the wizard: a box or dialog it shows, or where its threads
    // (and its CAD application's) stand.
    std::wstring showing;
    ghFindThreadDialog(m_uiThread, [&](HWND w) {
        if (w != m_sheet && ::IsWindowVisible(w))
            showing += L"; a dialog \"" + gsWindowText(w) + L"\" shows: " + MessageText(w);
        return false;
    });
    const std::wstring stacks = gsGetArtifactsFolder() + L"\\wait-page-" + std::to_wstring(::GetCurrentProcessId()) +
                                L"-" + std::to_wstring(::GetTickCount64()) + L".stacks.txt";
    gvSaveProcessStacks(::GetCurrentProcessId(), stacks);
    gsSaveScreenshot(nullptr, L"wait-page-" + std::to_wstring(dialogId));
    std::wcout << L"page " << dialogId << L" did not show within 30 s; page " << PageId() << L" shows" << showing
               << L"; the stacks are in " << stacks << std::endl;
    return false;
}

void WizardDriver::Click(int id) const
{
    HWND control = Control(id);
    if (!control)
        control = SheetButton(id);
    ::PostMessageW(control, BM_CLICK, 0, 0);
}

bool WizardDriver::ClickToPage(int id, int dialogId) const
{
    Click(id);
    return WaitPage(dialogId);
}

std::wstring WizardDriver::ClickToBox(int id, const std::wstring& shot, int button) const
{
    Click(id);
    return AnswerBox(shot, button);
}

std::wstring WizardDriver::AnswerBox(const std::wstring& shot, int button) const
{
    HWND box = WaitMessageBox();
    if (!box)
        return kNoBox;
    const std::wstring text = MessageText(box);
    if (!shot.empty())
        gsSaveScreenshot(box, shot);
    Answer(box, button);
    return text;
}

bool WizardDriver::ChooseRadio(int id) const
{
    Click(id);
    return gbWaitUntil([&] { return SendBounded(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; });
}

HWND WizardDriver::WaitDialog(const std::wstring& title, DWORD timeoutMs) const
{
    HWND dialog = ghWaitThreadDialog(m_uiThread, [&](HWND w) { return w != m_sheet && gsWindowText(w) == title; }, timeoutMs);
    // Let it paint before anyone reads or shoots it.
    if (dialog)
        gvPaintNow(dialog);
    return dialog;
}

HWND WizardDriver::WaitMessageBox(DWORD timeoutMs) const
{
    HWND box = ghWaitThreadDialog(
        m_uiThread, [&](HWND w) { return w != m_sheet && ::IsWindowVisible(::GetDlgItem(w, 0xFFFF)); }, timeoutMs);
    if (box)
        gvPaintNow(box);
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

void WizardDriver::CloseUntilEnded(DWORD uiThread, const std::atomic<bool>& ended)
{
    // Boxes and dialogs first (the answer that lets the wizard go), then the
    // sheet, also one that showed late, and whatever shows after it.
    const ULONGLONG end = ::GetTickCount64() + kEndWaitMs;
    HWND sheet = nullptr;
    while (!ended) {
        if (::GetTickCount64() >= end) {
            ADD_FAILURE() << "the application did not end within " << kEndWaitMs / 1000
                          << " s of the test's end: its modal loops are left";
            ::PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
            return;
        }
        if (!::IsWindow(sheet))
            sheet = ghFindThreadDialog(uiThread, &IsWizardSheet);
        HWND other = ghFindThreadDialog(uiThread, [&](HWND w) { return w != sheet; });
        // One step at a time: what a press or an answer sets off (a question, the
        // end of the page's work) is waited for before the next.
        const auto settled = [&] {
            return ended || !::IsWindow(sheet) ||
                   ghFindThreadDialog(uiThread, [&](HWND w) { return w != sheet && w != other; });
        };
        if (other) {
            for (int button : {IDYES, IDOK, IDCANCEL})
                if (HWND b = ::GetDlgItem(other, button)) {
                    ::PostMessageW(b, BM_CLICK, 0, 0);
                    break;
                }
            if (!::GetDlgItem(other, IDYES) && !::GetDlgItem(other, IDOK) && !::GetDlgItem(other, IDCANCEL))
                ::PostMessageW(other, WM_CLOSE, 0, 0);
            gbWaitUntil(settled, 5000);
        } else if (sheet) {
            ::PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
            gbWaitUntil(settled, 5000);
        } else {
            gbWaitUntil([&] { return ended.load(); }, 200);
        }
    }
}
