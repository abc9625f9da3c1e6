/*
 * Drives another process's wizard through window messages and polling. A page step waits for its
 * page, fills it in, takes a screenshot and presses Next, which leaves the road on the page the
 * following step waits for. The first failure is kept in m_error; after it the steps give up
 * before touching the wizard, so a caller may chain them and look at Ok() or Error() at the end.
 * Long waits keep calling AnswerBox, because an open message box would hold the wizard up.
 * RoadThread runs such a chain on its own thread and copies the results out when it ends.
 */
#include "WizardRoad.h"
#include <commctrl.h>
#include <algorithm>
#include <mutex>
#include "GuiTestUtil.h"
#include "RemoteListView.h"
#include "Screenshot.h"
#include "WizardResource.h"

namespace {

constexpr int kMessageText = 0xFFFF;  // the text control of a message box
// WaitMonitor reads row[0] and row[8], so this must not drop below 9.
constexpr int kMonitorColumns = 9;

// One screenshot at a time: the window is raised first, and another road's
// window must not be raised over it meanwhile.
std::mutex g_shooting;

bool Visible(HWND wnd) { return wnd && ::IsWindowVisible(wnd); }

std::wstring Two(int n) { return (n < 10 ? L"0" : L"") + std::to_wstring(n); }

bool IsMessageBox(HWND wnd) { return Visible(::GetDlgItem(wnd, kMessageText)); }

}  // namespace

