// CVNUpgradeMgr against the real CAD stand-in: starts, closes, add-ins,
// the watchdog, the dismisser and the event sink.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <Bstr.h>
#include <CadProcess.h>
#include <util/KazRegistry.h>
#include "CadTestManager.h"
#include "CadTestSupport.h"

namespace {

class CadAppControl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    void TearDown() override { m_cad.EndAll(); }
    // Notes a started CAD process so the test ends it whatever happens.
    DWORD Track(const CVNUpgradeMgr& mgr)
    {
        if (mgr.mhGetCadProcess()) m_cad.Track(mgr.mhGetCadProcess());
        return mgr.m_cadProcessId;
    }
    DWORD Track(const CadJournalEntry& e) { return m_cad.Track(e); }
    DWORD Track(HANDLE process) { return m_cad.Track(process); }
    bool Alive(DWORD pid) const { return m_cad.Alive(pid); }
    bool Gone(DWORD pid, DWORD ms) const { return m_cad.Gone(pid, ms); }
    ComInit m_com;
    CadTestFolder m_folder{L"appcontrol"};
    CadProcesses m_cad;
};

TEST_F(CadAppControl, NormalStartHoldsTheApplicationWithUserControlAndItsProcess)
{
    CTestCadMgr mgr(2026);
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    DWORD pid = Track(mgr);
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(mgr.mpoGetCadApp());
    EXPECT_TRUE(Alive(pid));
    EXPECT_GT(mgr.m_cadWorkingSetBaseline, 0u);
    EXPECT_TRUE(mgr.m_baselinePending);
    EXPECT_TRUE(mgr.mbIsConnected());
    EXPECT_FALSE(mgr.mbIsHangWatchdogArmed());
    EXPECT_TRUE(mgr.mbIsDialogDismisserRunning());
    EXPECT_EQ(m_folder.Calls(L"PutUserControl", pid).size(), 1u);
    EXPECT_TRUE(m_folder.Calls(L"PutVisible", pid).empty());
    EXPECT_FALSE(mgr.mbCheckCadClosed(true));

    // A second start while held changes nothing.
    EXPECT_FALSE(mgr.mbStartCadApp(L"", false, false));
    EXPECT_EQ(mgr.m_cadProcessId, pid);
    EXPECT_EQ(m_folder.Calls(L"Create").size(), 1u);

    EXPECT_TRUE(mgr.mbCloseCadApp(true));
    EXPECT_FALSE(Alive(pid));
    EXPECT_FALSE(mgr.mpoGetCadApp());
    EXPECT_FALSE(mgr.mbIsConnected());
    EXPECT_FALSE(mgr.mbIsDialogDismisserRunning());
    EXPECT_EQ(mgr.m_cadProcessId, pid);  // left as it was
    EXPECT_EQ(m_folder.Calls(L"Unadvise", pid).size(), 1u);
    EXPECT_TRUE(mgr.mvMessages.empty());
}

TEST_F(CadAppControl, QuietStartHidesTheApplicationAndPlainCloseLetsItEnd)
{
    CTestCadMgr mgr(2024);
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, true));
    DWORD pid = Track(mgr);
    EXPECT_EQ(m_folder.Calls(L"PutVisible", pid).at(0).mvArgs.at(0), L"0");
    EXPECT_EQ(m_folder.Calls(L"PutInteractive", pid).at(0).mvArgs.at(0), L"0");
    EXPECT_TRUE(m_folder.Calls(L"PutUserControl", pid).empty());
    EXPECT_TRUE(mgr.mbCloseCadApp(false));
    EXPECT_TRUE(Gone(pid, 10000));
}

TEST_F(CadAppControl, ProbeStartClosesWhatItStartedAndStopsForStartupErrors)
{
    CTestCadMgr mgr(2026);
    ASSERT_TRUE(mgr.mbStartCadApp(L"", true, false));
    DWORD pid = Track(mgr);
    EXPECT_FALSE(mgr.mpoGetCadApp());
    EXPECT_FALSE(mgr.mbIsConnected());
    EXPECT_FALSE(mgr.mbIsDialogDismisserRunning());
    EXPECT_TRUE(Gone(pid, 10000));
    EXPECT_TRUE(m_folder.Calls(L"LoadAddIn").empty());

    // Only a message with codes A 0 and B 16 stops the probe.
    m_folder.Control({L"startup.message=Just a note|1|16", L"startup.message=Licence expired|0|16"});
    ASSERT_FALSE(mgr.mbStartCadApp(L"", true, false));
    DWORD second = Track(mgr);
    ASSERT_EQ(mgr.mvMessages.size(), 1u);
    EXPECT_EQ(mgr.mvMessages[0], L"Licence expired");
    EXPECT_FALSE(mgr.mpoGetCadApp());
    EXPECT_TRUE(Gone(second, 10000));
}

