// CVNUpgradeMgr: construction, start, close, add-ins, start-up errors, the
// watchdog and dismisser hooks and the owner-file test.
#include "VNUpgradeMgr.h"
#include <Bstr.h>
#include "CadProcess.h"
#include "util/Str.h"
#include "util/Text.h"
#include "DialogDismisser.h"
#include "HangWatchdog.h"
#include "state/WizardState.h"
#include "util/KazRegistry.h"
#include "util/TranslatedFormat.h"
#include <PathParts.h>
#include "util/Prompt.h"

namespace {

// The image name by which running applications are counted, recognised as this manager's and
// ended.
const wchar_t kCadImage[] = L"VORTAPP.exe";

// The ProgID of the application class of a release year; empty when it has none.
std::wstring gsCadProgId(std::int32_t year)
{
    // The version number is the year less 1992: 2008 gives 16 and 2026 gives 34. A year outside
    // the range gives an empty text, which mbStartCore reports as a class not registered, without
    // asking COM.
    if (year < 2008 || year > 2026) return {};
    return L"Vortapp.Application." + std::to_wstring(year - 1992);
}

// The title of the system's common dialog that the dismisser cancels.
std::wstring gsReadCommonDialogTitle()
{
    // Reads the title from the system library's own resources, so it is in the language that
    // library shows. It stays empty when the library or the string cannot be loaded.
    std::wstring title;
    if (HMODULE lib = ::LoadLibraryW(L"COMDLG32")) {
        wchar_t buffer[256] = {};
        if (::LoadStringW(lib, 385, buffer, 256) > 0) title = buffer;
        ::FreeLibrary(lib);
    }
    return title;
}

// Connects event 14 to its handler; the entry with id 0 ends the table. The cast to a base class
// method is valid because the map is handed out by CVNUpgradeMgr objects only.
const CControlItem::EventSinkEntry kVNEvents[] = {
    {14, static_cast<BOOL (CControlItem::*)(const std::wstring&)>(&CVNUpgradeMgr::mvOnReferencedFileNotFound)},
    {0, nullptr},
};

} // namespace

CVNUpgradeMgr::CVNUpgradeMgr(std::int32_t targetYear, const CadTimings& timings)
    : m_targetYear(targetYear), m_timings(timings)
{
    for (const wchar_t* ext : {L"vtnprt", L"prt", L"vtnasm", L"asm", L"vtndrw", L"drw"})
        m_handledExtensions.insert(ext);
    // Each new manager makes the wizard forget an earlier detection. There may be no wizard, hence
    // the test.
    if (UpgradeWizardState* wizard = gpoGetWizard()) wizard->m_cadBuildDetected = false;
    // Both helpers call back into this object from their own threads, so they must be gone before
    // its fields are; the destructor sees to that.
    m_watchdog = std::make_unique<CHangWatchdog>(m_timings.miWatchdogLimitMs, [this] { mvOnWatchdogExpired(); });
    m_dismisser = std::make_unique<CDialogDismisser>(m_timings.miDismisserIntervalMs,
                                                     [this](DWORD pid) { return mbIsOwnCadProcess(pid); });
}

// The order matters. The events are detached and the reference released while the calls are still
// watched, so an application that hangs there can be ended. Only then do the two threads go, and
// the process state they use after them.
CVNUpgradeMgr::~CVNUpgradeMgr()
{
    {
        WatchedCadCalls watched(*this);
        mvUnadvise();
        m_cadApp.Reset();  // the application is not asked to exit
    }
    // The threads reach the process state below.
    m_watchdog.reset();
    m_dismisser.reset();
}

const CControlItem::EventSinkMap* CVNUpgradeMgr::GetEventSinkMap() const
{
    // Linked to the base class's map, so events not listed here can still be found there. Built
    // once and shared by all managers.
    static const EventSinkMap map = {CControlItem::GetEventSinkMap(), kVNEvents};
    return &map;
}

// Called through the event table. It leaves a mark in m_referenceMissing and does not clear it;
// the warning is written only when there is a main log.
BOOL CVNUpgradeMgr::mvOnReferencedFileNotFound(const std::wstring& path)
{
    if (m_mainLog) m_mainLog->mvWriteLineId(true, 195, L"WARNING: Referenced file '%s' not found.", path.c_str());
    m_referenceMissing = true;
    return TRUE;
}

