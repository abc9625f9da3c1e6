#pragma once
// One user's road through the wizard of a Traviso process of its own (a
// station's program), page by page, as the GUI end-to-end tests and the demo
// drive it. Every page the road passes is kept as a screenshot
// "<who>-<nn>-<page>"; message boxes on the way are answered (OK, else Yes)
// and their texts kept. A step that cannot go on says why and the road stops.
#include <windows.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "WizardDriver.h"

// The quarter of the screen where a station's windows stand, so that the
// stations' windows do not cover one another in a screenshot.
enum class ScreenQuarter { TopLeft, TopRight, BottomLeft, BottomRight };

// The version settings a road chooses (buttons of the Version settings page).
struct RoadVersionSettings {
    bool overwrite = false;
    int revision = 0;          // new versions: the revision button; 0 keeps the page's
    bool overwriteAll = false;
    int variant = 0;           // overwriting one version: its variant button
    bool skipBrokenCheck = false;
};

// What a road enters on the three settings pages.
struct RoadSettings {
    std::wstring comment;
    std::wstring logFolder;
    int files = 0;              // work instruction files; 0: the work is not divided
    std::wstring sharedFolder;  // their shared (UNC) folder
    std::vector<std::wstring> notify;  // logins ticked in the users dialog; none: no notification
};

// The broken assembly warning as the road read it, when it showed.
struct BrokenWarningSeen {
    bool shown = false;
    std::wstring message;
    // Its list's rows: file name, folder, referenced file.
    std::vector<std::vector<std::wstring>> rows;
};

// A row of the monitor's list: host, file, comment, percent, batches, files,
// start, elapsed, state.
using MonitorRow = std::vector<std::wstring>;

class WizardRoad {
public:
    WizardRoad(WizardDriver& driver, std::wstring who, ScreenQuarter place);

    bool Ok() const noexcept { return m_error.empty(); }
    const std::wstring& Error() const noexcept { return m_error; }
    const std::vector<std::wstring>& Boxes() const noexcept { return m_boxes; }
    const std::vector<std::wstring>& Shots() const noexcept { return m_shots; }
    WizardDriver& Driver() const noexcept { return m_d; }

    // Welcome: the task chosen (its radio button), Next to its first page.
    bool Welcome(int taskButton, int firstPage);
    // Agent page: the folder typed, the file chosen from the list, Next to the summary.
    bool TakeFile(const std::wstring& folder, const std::wstring& fileName);
    // Version page: the release chosen; Vault page: the vault chosen, Next logs in.
    bool ChooseVault(int releaseButton, const std::wstring& vaultName);
    // Search page: the vault's root folder with its subfolders, as the page
    // starts, or the CSV list; the Files page lists (listed) what was found;
    // Next to the Version settings page.
    bool Search(const std::wstring& csvPath, int& listed);
    // Version settings: each mode looked at, then the road's; Next. A broken
    // assembly warning on the way is read (its details shown) and taken as
    // it stands: OK upgrades the assemblies it lists too.
    bool ChooseVersionSettings(const RoadVersionSettings& settings, BrokenWarningSeen& warning);
    // The three settings pages; the third's Next analyses up to the Finish
    // page. The users to notify are ticked in the users dialog of the second
    // page; notifyListed: the logins its list then shows.
    bool Settings(const RoadSettings& settings, std::vector<std::wstring>& notifyListed);
    // The Finish page's Monitor: the monitor program it starts, 0 when none.
    DWORD OpenMonitorProgram();
    // Continue page of a restart: it shows the path; Next to the summary.
    bool ContinueRemembered(const std::wstring& path);
    // Agent summary: Next analyses up to the Finish page.
    bool AnalyseToFinish();
    // Finish page: Continue; the validations and the run to their end (the
    // boxes answered) and the exit mode. cancelWhen, asked while a progress
    // dialog shows, clicks its Cancel once it says so.
    bool RunToExit(DWORD timeoutMs, const std::function<bool()>& cancelWhen = {});
    // Exit (or Close) closes the wizard without a question.
    bool Exit();

    // Monitor page: the folder typed, Next to the progress page.
    bool OpenMonitor(const std::wstring& folder);
    std::vector<MonitorRow> MonitorRows() const;
    // Waits until the monitor shows rows rows that each satisfy done; a
    // screenshot named what at every change of a row's host or state.
    bool WaitMonitor(const std::wstring& what, size_t rows, const std::function<bool(const MonitorRow&)>& done,
                     DWORD timeoutMs);
    // Close on the monitor progress page, with its question answered.
    bool CloseMonitor();

    // The text of a control of another process (WM_GETTEXT is carried across).
    static std::wstring TextOf(HWND wnd);
    // A screenshot of a window of the road (the sheet when null) with that name.
    void Shot(const std::wstring& what, HWND wnd = nullptr);
    // Stops the road with a reason; false.
    bool Fail(const std::wstring& why);
    // Waits for the page, answering boxes on the way.
    bool WaitPage(int dialogId, DWORD timeoutMs = 60000);
    // Presses Next, then waits for the page (WaitPage).
    bool Next(int dialogId, DWORD timeoutMs = 60000);

private:
    DWORD UiThread() const;
    bool ReadBrokenWarning(HWND dialog, BrokenWarningSeen& warning);
    bool ChooseUsers(const std::vector<std::wstring>& logins, std::vector<std::wstring>& listed);
    // A message box of the wizard's thread, answered; false when none shows.
    bool AnswerBox();
    HWND ProgressDialog() const;

    WizardDriver& m_d;
    std::wstring m_who;
    int m_shot = 0;
    std::wstring m_error;
    std::vector<std::wstring> m_boxes;
    std::vector<std::wstring> m_shots;
};

// A road of a Traviso process on a thread of its own; what it found is read
// once it has ended.
class RoadThread {
public:
    RoadThread(DWORD processId, std::wstring who, ScreenQuarter place, std::function<void(WizardRoad&)> steps);
    ~RoadThread() { Join(); }
    RoadThread(const RoadThread&) = delete;
    RoadThread& operator=(const RoadThread&) = delete;
    // Waits for the road to end; its error, empty when it went through.
    std::wstring Join();
    const std::vector<std::wstring>& Boxes() const { return m_boxes; }
    const std::vector<std::wstring>& Shots() const { return m_shots; }

private:
    std::thread m_thread;
    std::wstring m_error;
    std::vector<std::wstring> m_boxes, m_shots;
};

// The sheet's buttons.
inline constexpr int kRoadBack = 0x3023;
inline constexpr int kRoadNext = 0x3024;
inline constexpr int kRoadFinish = 0x3025;