TEST_F(CadAppControl, YearWithoutAClassLogsTheFailureWithItsHresult)
{
    for (int year : {2007, 2027}) {
        CTestCadMgr mgr(year);
        mgr.OpenLog(m_folder.File(L"main" + std::to_wstring(year) + L".log"));
        EXPECT_FALSE(mgr.mbStartCadApp(L"", false, false));
        EXPECT_FALSE(mgr.mpoGetCadApp());
        EXPECT_FALSE(mgr.mbIsDialogDismisserRunning());
        mgr.m_mainLog->mvClose();
        std::wstring log = gsReadTextFile(mgr.m_mainLog->msGetPath());
        EXPECT_NE(log.find(L"ERROR: Failed to start VORTAN. HRESULT was 0x80040154."), std::wstring::npos) << log;
        // The HRESULT is not mirrored.
        EXPECT_NE(mgr.msMirror.find(L"ERROR: Failed to start VORTAN."), std::wstring::npos);
        EXPECT_EQ(mgr.msMirror.find(L"HRESULT"), std::wstring::npos);
    }
    // Without a main log the failure is a message box.
    CTestCadMgr mgr(2027);
    EXPECT_FALSE(mgr.mbStartCadApp(L"", false, false));
    ASSERT_EQ(mgr.mvMessages.size(), 1u);
    EXPECT_EQ(mgr.mvMessages[0], L"Failed to start VORTAN.");
}

TEST_F(CadAppControl, FailedCreationAndFailedStartCallsReportAndLeaveNothingRunning)
{
    m_folder.Control({L"create.fail=0x80080005"});
    CTestCadMgr mgr(2026);
    mgr.OpenLog(m_folder.File(L"create.log"));
    EXPECT_FALSE(mgr.mbStartCadApp(L"", false, false));
    std::wstring log = gsReadTextFile(mgr.m_mainLog->msGetPath());
    EXPECT_NE(log.find(L"HRESULT was 0x80080005."), std::wstring::npos) << log;
    ASSERT_TRUE(m_folder.WaitFor(L"create-failed", 5000));
    EXPECT_TRUE(gbWaitProcessGone(m_folder.Calls(L"create-failed").at(0), 5000));

    m_folder.Control({L"fail=GetProcessID:0x800706BE:always"});
    EXPECT_FALSE(mgr.mbStartCadApp(L"", false, false));
    EXPECT_FALSE(mgr.mpoGetCadApp());
    EXPECT_NE(mgr.msMirror.find(L"ERROR: Failed to initialize VORTAN process. GetProcessID() failed with error code "
                                L"0x800706BE."),
              std::wstring::npos)
        << mgr.msMirror;
    // The process this start created was ended although its id never came.
    auto created = m_folder.Calls(L"Create");
    ASSERT_FALSE(created.empty());
    EXPECT_TRUE(gbWaitProcessGone(created.back(), 10000));
}