int CVNUpgradeMgr::miShowMessage(const std::wstring& text, UINT type)
{
    return giPrompt(::GetActiveWindow(), text, gsText(225, L"Traviso Tool"), type);
}

// The call has already run when its result arrives here. The label is stored before the check, so
// m_lastLabel names the latest labelled call even after a throw, and unlabelled calls can be
// reported under it.
void CVNUpgradeMgr::mvCall(const wchar_t* label, HRESULT hr)
{
    m_lastLabel = label;
    gvThrowIfFailed(hr, label);
}

bool CVNUpgradeMgr::mbIsHangWatchdogArmed() const noexcept { return m_watchdog->mbIsArmed(); }
bool CVNUpgradeMgr::mbIsDialogDismisserRunning() const noexcept { return m_dismisser->mbIsRunning(); }

// Hands over the limit again each time, so a changed timing takes effect at the next start.
void CVNUpgradeMgr::mvStartHangWatchdog()
{
    m_watchdog->mvSetLimit(m_timings.miWatchdogLimitMs);
    m_watchdog->mvArm();
}

void CVNUpgradeMgr::mvStopHangWatchdog() { m_watchdog->mvDisarm(); }

// The interval and the dialog title are passed afresh on each start.
void CVNUpgradeMgr::mvStartDialogDismisser()
{
    m_dismisser->mvSetInterval(m_timings.miDismisserIntervalMs);
    m_dismisser->mvStart(gsReadCommonDialogTitle());
}

void CVNUpgradeMgr::mvStopDialogDismisser() { m_dismisser->mvStop(); }

// Comes from the watchdog when a watched call took too long. Ending the process makes the blocked
// COM call in the other thread return with an error, and the normal failure handling takes over
// from there. The lock keeps the handle from being closed or replaced during this.
void CVNUpgradeMgr::mvOnWatchdogExpired()
{
    std::lock_guard<std::mutex> lock(m_processLock);
    if (m_cadProcess) {
        ::TerminateProcess(m_cadProcess.Get(), 255);
    } else if (ULONGLONG since = m_startTime; since) {
        // A start whose process id is not known yet: its process is the one
        // of the CAD folder that began during the creation (no other creation
        // runs meanwhile; the end is 0 while the creation runs).
        giTerminateProcesses(m_startFolder, kCadImage, since, m_startEndTime);
    }
}

bool CVNUpgradeMgr::mbIsOwnCadProcess(DWORD pid)
{
    // A known process id decides alone. Before it is known, a process counts as own if it is an
    // application from the start folder that began during the creation. With neither an id nor a
    // start under way, nothing is own.
    if (DWORD own = m_ownPid) return pid == own;
    ULONGLONG since = m_startTime;
    if (!since) return false;
    std::wstring folder;
    {
        // Held only while the folder is copied, so the process search does not keep the watchdog
        // or the starting thread waiting.
        std::lock_guard<std::mutex> lock(m_processLock);
        folder = m_startFolder;
    }
    for (DWORD p : gvFindProcesses(folder, kCadImage, since, m_startEndTime))
        if (p == pid) return true;
    return false;
}

// Prefers the folder of the process that was really started, noted by mbStartCore, to the
// installed path. Empty when neither is known.
std::wstring CVNUpgradeMgr::msCadFolder()
{
    {
        std::lock_guard<std::mutex> lock(m_processLock);
        if (!m_cadFolder.empty()) return m_cadFolder;
    }
    std::wstring exe;
    return mbGetCadExePath(exe) ? gsFolderOf(exe) : std::wstring();
}

// Ends the VORTQUIT.exe processes of this CAD folder. It runs before a start, after a failed one
// and after every close.
void CVNUpgradeMgr::mvTerminateExitProcesses() { giTerminateProcesses(msCadFolder(), L"VORTQUIT.exe"); }

