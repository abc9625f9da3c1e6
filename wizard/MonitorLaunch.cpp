/*
 * Looks for another process of a given program that shows the monitor page, and brings its windows
 * to the front. The process list is narrowed by image name and computer, then each visible
 * top-level window is asked through property sheet messages which page it shows. Those questions
 * cross process borders, so each has a time limit, and a window that fails one counts as not being
 * the monitor.
 */
#include "MonitorLaunch.h"
#include <psapi.h>
#include <prsht.h>
#include <vector>
#include "PathParts.h"
#include "Station.h"
#include "UniqueHandle.h"
#include "WizardResource.h"

namespace {

constexpr DWORD kMaxProcesses = 1024;
// A window of another process that does not answer within this is passed over.
constexpr UINT kAnswerWaitMs = 2000;

bool gbImageIs(DWORD pid, const wchar_t* imageName)
{
    // This limited right is enough to read the image path. A process that cannot be opened counts
    // as no match.
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return false;
    wchar_t path[MAX_PATH * 2];
    DWORD size = ARRAYSIZE(path);
    if (!::QueryFullProcessImageNameW(process.Get(), 0, path, &size))
        return false;
    // Only the file name is compared, without regard to case, so a copy in another folder matches
    // as well.
    return ::lstrcmpiW(gsFileNamePart(std::wstring(path, size)).c_str(), imageName) == 0;
}

std::vector<HWND> gvTopLevelWindows(DWORD pid)
{
    struct Walk {
        DWORD pid;
        std::vector<HWND> windows;
    } walk{pid, {}};
    ::EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(wnd, &owner);
            if (owner == w->pid && ::IsWindowVisible(wnd))
                w->windows.push_back(wnd);
            // TRUE keeps the enumeration going, so the windows are collected to the last one.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.windows;
}

bool gbAsk(HWND wnd, UINT msg, WPARAM wParam, LRESULT& answer)
{
    DWORD_PTR result = 0;
    // Zero means a timeout or failure, and the answer is then left unchanged; a window's own
    // answer of 0 still returns true.
    if (!::SendMessageTimeoutW(wnd, msg, wParam, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerWaitMs, &result))
        return false;
    answer = static_cast<LRESULT>(result);
    return true;
}

// The dialog id of the page a wizard sheet of another process shows; 0 for a
// window that is no such sheet.
int giShownPageId(HWND sheet)
{
    // Tested before any message is sent: the sheet messages are plain WM_USER numbers, which could
    // mean something else to another kind of window.
    if (!::GetDlgItem(sheet, IDC_ABOUT_BUTTON))
        return 0;
    LRESULT page = 0, index = -1, id = 0;
    if (!gbAsk(sheet, PSM_GETCURRENTPAGEHWND, 0, page) || !page)
        return 0;
    // The sheet gives no id for a page window directly, so the way goes from window to index to
    // id. Index 0 is the first page; only a negative one is a failure.
    if (!gbAsk(sheet, PSM_HWNDTOINDEX, static_cast<WPARAM>(page), index) || index < 0)
        return 0;
    if (!gbAsk(sheet, PSM_INDEXTOID, static_cast<WPARAM>(index), id))
        return 0;
    return static_cast<int>(id);
}

}  // namespace

bool gbBringRunningMonitorForward(const wchar_t* imageName, int monitorPageId)
{
    std::vector<DWORD> ids(kMaxProcesses);
    DWORD bytes = 0;
    if (!::EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return false;
    // The call returns bytes: 800 bytes are 200 process ids of 4 bytes each.
    ids.resize(bytes / sizeof(DWORD));
    const DWORD self = ::GetCurrentProcessId();
    for (DWORD pid : ids) {
        // A monitor of another station of a shared test machine is another computer's.
        if (pid == 0 || pid == self || !gbImageIs(pid, imageName) || !gbIsProcessOfThisComputer(pid))
            continue;
        const std::vector<HWND> windows = gvTopLevelWindows(pid);
        bool monitor = false;
        // Once one window matches, the others are not asked, which saves their possible waits. The
        // page id sought must not be 0, as that is the answer for windows that are no sheet.
        for (HWND wnd : windows)
            monitor = monitor || giShownPageId(wnd) == monitorPageId;
        if (!monitor)
            continue;
        // All visible windows of the process are raised, not only the sheet, so its open message
        // boxes come along.
        for (HWND wnd : windows) {
            if (::IsIconic(wnd))
                ::ShowWindow(wnd, SW_RESTORE);
            ::SetForegroundWindow(wnd);
        }
        // The search ends at the first process with a monitor. The result says that one was found,
        // even if Windows refused to change the foreground window.
        return true;
    }
    return false;
}