// A start that fails after the CAD came up closes it for good, also a CAD
// that ignores the exit request: nothing is left running for the next
// validation to find.
TEST_F(CadAppControl, AFailedStartEndsACadThatIgnoresExit)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> control;
        bool probe;
    } cases[] = {
        {"start-up error of the probe", {L"exit=ignore", L"startup.message=Licence expired|0|16"}, true},
        {"failing start-up error query", {L"exit=ignore", L"fail=GetErrorMessages:0x800706BE:always"}, true},
        {"COM failure during the start", {L"exit=ignore", L"fail=PutUserControl:0x800706BE:always"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder.Control(c.control);
        const std::size_t before = m_folder.Calls(L"Create").size();
        CTestCadMgr mgr(2026);
        EXPECT_FALSE(mgr.mbStartCadApp(L"", c.probe, false));
        auto created = m_folder.Calls(L"Create");
        ASSERT_GT(created.size(), before);
        const DWORD pid = Track(created.back());
        EXPECT_TRUE(Gone(pid, 2000)) << "the CAD this start created still runs";
        EXPECT_FALSE(mgr.mpoGetCadApp());
    }
}

TEST_F(CadAppControl, AddInsOfTheRegistryListAreLoadedAndUnloaded)
{
    KazRegistry key;
    ASSERT_TRUE(key.mbOpenLocalMachine(L"Software\\Vortan\\Applications\\Korvid", KEY_READ | KEY_WRITE, true));
    std::wstring before;
    bool had = key.mbGetString(L"TRVAddInPath", before);
    ASSERT_TRUE(key.mbSetString(L"TRVAddInPath", L" a.dll;b.DLL;c.dll; "));
    CTestCadMgr mgr(2026);
    mgr.OpenLog(m_folder.File(L"addins.log"));
    bool started = mgr.mbStartCadApp(L"", false, false);
    DWORD pid = Track(mgr);
    bool closed = mgr.mbCloseCadApp(true);
    if (had) key.mbSetString(L"TRVAddInPath", before);
    else ::RegDeleteValueW(key.mhGetKey(), L"TRVAddInPath");
    ASSERT_TRUE(started);
    EXPECT_TRUE(closed);

    auto loads = m_folder.Calls(L"LoadAddIn", pid);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].mvArgs[0], L"a.dll");
    EXPECT_EQ(loads[1].mvArgs[0], L"c.dll");
    auto unloads = m_folder.Calls(L"UnloadAddIn", pid);
    ASSERT_EQ(unloads.size(), 2u);
    EXPECT_EQ(unloads[1].mvArgs[0], L"c.dll");
    mgr.m_mainLog->mvClose();
    std::wstring log = gsReadTextFile(mgr.m_mainLog->msGetPath());
    EXPECT_NE(log.find(L"Loaded AddIn path: 'a.dll'; LoadAddIn() returns: 0"), std::wstring::npos) << log;
    EXPECT_NE(log.find(L"Unloaded AddIn path: 'c.dll'; UnloadAddIn() returns: 0"), std::wstring::npos);
    EXPECT_EQ(mgr.msMirror.find(L"Loaded AddIn"), std::wstring::npos);  // not mirrored
}

TEST_F(CadAppControl, AFailingAddInIsLoggedAndTheNextOneFollows)
{
    m_folder.Control({L"fail=LoadAddIn:0x80004005:1"});
    CTestCadMgr mgr(2026);
    mgr.OpenLog(m_folder.File(L"addinfail.log"));
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    DWORD pid = Track(mgr);
    mgr.mvLoadCadAddIns(L"x.dll;y.dll");
    EXPECT_EQ(m_folder.Calls(L"LoadAddIn", pid).size(), 2u);
    EXPECT_NE(mgr.msMirror.find(L"Loaded AddIn path: 'x.dll'; LoadAddIn() returns: -1"), std::wstring::npos);
    EXPECT_NE(mgr.msMirror.find(L"LoadAddIn() failed with error code 0x80004005."), std::wstring::npos);
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
}

TEST_F(CadAppControl, ForcedCloseWaitsForALateExitAndTerminatesOneThatNeverExits)
{
    {
        m_folder.Control({L"exit.delay=1000"});
        CTestCadMgr mgr(2026);
        ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
        DWORD pid = Track(mgr);
        EXPECT_TRUE(mgr.mbCloseCadApp(true));
        EXPECT_FALSE(Alive(pid));
        // It ended by itself, after its delay.
        EXPECT_EQ(m_folder.Calls(L"exit", pid).size(), 1u);
    }
    {
        m_folder.Control({L"exit=ignore"});
        CTestCadMgr mgr(2026);
        mgr.OpenLog(m_folder.File(L"never.log"));
        ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
        DWORD pid = Track(mgr);
        DWORD start = ::GetTickCount();
        EXPECT_TRUE(mgr.mbCloseCadApp(true));
        EXPECT_GE(::GetTickCount() - start, 2500u);  // the injected exit wait ran out first
        EXPECT_FALSE(Alive(pid));
        EXPECT_TRUE(m_folder.Calls(L"exit", pid).empty());
        EXPECT_EQ(mgr.msMirror.find(L"Failed to close"), std::wstring::npos);
    }
    {
        // A failing exit request is answered by termination.
        m_folder.Control({L"fail=Quit:0x80010108:always"});
        CTestCadMgr mgr(2026);
        ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
        DWORD pid = Track(mgr);
        EXPECT_TRUE(mgr.mbCloseCadApp(true));
        EXPECT_FALSE(Alive(pid));
    }
}

