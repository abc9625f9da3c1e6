#pragma once
// CVNUpgradeMgr: the concrete upgrade manager, CUpgradeMgr plus a live
// connection to the VORTAN CAD application through its COM automation (a
// local server). It starts, watches, restarts and closes the application,
// loads the tool's add-ins, receives the application's events (CControlItem)
// and answers the installed-release questions. The CAD is driven by one thread
// at a time; the hang watchdog and the dialog dismisser run on their own
// threads for the manager's life and share only atomic state with it.
//
// Safety: the manager acts only on the CAD process it started (its handle is
// taken right after "GetProcessID()") and on exit processes (VORTQUIT.exe)
// that lie in the CAD folder and run in this session; no process is
// terminated by its name alone.
#include <windows.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <ComPtr.h>
#include <UniqueHandle.h>
#include <VortappLib.h>
#include "ControlItem.h"
#include "manager/UpgradeMgr.h"

class CHangWatchdog;

// Named mutex held around every creation of the CAD application on this desktop.
inline constexpr wchar_t kCadActivationMutex[] = L"Local\\Traviso.CadActivation";
class CDialogDismisser;

// Waits and limits of the application control; tests shorten them.
struct CadTimings {
    DWORD miWatchdogLimitMs = 1200 * 1000;   // one CAD call or creation at most
    DWORD miDismisserIntervalMs = 1000;      // between two window walks
    DWORD miForcedExitWaitMs = 45 * 1000;    // forced close: for the exit request
    DWORD miAfterTerminateWaitMs = 15 * 1000;
    DWORD miExitFailureWaitMs = 20 * 1000;   // forced close after a failed exit request
    DWORD miActivationWaitMs = 1200 * 1000;  // for another start on this desktop to finish its creation
};

class CVNUpgradeMgr : public CControlItem, public CUpgradeMgr {
public:
    explicit CVNUpgradeMgr(std::int32_t targetYear, const CadTimings& timings = CadTimings());
    ~CVNUpgradeMgr() override;

    // The CAD operations of CUpgradeMgr.
    std::int32_t miGetTargetVersion() override;
    void mvSetTargetVersion(std::int32_t year) override;
    bool mbStartCadApp(const wchar_t* cadPath, bool probeOnly, bool quiet) override;
    bool mbCloseCadApp(bool force) override;
    bool mbIsCadOwnerFile(const std::wstring& path) override;
    bool mbIsTargetVersionInstalled() override;
    bool mbGetCadExePath(std::wstring& path) override;
    void mvDetectCadBuild() override;
    void mvWarnEnabledAddIns() override;
    std::wstring msGetTargetDisplayName() override;
    ConvertResult miConvertFile(_CONVFILEINFO* record, _FILEVERSION* version) override;

    // True when no VORTAPP.exe runs; otherwise text 107 unless quiet, and false.
    bool mbCheckCadClosed(bool quiet);
    // True as soon as the process has ended; false when it still runs after ms.
    bool mbWaitForProcessExit(HANDLE process, DWORD ms);
    void mvStartHangWatchdog();
    void mvStopHangWatchdog();
    void mvStartDialogDismisser();
    void mvStopDialogDismisser();
    // Load or unload the add-ins of a ";"-separated list in the held application.
    void mvLoadCadAddIns(const std::wstring& list);
    void mvUnloadCadAddIns(const std::wstring& list);
    // True when the application reports a start-up error worth stopping for
    // (shown in a message box), or when asking for its messages fails.
    bool mbReadStartupErrors();

    // The event handler of DISPID 14: logs the path and sets the flag.
    BOOL mvOnReferencedFileNotFound(const std::wstring& path);
    const EventSinkMap* GetEventSinkMap() const override;

    // For the conversion and the memory test, on the thread that drives the CAD.
    IVortApp* mpoGetCadApp() const noexcept { return m_cadApp.Get(); }
    HANDLE mhGetCadProcess() const noexcept { return m_cadProcess.Get(); }
    bool mbIsHangWatchdogArmed() const noexcept;
    bool mbIsDialogDismisserRunning() const noexcept;
    const CadTimings& moGetTimings() const noexcept { return m_timings; }
    void mvSetTimings(const CadTimings& timings) { m_timings = timings; }
    // The label of the last labelled CAD call ("OpenDoc6()", ...).
    const std::wstring& msGetLastLabel() const noexcept { return m_lastLabel; }