// The exit code decides, not the result of the wait: a process ended with code 255 gives true, one
// still running gives false. A missing handle gives false as well, since its end cannot be
// confirmed.
bool CVNUpgradeMgr::mbWaitForProcessExit(HANDLE process, DWORD ms)
{
    if (!process) return false;
    ::WaitForSingleObject(process, ms);
    DWORD code = STILL_ACTIVE;
    return ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

void CVNUpgradeMgr::mvMeasureBaseline()
{
    std::lock_guard<std::mutex> lock(m_processLock);
    m_cadWorkingSetBaseline = giProcessWorkingSet(m_cadProcess.Get());
}

// False when the key or the value is missing; start and close then leave the add-ins alone.
bool CVNUpgradeMgr::mbReadAddInPath(std::wstring& list)
{
    KazRegistry key;
    return key.mbOpenLocalMachine(L"Software\\Vortan\\Applications\\Korvid", KEY_READ) &&
           key.mbGetString(L"TRVAddInPath", list);
}

// Goes to the main log when there is one, otherwise to a message box. The line is put together
// from parts because each has its own text number for translation.
void CVNUpgradeMgr::mvReportStartFailure(HRESULT hr)
{
    if (m_mainLog) {
        m_mainLog->mvWriteId(true, 131, L"ERROR: ");
        m_mainLog->mvWriteId(true, 114, L"Failed to start VORTAN.");
        m_mainLog->mvWrite(false, L" ");
        m_mainLog->mvWriteLineId(false, 134, L"HRESULT was 0x%08X.", static_cast<unsigned>(hr));
    } else {
        miShowMessage(gsText(114, L"Failed to start VORTAN."), MB_OK | MB_ICONERROR);
    }
}

// Names the failing call and its code, as in "GetProcessID() failed with error code 0x80004005."
// As with a failed start, the log is used if there is one and a message box if not.
void CVNUpgradeMgr::mvReportInitFailure(const ComError& e)
{
    std::wstring failure = gsFormat(gsTranslatedFormat(201, L"%s failed with error code 0x%08X.").c_str(),
                                       e.GetLabel().c_str(), static_cast<unsigned>(e.GetErrorCode()));
    if (m_mainLog) {
        m_mainLog->mvWriteId(true, 131, L"ERROR: ");
        m_mainLog->mvWriteId(true, 125, L"Failed to initialize VORTAN process.");
        m_mainLog->mvWrite(true, L" ");
        m_mainLog->mvWriteLineId(true, 201, L"%s failed with error code 0x%08X.", e.GetLabel().c_str(),
                                 static_cast<unsigned>(e.GetErrorCode()));
    } else {
        miShowMessage(failure, MB_OK | MB_ICONERROR);
    }
}

bool CVNUpgradeMgr::mbStartCadApp(const wchar_t*, bool probeOnly, bool quiet)
{
    mvTerminateExitProcesses();
    // An application already held is left running and untouched; false here means that nothing new
    // was started.
    if (m_cadApp) return false;
    // A process of an earlier start that outlived its close is ended first.
    if (m_cadProcess) mbCloseCadApp(true);
    return mbStartCore(probeOnly, quiet);
}

// Works in two stages. First the application is created, one start at a time and under the
// watchdog; a failure there leaves no reference behind. Then events, add-ins, process id and
// appearance are set up; a ComError there goes through mvCloseFailedStart, so a half-prepared
// application is not kept.
bool CVNUpgradeMgr::mbStartCore(bool probeOnly, bool quiet)
{
    std::wstring progId = gsCadProgId(m_targetYear);
    {
        std::wstring exe;
        std::wstring folder = mbGetCadExePath(exe) ? gsFolderOf(exe) : std::wstring();
        std::lock_guard<std::mutex> lock(m_processLock);
        // Set before the creation begins: until the process id is known, the watchdog and the
        // dismisser find the new process by this folder.
        m_startFolder = folder;
    }
    // This result stands when the year has no ProgID and the creation is not tried.
    HRESULT hr = REGDB_E_CLASSNOTREG;
    ComPtr<IVortApp> app;
    {
        // One activation at a time on this desktop: every start registers one
        // class object, and two starts at once could be handed each other's
        // process. The wait comes before the watchdog is armed.
        UniqueHandle activation(::CreateMutexW(nullptr, FALSE, kCadActivationMutex));
        DWORD wait = activation ? ::WaitForSingleObject(activation.Get(), m_timings.miActivationWaitMs) : WAIT_FAILED;
        // An abandoned mutex also belongs to this thread now: its last holder ended without
        // releasing it. After a timeout or an error the start goes ahead without the mutex, and
        // must then not release it.
        bool held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        // The end is cleared before the start is set, so a thread that sees the new start time
        // does not combine it with the end of an earlier start.
        m_startEndTime = 0;
        m_startTime = giNowFileTime();
        mvStartHangWatchdog();
        mvStartDialogDismisser();
        try {
            CLSID clsid;
            if (!progId.empty()) hr = ::CLSIDFromProgID(progId.c_str(), &clsid);
            if (!progId.empty() && SUCCEEDED(hr))
                hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IVortApp), app.PutVoid());
        } catch (...) {
            hr = E_FAIL;
            app.Reset();
        }
        // Closes the time window. With a start at 100 and an end at 160, a process begun at 130 is
        // this start's, one begun at 200 is not.
        m_startEndTime = giNowFileTime();
        if (held) ::ReleaseMutex(activation.Get());
    }
    // Only the watchdog stops here. The dismisser keeps running until the application is closed or
    // the start fails.
    mvStopHangWatchdog();
    // A successful result without an object is treated as a failure too and reported as E_FAIL.
    if (FAILED(hr) || !app) {
        mvReportStartFailure(FAILED(hr) ? hr : E_FAIL);
        mvStopDialogDismisser();
        mvTerminateExitProcesses();
        m_startTime = 0;
        return false;
    }
    m_cadApp = app;

    bool result = true;
    // Lives until the function returns, so the clean-up in the catch block is covered as well.
    WatchedCadCalls watched(*this);
    try {
        // Missing event handlers are reported, but the start continues without them.
        if (!mbAdvise(m_cadApp.Get())) {
            if (m_mainLog) {
                m_mainLog->mvWriteId(true, 131, L"ERROR: ");
                m_mainLog->mvWriteLineId(true, 126, L"Failed to attach event handlers to the VORTAN object.");
            } else {
                miShowMessage(gsText(126, L"Failed to attach event handlers to the VORTAN object."),
                              MB_OK | MB_ICONERROR);
            }
        }
        // Zero means the id is not known yet. Should a call fail before it arrives, the clean-up
        // sees this and looks for the process by folder and time.
        m_cadProcessId = 0;
        std::wstring list;
        if (!probeOnly && mbReadAddInPath(list)) mvLoadCadAddIns(list);

        long pid = 0;
        mvCall(L"GetProcessID()", m_cadApp->GetProcessID(&pid));
        {
            // The handle is taken at once, so a later reuse of the id is never hit.
            std::lock_guard<std::mutex> lock(m_processLock);
            m_cadProcess.Reset(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE |
                                                 SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
            // Empty when the process could not be opened; the folder known so far then stays.
            std::wstring image = gsProcessImagePath(m_cadProcess.Get());
            if (!image.empty()) m_cadFolder = gsFolderOf(image);
        }
        m_cadProcessId = static_cast<std::uint32_t>(pid);
        // Set before the start time is cleared. The other way round, the dismisser could ask in
        // between, find neither an id nor a start, and take the application for a foreign one.
        m_ownPid = static_cast<DWORD>(pid);
        m_startTime = 0;

        // Under user control the application stays open when the last reference goes. A quiet
        // start leaves that off, hides the window and switches interaction off.
        if (!quiet) {
            mvCall(L"PutUserControl()", m_cadApp->put_UserControl(VARIANT_TRUE));
        } else {
            // The presentation properties carry no label of their own.
            gvThrowIfFailed(m_cadApp->put_Visible(VARIANT_FALSE), m_lastLabel.c_str());
            gvThrowIfFailed(m_cadApp->put_Interactive(VARIANT_FALSE), m_lastLabel.c_str());
        }
        if (probeOnly && mbReadStartupErrors()) {
            // Closed for good: a CAD that stays after the exit request is ended.
            mbCloseCadApp(true);
            result = false;
        }
        // The start-up errors may just have led to a close, so there may be nothing left to
        // measure.
        if (m_cadApp) mvMeasureBaseline();
        m_baselinePending = true;
        // The probe only tests that the application starts: it closes what it started.
        if (probeOnly && m_cadApp) {
            if (!mbCloseCadApp(true)) result = false;
        }
    } catch (const ComError& e) {
        // The application is closed before the report, so a message box waiting for an answer does
        // not keep the failed process running.
        mvCloseFailedStart();
        mvReportInitFailure(e);
        return false;
    }
    return result;
}