TEST_F(CadAppControl, AVortappProcessThisManagerDidNotStartSurvivesEveryClose)
{
    // A bystander: a VORTAPP.exe from the CAD folder, started outside this manager.
    std::wstring exe = gsCadStandInFolder() + L"\\VORTAPP.exe";
    std::wstring command = L"\"" + exe + L"\" /Idle";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    Track(pi.hProcess);
    ::Sleep(200);

    CTestCadMgr mgr(2026);
    EXPECT_TRUE(mgr.mbCloseCadApp(false));  // nothing held
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    Track(mgr);
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
    m_folder.Control({L"exit=ignore"});
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    Track(mgr);
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
    // The manager's own process id is 0 after this, and a close then cleans up.
    mgr.m_cadProcessId = 0;
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
    EXPECT_TRUE(Alive(pi.dwProcessId));
    // It also counts as a running CAD before a run.
    mgr.mvMessages.clear();
    EXPECT_FALSE(mgr.mbCheckCadClosed(true));
    EXPECT_TRUE(mgr.mvMessages.empty());
    EXPECT_FALSE(mgr.mbCheckCadClosed(false));
    ASSERT_EQ(mgr.mvMessages.size(), 1u);
    EXPECT_EQ(mgr.mvMessages[0], L"Found running VORTAN instances. Close all VORTAN instances before continuing.");
    ::CloseHandle(pi.hProcess);
}

TEST_F(CadAppControl, ExitProcessesOfTheCadFolderAreEnded)
{
    m_folder.Control({L"quit.linger=-1"});
    CTestCadMgr mgr(2026);
    // A forced close waits for the application, so its exit process is ended with it.
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    DWORD pid = Track(mgr);
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
    auto spawned = m_folder.Calls(L"quit-spawned", pid);
    ASSERT_EQ(spawned.size(), 1u);
    DWORD first = Track(goSpawnedExitProcess(spawned[0]));
    EXPECT_TRUE(Gone(first, 5000));

    // A plain close does not wait; an exit process that lingers after it is
    // ended by the next start. The application leaves well after the close
    // returns, whose own clean-up would otherwise end the exit process first
    // (as any other CAD start or close would: ctest runs this test alone).
    m_folder.Control({L"quit.linger=-1", L"exit.delay=3000"});
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    pid = Track(mgr);
    EXPECT_TRUE(mgr.mbCloseCadApp(false));
    ASSERT_TRUE(m_folder.WaitFor(L"quit-spawned", 10000, pid));
    DWORD second = Track(goSpawnedExitProcess(m_folder.Calls(L"quit-spawned", pid).at(0)));
    ::Sleep(200);
    ASSERT_TRUE(Alive(second));
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, true));
    Track(mgr);
    EXPECT_TRUE(Gone(second, 5000));
    EXPECT_TRUE(m_folder.Calls(L"quit-end").empty());
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
}

TEST_F(CadAppControl, TheWatchdogEndsAHungCall)
{
    m_folder.Control({L"hang=GetSearchFolders"});
    CTestCadMgr mgr(2026);
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    DWORD pid = Track(mgr);
    CadTimings timings = mgr.moGetTimings();
    timings.miWatchdogLimitMs = 3000;
    mgr.mvSetTimings(timings);
    mgr.mvStartHangWatchdog();
    Bstr folders;
    DWORD start = ::GetTickCount();
    HRESULT hr = mgr.mpoGetCadApp()->GetSearchFolders(0, folders.Put());
    mgr.mvStopHangWatchdog();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_GE(::GetTickCount() - start, 2500u);
    EXPECT_TRUE(Gone(pid, 5000));
    // The close after a killed application still cleans up.
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
    EXPECT_FALSE(mgr.mpoGetCadApp());
}