// The driver is kept by reference and must outlive the road. The sheet is only moved, never
// resized or activated.
WizardRoad::WizardRoad(WizardDriver& driver, std::wstring who, ScreenQuarter place) : m_d(driver), m_who(std::move(who))
{
    // On a 1920 x 1080 screen w is 960 and h is 540, so BottomRight puts the sheet at 968, 548.
    const int w = ::GetSystemMetrics(SM_CXSCREEN) / 2, h = ::GetSystemMetrics(SM_CYSCREEN) / 2;
    const bool right = place == ScreenQuarter::TopRight || place == ScreenQuarter::BottomRight;
    const bool bottom = place == ScreenQuarter::BottomLeft || place == ScreenQuarter::BottomRight;
    ::SetWindowPos(m_d.Sheet(), nullptr, (right ? w : 0) + 8, (bottom ? h : 0) + 8, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring WizardRoad::TextOf(HWND wnd)
{
    const LRESULT length = ::SendMessageW(wnd, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
        return {};
    // WM_GETTEXT counts the terminating null in the size it is given but not in its result: a text
    // of 5 characters needs room for 6 and is cut back to 5. The result, not the length asked
    // earlier, sets the final size, as the text may change between the two messages.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got = ::SendMessageW(wnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// Boxes and dialogs are sought on the sheet's thread only, so a road does not answer those of
// another station.
DWORD WizardRoad::UiThread() const { return ::GetWindowThreadProcessId(m_d.Sheet(), nullptr); }

// Only the first reason is kept, since later ones would be its consequences. The error is set
// before the two screenshots, the sheet's and the whole screen's. The result is false so that a
// step can end with "return Fail(...)".
bool WizardRoad::Fail(const std::wstring& why)
{
    if (m_error.empty()) {
        m_error = m_who + L": " + why;
        Shot(L"failed", nullptr);
        Shot(L"failed-screen", ::GetDesktopWindow());
    }
    return false;
}

// A window that is already gone is skipped without using up a number. The number is counted per
// road and padded to two digits: the third shot of "A", called "vault", is named "A-03-vault".
void WizardRoad::Shot(const std::wstring& what, HWND wnd)
{
    if (!wnd)
        wnd = m_d.Sheet();
    if (!::IsWindow(wnd))
        return;
    std::lock_guard<std::mutex> one(g_shooting);
    if (wnd != ::GetDesktopWindow())
        gvShowOnTopPainted(wnd);
    const std::wstring path =
        gsSaveScreenshot(wnd == ::GetDesktopWindow() ? nullptr : wnd, m_who + L"-" + Two(++m_shot) + L"-" + what);
    if (!path.empty())
        m_shots.push_back(path);
}

// True means that a box was found, so waiting loops look again at once instead of sleeping. The
// first button present in the order below is pressed: Yes/No gets Yes, Abort/Retry/Ignore gets
// Retry, and Cancel is taken only when none of the other three exists.
bool WizardRoad::AnswerBox()
{
    HWND box = ghFindThreadDialog(UiThread(), [&](HWND w) { return w != m_d.Sheet() && IsMessageBox(w); });
    if (!box)
        return false;
    const std::wstring text = TextOf(::GetDlgItem(box, kMessageText));
    m_boxes.push_back(text);
    Shot(L"box", box);
    for (int button : {IDOK, IDYES, IDRETRY, IDCANCEL})
        if (::GetDlgItem(box, button)) {
            WizardDriver::Answer(box, button);
            break;
        }
    return true;
}

// A progress dialog is known by exclusion: a dialog of the wizard's thread that is neither the
// sheet nor a message box and has a Cancel button.
HWND WizardRoad::ProgressDialog() const
{
    return ghFindThreadDialog(UiThread(), [&](HWND w) {
        return w != m_d.Sheet() && !IsMessageBox(w) && ::GetDlgItem(w, IDCANCEL) != nullptr;
    });
}

bool WizardRoad::WaitPage(int dialogId, DWORD timeoutMs)
{
    if (!Ok())
        return false;
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (m_d.PageId() != dialogId) {
        // Checked before the time limit, so a closed wizard is reported at once and not as a page
        // that did not show.
        if (!::IsWindow(m_d.Sheet()))
            return Fail(L"the wizard closed while page " + std::to_wstring(dialogId) + L" was awaited");
        if (::GetTickCount64() > end)
            return Fail(L"page " + std::to_wstring(dialogId) + L" did not show (page " + std::to_wstring(m_d.PageId()) +
                        L" shows)");
        if (!AnswerBox())
            ::Sleep(50);
    }
    // The page has painted its controls before anyone reads or shoots it.
    ::RedrawWindow(m_d.Sheet(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return true;
}

// The click comes before any look at Ok(), so callers must have made sure that the road still
// stands; WaitPage checks it only afterwards.
bool WizardRoad::Next(int dialogId, DWORD timeoutMs)
{
    m_d.Click(kRoadNext);
    return WaitPage(dialogId, timeoutMs);
}

bool WizardRoad::Welcome(int taskButton, int firstPage)
{
    if (!WaitPage(IDD_WIZARD_WELCOME))
        return false;
    if (!::IsWindowEnabled(m_d.Control(taskButton)))
        return Fail(L"the task " + std::to_wstring(taskButton) + L" cannot be chosen");
    if (!m_d.ChooseRadio(taskButton))
        return Fail(L"the task " + std::to_wstring(taskButton) + L" was not chosen");
    Shot(L"welcome");
    return Next(firstPage);
}

// The file list is polled because it need not be filled as soon as the folder is set. CB_SETCURSEL
// sends the parent no notification, so CBN_SELCHANGE is sent by hand; without it the page would
// not hear of the choice.
bool WizardRoad::TakeFile(const std::wstring& folder, const std::wstring& fileName)
{
    if (!WaitPage(IDD_WIZARD_SLAVE))
        return false;
    ::SendMessageW(m_d.Control(IDC_SLAVE_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    HWND list = m_d.Control(IDC_SLAVE_FILE_LIST);
    int index = -1;
    gbWaitUntil([&] {
        // Starting at -1 searches the whole list, ignoring case. CB_ERR is -1, so an index of 0 or
        // more means found.
        index = static_cast<int>(::SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(fileName.c_str())));
        return index >= 0;
    }, 30000);
    if (index < 0)
        return Fail(L"the agent page does not list " + fileName);
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(m_d.Page(), WM_COMMAND, MAKEWPARAM(IDC_SLAVE_FILE_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    Shot(L"agent");
    if (!Next(IDD_WIZARD_SLAVE_SUMMARY))
        return false;
    Shot(L"summary");
    return true;
}

bool WizardRoad::ContinueRemembered(const std::wstring& path)
{
    if (!WaitPage(IDD_WIZARD_CONTINUE))
        return false;
    const std::wstring shown = TextOf(m_d.Control(IDC_CONTINUE_PATH));
    // Compared without regard to case, as Windows paths may differ in case and still name the same
    // file.
    if (::CompareStringOrdinal(shown.c_str(), -1, path.c_str(), -1, TRUE) != CSTR_EQUAL)
        return Fail(L"the Continue page shows '" + shown + L"', not " + path);
    Shot(L"continue");
    if (!Next(IDD_WIZARD_SLAVE_SUMMARY))
        return false;
    Shot(L"summary");
    return true;
}

bool WizardRoad::AnalyseToFinish()
{
    if (!Ok())
        return false;
    if (!Next(IDD_WIZARD_FINISH, 180000))
        return false;
    if (!gbWaitUntil([&] { return Visible(m_d.SheetButton(IDC_FINISH_CONTINUE)); }, 30000))
        return Fail(L"the Finish page shows no Continue");
    Shot(L"finish");
    return true;
}

// The run has ended when the sheet's finish button is visible and reads "Exit"; visibility alone
// is not enough. Each pass checks the time limit, then boxes, then the progress dialog.
bool WizardRoad::RunToExit(DWORD timeoutMs, const std::function<bool()>& cancelWhen)
{
    if (!Ok())
        return false;
    HWND proceed = m_d.SheetButton(IDC_FINISH_CONTINUE);
    if (!gbWaitUntil([&] { return Visible(proceed) && ::IsWindowEnabled(proceed); }, 30000))
        return Fail(L"Continue cannot be clicked");
    m_d.Click(IDC_FINISH_CONTINUE);
    HWND exit = m_d.SheetButton(kRoadFinish);
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    std::vector<std::wstring> progressShown;  // each progress dialog once, by its title
    bool cancelled = false;
    while (!(Visible(exit) && TextOf(exit) == L"Exit")) {
        if (::GetTickCount64() > end)
            return Fail(L"the run did not end");
        if (AnswerBox())
            continue;
        if (HWND progress = ProgressDialog()) {
            const std::wstring title = TextOf(progress);
            if (std::find(progressShown.begin(), progressShown.end(), title) == progressShown.end()) {
                progressShown.push_back(title);
                ::Sleep(300);  // its first texts
                Shot(L"progress", progress);
            }
            // Cancel is clicked once at most. The click is posted, not sent: a sent one would
            // return only after the wizard had handled it, and a question box opened by it would
            // then block the very loop that has to answer it.
            if (cancelWhen && !cancelled && cancelWhen()) {
                ::PostMessageW(::GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
                cancelled = true;
            }
        }
        ::Sleep(50);
    }
    if (cancelWhen && !cancelled)
        return Fail(L"the run ended before it was cancelled");
    // The summary is written and scrolled to its end.
    ::Sleep(300);
    Shot(L"exit");
    return true;
}

bool WizardRoad::Exit()
{
    if (!Ok())
        return false;
    m_d.Click(kRoadFinish);
    return m_d.WaitClosed(30000) || Fail(L"Exit did not close the wizard");
}

bool WizardRoad::OpenMonitor(const std::wstring& folder)
{
    if (!WaitPage(IDD_WIZARD_MONITOR))
        return false;
    ::SendMessageW(m_d.Control(IDC_MONITOR_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    Shot(L"monitor");
    return Next(IDD_WIZARD_MONITOR_PROGRESS);
}

std::vector<MonitorRow> WizardRoad::MonitorRows() const
{
    std::vector<MonitorRow> rows;
    HWND list = m_d.Control(IDC_MONITOR_LIST);
    const int n = giRemoteListCount(list);
    for (int i = 0; i < n; ++i) {
        MonitorRow row;
        for (int c = 0; c < kMonitorColumns; ++c)
            row.push_back(gsRemoteListItemText(list, i, c));
        rows.push_back(row);
    }
    return rows;
}

// Succeeds when the list has exactly the given number of rows and done holds for each of them;
// with 3 expected, two finished rows are not enough. With 0 expected, an empty list succeeds at
// once.
bool WizardRoad::WaitMonitor(const std::wstring& what, size_t rows, const std::function<bool(const MonitorRow&)>& done,
                             DWORD timeoutMs)
{
    if (!Ok())
        return false;
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    std::vector<std::wstring> lastStates;
    for (;;) {
        const std::vector<MonitorRow> now = MonitorRows();
        std::vector<std::wstring> states;
        bool all = now.size() == rows;
        for (const MonitorRow& row : now) {
            // Host and state alone are compared; percent or elapsed time would cause a new
            // screenshot at nearly every pass.
            states.push_back(row[0] + L"|" + row[8]);
            all = all && done(row);
        }
        if (states != lastStates) {
            lastStates = states;
            Shot(what);
        }
        // Tested after the screenshot, so the final state is pictured too.
        if (all)
            return true;
        if (::GetTickCount64() > end)
            return Fail(L"the monitor did not show " + what);
        ::Sleep(200);
    }
}

bool WizardRoad::CloseMonitor()
{
    if (!Ok())
        return false;
    m_d.Click(IDCANCEL);
    const ULONGLONG end = ::GetTickCount64() + 30000;
    // Boxes are answered while waiting, since the question on closing would otherwise keep the
    // sheet open.
    while (::IsWindow(m_d.Sheet())) {
        if (::GetTickCount64() > end)
            return Fail(L"the monitor did not close");
        if (!AnswerBox())
            ::Sleep(50);
    }
    return true;
}

RoadThread::RoadThread(DWORD processId, std::wstring who, ScreenQuarter place, std::function<void(WizardRoad&)> steps)
{
    // Started in the body and not in the initializer list: m_thread is declared before the members
    // the thread writes, which must exist first. The thread holds this, hence no copying and a
    // join in the destructor.
    m_thread = std::thread([this, processId, who = std::move(who), place, steps = std::move(steps)] {
        const bool shown = WizardDriver::Attach(processId, [&](WizardDriver& d) {
            WizardRoad road(d, who, place);
            steps(road);
            m_error = road.Error();
            m_boxes = road.Boxes();
            m_shots = road.Shots();
        }, 60000);
        if (!shown)
            m_error = who + L": the wizard did not show";
    });
}

// May be called again, as the destructor does: the second call finds nothing to join and returns
// the same error. Boxes and shots may be read only after it.
std::wstring RoadThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_error;
}