void CVNUpgradeMgr::mvCloseFailedStart()
{
    // Copied first, because mbCloseCadApp sets m_startTime back to 0.
    const ULONGLONG since = m_startTime, until = m_startEndTime;
    if (m_cadApp && m_cadProcessId != 0) {
        mbCloseCadApp(true);
    } else {
        // The process id never came: the reference goes, and the process
        // this start created (the CAD folder's one begun during the creation)
        // is ended.
        mvUnadvise();
        m_cadApp.Reset();
        std::wstring folder;
        {
            std::lock_guard<std::mutex> lock(m_processLock);
            folder = m_startFolder;
        }
        // Without a start time there is no window that would limit the search to this start's
        // process.
        if (since)
            giTerminateProcesses(folder, kCadImage, since, until);
        // The reference is already gone, so this takes the short way through mbCloseCadApp: it
        // resets the state, stops the dismisser and ends a process still tracked from before.
        mbCloseCadApp(true);
    }
    mvTerminateExitProcesses();
}

// Without force the application is only asked to exit and the result is true, whatever becomes of
// the process. With force the result is true only when the process is known to have ended. In both
// cases the reference is given up.
bool CVNUpgradeMgr::mbCloseCadApp(bool force)
{
    bool result = true;
    // With no application, or one whose process id never came, there is nobody to ask for an exit:
    // only the reference and a process left from before are dealt with.
    if (!m_cadApp || m_cadProcessId == 0) {
        {
            WatchedCadCalls watched(*this);
            mvUnadvise();
            m_cadApp.Reset();
        }
        m_cadProcessId = 0;
        {
            std::lock_guard<std::mutex> lock(m_processLock);
            // Without a handle (the id never came) the released reference is
            // all: an application not under user control ends with it.
            // A process that outlived an earlier close is still this
            // manager's: it is tracked until it is gone.
            if (m_cadProcess) {
                ::TerminateProcess(m_cadProcess.Get(), 255);
                if (mbWaitForProcessExit(m_cadProcess.Get(), m_timings.miAfterTerminateWaitMs))
                    m_cadProcess.Reset();
            }
            // While that process is still there its id stays too, so the dismisser goes on
            // recognising its dialogs as own until it is stopped.
            if (!m_cadProcess)
                m_ownPid = 0;
        }
        m_startTime = 0;
        mvStopDialogDismisser();
        mvTerminateExitProcesses();
        return true;
    }

    HRESULT hr = S_OK;
    {
        WatchedCadCalls watched(*this);
        std::wstring list;
        // Unloading the add-ins and detaching the events need a running application, so both come
        // before Quit.
        if (mbReadAddInPath(list)) mvUnloadCadAddIns(list);
        mvUnadvise();
        hr = m_cadApp->Quit();
    }
    HANDLE process = m_cadProcess.Get();
    if (SUCCEEDED(hr)) {
        if (force) {
            // Quit succeeded, but without a handle nobody can tell whether the process ended, so a
            // forced close counts as failed.
            if (!process) {
                result = false;
            } else if (!mbWaitForProcessExit(process, m_timings.miForcedExitWaitMs)) {
                ::TerminateProcess(process, 255);
                result = mbWaitForProcessExit(process, m_timings.miAfterTerminateWaitMs);
            }
        }
    } else if (force) {
        // Quit itself failed, so there is no point in waiting for a normal exit: the process is
        // ended at once. Without a handle the wait gives false.
        if (process) ::TerminateProcess(process, 255);
        result = mbWaitForProcessExit(process, m_timings.miExitFailureWaitMs);
    }
    {
        // The release reaches the application too: an application that
        // ignored the exit request, or is still ending, answers it.
        WatchedCadCalls watched(*this);
        m_cadApp.Reset();
    }
    if (!result && m_mainLog) m_mainLog->mvWriteLineId(true, 150, L"WARNING: Failed to close VORTAN process.");
    {
        // A forced close whose process did not end keeps its handle, so the
        // next close ends it; otherwise the process is let go.
        std::lock_guard<std::mutex> lock(m_processLock);
        // The handle and the id are kept in one case only: a forced close with a handle whose
        // process did not end. mbStartCadApp finds that handle and closes again before it starts
        // anew.
        if (!force || result || !process) {
            m_cadProcess.Reset();
            m_ownPid = 0;
        }
    }
    // No start is under way any more, so the search by time no longer matches any process.
    m_startTime = 0;
    mvStopDialogDismisser();
    mvTerminateExitProcesses();
    return result;
}