// A CAD that stops answering a call after its creation (the event connection,
// the build query, the exit request, the disconnection of the events) is ended
// at the watchdog's limit: the start, the build detection and the close come
// back instead of waiting for ever.
TEST_F(CadAppControl, TheWatchdogEndsACadThatStopsAnsweringAroundItsStartOrClose)
{
    struct Case {
        const char* name;
        const wchar_t* hang;
        bool (*road)(CTestCadMgr&);
    } cases[] = {
        {"event connection", L"hang=Advise", [](CTestCadMgr& m) { return !m.mbStartCadApp(L"", false, true); }},
        {"build query", L"hang=GetReleaseInfo",
         [](CTestCadMgr& m) {
             m.mvDetectCadBuild();
             return m.m_cadBuildName.empty();
         }},
        {"exit request", L"hang=Quit",
         [](CTestCadMgr& m) { return m.mbStartCadApp(L"", false, true) && m.mbCloseCadApp(false); }},
        {"events' disconnection", L"hang=Unadvise",
         [](CTestCadMgr& m) { return m.mbStartCadApp(L"", false, true) && m.mbCloseCadApp(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder.Control({c.hang});
        const std::size_t before = m_folder.Calls(L"Create").size();
        // The short timings' watchdog limit: a tighter one ends a start that is
        // only slow on a loaded machine, not hung.
        CTestCadMgr mgr(2026, goShortCadTimings());
        // Ends a CAD the watchdog left running, so that a fault fails the test instead of hanging it.
        std::atomic<bool> done{false};
        std::thread rescue([&] {
            for (int i = 0; i < 600 && !done; ++i) ::Sleep(100);
            if (done) return;
            for (const auto& e : m_folder.Calls(L"Create"))
                if (UniqueHandle h = goOpenProcess(e.miPid, e.mullCreated, PROCESS_TERMINATE))
                    ::TerminateProcess(h.Get(), 1);
        });
        const DWORD start = ::GetTickCount();
        const bool cameBack = c.road(mgr);
        const DWORD took = ::GetTickCount() - start;
        done = true;
        rescue.join();
        EXPECT_TRUE(cameBack);
        EXPECT_LT(took, 50000u) << "the CAD was ended by the test, not by the watchdog";
        auto created = m_folder.Calls(L"Create");
        ASSERT_GT(created.size(), before);
        const DWORD pid = Track(created.back());
        EXPECT_FALSE(m_folder.Calls(L"hang", pid).empty());
        EXPECT_TRUE(Gone(pid, 5000));
    }
}

TEST_F(CadAppControl, DuringCreationTheWatchdogAndTheDismisserActOnTheNewProcessOnly)
{
    std::wstring exe = gsCadStandInFolder() + L"\\VORTAPP.exe";
    std::wstring command = L"\"" + exe + L"\" /Idle";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    Track(pi.hProcess);

    // A dialog during the creation is answered although the id is not known yet.
    m_folder.Control({L"dialog=Create:VORTAN:8000"});
    CadTimings timings = goShortCadTimings();
    CTestCadMgr mgr(2026, timings);
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    DWORD pid = Track(mgr);
    auto closed = m_folder.Calls(L"dialog-closed", pid);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].mvArgs[2], L"1");
    EXPECT_TRUE(mgr.mbCloseCadApp(true));

    // A creation that hangs is ended by the watchdog.
    m_folder.Control({L"hang=Create"});
    timings.miWatchdogLimitMs = 3000;
    mgr.mvSetTimings(timings);
    mgr.OpenLog(m_folder.File(L"hang.log"));
    EXPECT_FALSE(mgr.mbStartCadApp(L"", false, false));
    EXPECT_NE(mgr.msMirror.find(L"ERROR: Failed to start VORTAN."), std::wstring::npos);
    auto hung = m_folder.Calls(L"hang");
    ASSERT_EQ(hung.size(), 1u);
    EXPECT_TRUE(Gone(Track(hung[0]), 5000));
    EXPECT_TRUE(Alive(pi.dwProcessId));
    ::CloseHandle(pi.hProcess);
}

TEST_F(CadAppControl, TheWatchdogSparesACallThatEndsInTime)
{
    m_folder.Control({L"hang=GetSearchFolders:500"});
    CTestCadMgr mgr(2026);
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    DWORD pid = Track(mgr);
    CadTimings timings = mgr.moGetTimings();
    timings.miWatchdogLimitMs = 1500;
    mgr.mvSetTimings(timings);
    for (int i = 0; i < 3; ++i) {
        // Re-arming starts a new period: the calls together outlast one limit.
        mgr.mvStartHangWatchdog();
        Bstr folders;
        EXPECT_EQ(mgr.mpoGetCadApp()->GetSearchFolders(0, folders.Put()), S_OK);
        mgr.mvStopHangWatchdog();
        ::Sleep(600);
    }
    EXPECT_TRUE(Alive(pid));
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
}

TEST_F(CadAppControl, TheDismisserAnswersTheApplicationsOwnDialogsOnly)
{
    m_folder.Control({L"dialog=GetSearchFolders:Vortan:8000", L"dialog=SetSearchFolders:vortan:1500",
                      L"dialog=GetUserPreferenceToggle:Dangling Detail Items:8000"});
    CTestCadMgr mgr(2026);
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    DWORD pid = Track(mgr);
    Bstr folders;
    ASSERT_EQ(mgr.mpoGetCadApp()->GetSearchFolders(0, folders.Put()), S_OK);
    VARIANT_BOOL ok;
    ASSERT_EQ(mgr.mpoGetCadApp()->SetSearchFolders(0, Bstr(L"C:\\").Get(), &ok), S_OK);
    ASSERT_EQ(mgr.mpoGetCadApp()->GetUserPreferenceToggle(15, &ok), S_OK);
    auto closed = m_folder.Calls(L"dialog-closed", pid);
    ASSERT_EQ(closed.size(), 3u);
    // Enter gives OK (1) quickly; the lower-case title waited for its own timeout;
    // the cancel command gives IDCANCEL (2).
    EXPECT_EQ(closed[0].mvArgs[2], L"1");
    EXPECT_LT(_wtoi(closed[0].mvArgs[3].c_str()), 4000);
    EXPECT_GE(_wtoi(closed[1].mvArgs[3].c_str()), 1400);
    EXPECT_EQ(closed[2].mvArgs[2], L"2");
    EXPECT_LT(_wtoi(closed[2].mvArgs[3].c_str()), 4000);
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
}

TEST_F(CadAppControl, AMissingReferenceReachesTheSinkDuringAnOpen)
{
    std::wstring top = m_folder.Document(L"top.vtnasm", CadDocType::Assembly, {L"16000"}, {L"lost.vtnprt"});
    CTestCadMgr mgr(2026);
    mgr.OpenLog(m_folder.File(L"events.log"));
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    Track(mgr);
    EXPECT_FALSE(mgr.m_referenceMissing);
    long errors = 0, warnings = 0;
    ComPtr<IVortDoc> doc;
    ASSERT_EQ(mgr.mpoGetCadApp()->OpenDoc6(Bstr(top).Get(), 2, 0x21, Bstr(L"").Get(), &errors, &warnings, doc.Put()),
              S_OK);
    EXPECT_TRUE(mgr.m_referenceMissing);
    EXPECT_NE(mgr.msMirror.find(L"WARNING: Referenced file '" + m_folder.File(L"lost.vtnprt") + L"' not found."),
              std::wstring::npos)
        << mgr.msMirror;
    auto events = m_folder.Calls(L"event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mvArgs[2], L"0x00000000");
    doc.Reset();
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
}

TEST_F(CadAppControl, AFailedAdviseIsReportedAndTheStartGoesOn)
{
    m_folder.Control({L"fail=Advise:0x80040200:always"});
    CTestCadMgr mgr(2026);
    mgr.OpenLog(m_folder.File(L"advise.log"));
    ASSERT_TRUE(mgr.mbStartCadApp(L"", false, false));
    Track(mgr);
    EXPECT_FALSE(mgr.mbIsConnected());
    EXPECT_NE(mgr.msMirror.find(L"ERROR: Failed to attach event handlers to the VORTAN object."), std::wstring::npos);
    EXPECT_TRUE(mgr.mbCloseCadApp(true));
}

} // namespace