    // Sets the label of a CAD call, then throws ComError(hr, label) when hr failed.
    void mvCall(const wchar_t* label, HRESULT hr);

    // Fields of the CAD automation, in order.
    std::int32_t m_targetYear = -1;       // 2008..2026 supported; -1 until known
    ComPtr<IVortApp> m_cadApp;            // the running application; null when none is held
    std::atomic<bool> m_referenceMissing{false};  // set by DISPID 14, cleared before each open
    bool m_registryView64 = true;         // the CAD's keys are read in the 64-bit view
    bool m_baselinePending = false;       // the next successful conversion measures the baseline again
    bool m_retryPending = false;          // the previous conversion's CAD call failed

protected:
    // Shows a message box (the seam tests replace); returns the button chosen.
    virtual int miShowMessage(const std::wstring& text, UINT type);

private:
    bool mbStartCore(bool probeOnly, bool quiet);
    // Ends what a failed start started: asked to exit, then ended by its handle.
    void mvCloseFailedStart();
    void mvReportStartFailure(HRESULT hr);
    void mvReportInitFailure(const ComError& e);
    // Reads "TRVAddInPath" of the vault client's machine key; false when missing.
    bool mbReadAddInPath(std::wstring& list);
    void mvRunAddIns(const std::wstring& list, bool load);
    // The folder of the CAD program: the held process's image folder, else the
    // registry's installation folder.
    std::wstring msCadFolder();
    void mvTerminateExitProcesses();
    // Process ids whose windows the dismisser may answer.
    bool mbIsOwnCadProcess(DWORD pid);
    void mvOnWatchdogExpired();
    void mvMeasureBaseline();

    CadTimings m_timings;
    std::wstring m_lastLabel;
    // The CAD process started by this manager, with its id and image folder.
    // Guarded by m_processLock, since the watchdog's thread may terminate it.
    std::mutex m_processLock;
    UniqueHandle m_cadProcess;
    std::atomic<DWORD> m_ownPid{0};
    std::wstring m_cadFolder;
    // A start in progress: when its creation began and ended (FILETIMEs; the
    // end 0 while it runs) and the folder it starts from. Creations are made
    // one at a time, so until the id is known the process of that folder
    // created within this span is this manager's.
    std::atomic<ULONGLONG> m_startTime{0};
    std::atomic<ULONGLONG> m_startEndTime{0};
    std::wstring m_startFolder;
    std::unique_ptr<CHangWatchdog> m_watchdog;
    std::unique_ptr<CDialogDismisser> m_dismisser;
};

// Keeps the manager's hang watchdog armed over the CAD calls of one scope: a
// CAD that stops answering one of them is ended at the watchdog's limit, which
// makes the pending call fail. At its end the watchdog is armed again when it
// was armed before (a new period), else disarmed.
class WatchedCadCalls {
public:
    explicit WatchedCadCalls(CVNUpgradeMgr& mgr) : m_mgr(mgr), m_wasArmed(mgr.mbIsHangWatchdogArmed())
    {
        m_mgr.mvStartHangWatchdog();
    }
    ~WatchedCadCalls()
    {
        if (m_wasArmed) m_mgr.mvStartHangWatchdog();
        else m_mgr.mvStopHangWatchdog();
    }
    WatchedCadCalls(const WatchedCadCalls&) = delete;
    WatchedCadCalls& operator=(const WatchedCadCalls&) = delete;

private:
    CVNUpgradeMgr& m_mgr;
    bool m_wasArmed;
};

// Items of an add-in list: trimmed, split at ";", and only those ending in
// "dll" (case-sensitive), each trimmed.
std::vector<std::wstring> gvSplitAddInList(const std::wstring& list);
// Append every element of a variant's one-dimensional array (4-byte integers,
// or texts copied out) from the lower to the upper bound, then clear it.
void gvSafeArrayToLongVector(VARIANT& value, std::vector<long>& out);
void gvSafeArrayToPtrVector(VARIANT& value, std::vector<std::wstring>& out);
// "VORTAN <year>" and the build tag's suffix from the build text.
std::wstring gsCadBuildName(const std::wstring& buildText);
// StrCmpLogicalW(a, b) < 0.
bool gbCompareTitlesLogical(const std::wstring& a, const std::wstring& b);
bool gbIs64BitWindows();