// Splits at semicolons and keeps the items that end in lower-case "dll", with the spaces around
// them removed: "a.dll;b.txt; c.dll" gives a.dll and c.dll.
std::vector<std::wstring> gvSplitAddInList(const std::wstring& list)
{
    std::vector<std::wstring> items;
    std::wstring rest = gsTrim(list);
    while (!rest.empty()) {
        size_t semi = rest.find(L';');
        std::wstring item = semi == std::wstring::npos ? rest : rest.substr(0, semi);
        // Each turn takes one item and its semicolon off the front. Without a semicolon the rest
        // becomes empty, which ends the loop.
        rest = semi == std::wstring::npos ? std::wstring() : rest.substr(semi + 1);
        // The length test comes first: for an item shorter than three characters, such as the
        // empty one between two semicolons, the start position would wrap around.
        if (item.size() >= 3 && item.compare(item.size() - 3, 3, L"dll") == 0) items.push_back(gsTrim(item));
    }
    return items;
}

// Shared by loading and unloading. Each item has its own try block, so one add-in that fails is
// logged with -1 and its error code, and the next is still handled.
void CVNUpgradeMgr::mvRunAddIns(const std::wstring& list, bool load)
{
    if (!m_cadApp) return;
    const wchar_t* label = load ? L"LoadAddIn()" : L"UnloadAddIn()";
    int id = load ? 387 : 388;
    const wchar_t* line = load ? L"Loaded AddIn path: '%s'; LoadAddIn() returns: %d"
                               : L"Unloaded AddIn path: '%s'; UnloadAddIn() returns: %d";
    for (const auto& item : gvSplitAddInList(list)) {
        try {
            long status = 0;
            Bstr path(item);
            mvCall(label, load ? m_cadApp->LoadAddIn(path.Get(), &status) : m_cadApp->UnloadAddIn(path.Get(), &status));
            if (m_mainLog) m_mainLog->mvWriteLineId(false, id, line, item.c_str(), static_cast<int>(status));
        } catch (const ComError& e) {
            if (m_mainLog) {
                m_mainLog->mvWriteLineId(true, id, line, item.c_str(), -1);
                m_mainLog->mvWriteLineId(true, 201, L"%s failed with error code 0x%08X.", label,
                                         static_cast<unsigned>(e.GetErrorCode()));
            }
        }
    }
}

void CVNUpgradeMgr::mvLoadCadAddIns(const std::wstring& list) { mvRunAddIns(list, true); }
void CVNUpgradeMgr::mvUnloadCadAddIns(const std::wstring& list) { mvRunAddIns(list, false); }

// Appends the elements of a one-dimensional array to out and then clears the variant, so the
// caller's value is empty afterwards. Anything else, an array of two dimensions for instance, adds
// nothing but is cleared all the same.
void gvSafeArrayToLongVector(VARIANT& value, std::vector<long>& out)
{
    if ((value.vt & VT_ARRAY) && value.parray && ::SafeArrayGetDim(value.parray) == 1) {
        // These values make an empty range, so the loop does not run if the bounds cannot be read.
        // The array need not start at 0.
        LONG low = 0, high = -1;
        ::SafeArrayGetLBound(value.parray, 1, &low);
        ::SafeArrayGetUBound(value.parray, 1, &high);
        for (LONG i = low; i <= high; ++i) {
            VARIANT element;
            ::VariantInit(&element);
            long v = 0;
            // Elements that are variants are converted to a long first: a 16-bit 16 becomes 16.
            // Otherwise the element is read directly.
            if ((value.vt & VT_TYPEMASK) == VT_VARIANT) {
                if (SUCCEEDED(::SafeArrayGetElement(value.parray, &i, &element)) &&
                    SUCCEEDED(::VariantChangeType(&element, &element, 0, VT_I4)))
                    v = element.lVal;
                ::VariantClear(&element);
            } else {
                ::SafeArrayGetElement(value.parray, &i, &v);
            }
            // An element that cannot be read is still added, as 0, so positions keep matching
            // those of the arrays that belong to it.
            out.push_back(v);
        }
    }
    ::VariantClear(&value);
}

// The counterpart for texts. It takes arrays of strings and of variants; an element of another
// type, or one that cannot be converted, becomes an empty text, which keeps the positions in step.
void gvSafeArrayToPtrVector(VARIANT& value, std::vector<std::wstring>& out)
{
    // The texts are copied: clearing the variant frees the strings it holds.
    if ((value.vt & VT_ARRAY) && value.parray && ::SafeArrayGetDim(value.parray) == 1) {
        LONG low = 0, high = -1;
        ::SafeArrayGetLBound(value.parray, 1, &low);
        ::SafeArrayGetUBound(value.parray, 1, &high);
        for (LONG i = low; i <= high; ++i) {
            std::wstring text;
            if ((value.vt & VT_TYPEMASK) == VT_BSTR) {
                // SafeArrayGetElement returns a copy of the string, which has to be freed here;
                // freeing null does nothing. The length comes from the string itself, so embedded
                // zeros do not cut it short.
                BSTR b = nullptr;
                if (SUCCEEDED(::SafeArrayGetElement(value.parray, &i, &b)) && b) text.assign(b, ::SysStringLen(b));
                ::SysFreeString(b);
            } else if ((value.vt & VT_TYPEMASK) == VT_VARIANT) {
                VARIANT element;
                ::VariantInit(&element);
                if (SUCCEEDED(::SafeArrayGetElement(value.parray, &i, &element)) &&
                    SUCCEEDED(::VariantChangeType(&element, &element, 0, VT_BSTR)) && element.bstrVal)
                    text.assign(element.bstrVal, ::SysStringLen(element.bstrVal));
                ::VariantClear(&element);
            }
            out.push_back(text);
        }
    }
    ::VariantClear(&value);
}

// True means the start has to be treated as failed. That includes the case where the messages
// cannot be fetched at all, after which the caller closes the application.
bool CVNUpgradeMgr::mbReadStartupErrors()
{
    if (!m_cadApp) return false;
    Variant texts, codesA, codesB;
    long count = 0;
    // Stored directly instead of through mvCall, because a failure is shown here and not thrown.
    m_lastLabel = L"GetErrorMessages()";
    HRESULT hr = m_cadApp->GetErrorMessages(texts.Put(), codesA.Put(), codesB.Put(), &count);
    if (FAILED(hr)) {
        miShowMessage(gsFormat(gsTranslatedFormat(196, L"GetErrorMessages() failed with error code 0x%08X.").c_str(),
                                  static_cast<unsigned>(hr)),
                      MB_OK | MB_ICONERROR);
        return true;
    }
    if (count == 0) return false;
    std::vector<std::wstring> messages;
    std::vector<long> a, b;
    gvSafeArrayToPtrVector(*texts.Get(), messages);
    gvSafeArrayToLongVector(*codesA.Get(), a);
    gvSafeArrayToLongVector(*codesB.Get(), b);
    // The three lists are read side by side, so the shortest sets the limit and no index goes past
    // its end.
    size_t n = std::min({messages.size(), a.size(), b.size()});
    for (size_t i = 0; i < n; ++i) {
        // Both codes must match at the same position: 0 with 16 shows the message and ends the
        // search, while the pairs 0 with 2 and 3 with 16 are passed over. Only the first match is
        // shown.
        if (a[i] == 0 && b[i] == 16) {
            miShowMessage(messages[i], MB_OK | MB_ICONERROR);
            return true;
        }
    }
    return false;
}

// Counts by image name alone, without a folder, so an application from any installation stops the
// user here, not just that of the target year.
bool CVNUpgradeMgr::mbCheckCadClosed(bool quiet)
{
    int running = giCountProcessImages(kCadImage);
    if (running == 0) return true;
    // A negative count is not taken as closed either; it returns false, but without the message,
    // since no running instance was found.
    if (running > 0 && !quiet)
        miShowMessage(gsText(107, L"Found running VORTAN instances. Close all VORTAN instances before continuing."),
                      MB_OK);
    return false;
}

// Needs both the "~$" at the start of the name and the hidden attribute. The name is tested first,
// so for ordinary files such as Part1.vtnprt the disk is not asked.
bool CVNUpgradeMgr::mbIsCadOwnerFile(const std::wstring& path)
{
    if (gsFileNamePart(path).compare(0, 2, L"~$") != 0) return false;
    // Attributes that cannot be read (INVALID_FILE_ATTRIBUTES) have every bit set.
    return (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0;
}
