// The CAD stand-in through COM, as the CAD automation meets it.
#include <gtest/gtest.h>
#include <ocidl.h>
#include <psapi.h>
#include <atomic>
#include <thread>
#include <Bstr.h>
#include <ComPtr.h>
#include <VortappLib.h>
#include "CadTestSupport.h"

namespace {

// Creates the application as the CAD automation does: one activation at a
// time, so parallel test programs are not handed each other's process.
ComPtr<IVortApp> gpoStart(int year = 2026)
{
    CLSID clsid;
    // The ProgID suffix is the year minus 1992, so 2026 asks for Vortapp.Application.34 and 2025
    // for Vortapp.Application.33.
    std::wstring progId = L"Vortapp.Application." + std::to_wstring(year - 1992);
    if (FAILED(::CLSIDFromProgID(progId.c_str(), &clsid))) return {};
    HANDLE activation = ::CreateMutexW(nullptr, FALSE, L"Local\\Traviso.CadActivation");
    ::WaitForSingleObject(activation, 60000);
    // Stays empty when the activation fails. The HRESULT is not passed on, so callers test the
    // returned pointer.
    ComPtr<IVortApp> app;
    ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IVortApp), app.PutVoid());
    ::ReleaseMutex(activation);
    ::CloseHandle(activation);
    return app;
}

DWORD giPid(const ComPtr<IVortApp>& app)
{
    long pid = 0;
    app->GetProcessID(&pid);
    return static_cast<DWORD>(pid);
}

// Event sink that lives on a test's stack. Its count starts at 1 and Release only counts down
// without deleting, so releases from COM cannot free it. The test has to Unadvise before the sink
// goes out of scope.
class CCountingSink final : public IDispatch {
public:
    std::atomic<int> miCalls{0};
    std::wstring msLastPath;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // A dispinterface adds no vtable methods of its own, so the plain IDispatch pointer also
        // answers for DIID_DVortAppEvents.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_DVortAppEvents) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Handles dispatch id 14 alone and refuses the others. The call is counted even when its
    // arguments do not have the expected form; the path is noted only for a single BSTR argument.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (id != 14) return DISP_E_MEMBERNOTFOUND;
        ++miCalls;
        if (p && p->cArgs == 1 && p->rgvarg[0].vt == VT_BSTR) msLastPath = p->rgvarg[0].bstrVal;
        // A caller that wants no return value passes null here.
        if (result) {
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_TRUE;
        }
        return S_OK;
    }
    std::atomic<ULONG> m_refs{1};
};

// Members are destroyed in reverse order, so the process tracker goes first, then the folder with
// its journal, and COM last.
class CadStandIn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    void TearDown() override { m_cad.EndAll(); }
    // The journal lines of one process, for failure messages.
    std::string JournalOf(DWORD pid) const
    {
        std::wstring text;
        for (const auto& e : m_folder.Entries()) {
            if (e.miPid != pid) continue;
            text += e.msCall;
            for (const auto& a : e.mvArgs) text += L" " + a;
            text += L"\n";
        }
        // Copies character by character, which is enough for the ASCII text of call names in a
        // failure message.
        return std::string(text.begin(), text.end());
    }
    ComPtr<IVortApp> Start(int year = 2026)
    {
        auto app = gpoStart(year);
        // Tracking starts as soon as the application exists, so TearDown ends its process even
        // when a later assertion leaves the test early.
        if (app) m_cad.Track(giPid(app));
        return app;
    }
    ComInit m_com;
    CadTestFolder m_folder{L"standin"};
    CadProcesses m_cad;
};

TEST_F(CadStandIn, EveryStartIsItsOwnProcessAndQuitEndsItWithTheExitProcess)
{
    auto a = Start();
    auto b = Start(2025);
    ASSERT_TRUE(a && b);
    DWORD pa = giPid(a), pb = giPid(b);
    EXPECT_NE(pa, pb);
    // The at() calls throw if the journal has no start entry for this process, which fails the
    // test instead of reading past the end.
    EXPECT_EQ(m_folder.Calls(L"start", pa).at(0).mvArgs.at(0), L"2026");
    EXPECT_EQ(m_folder.Calls(L"start", pb).at(0).mvArgs.at(0), L"2025");
    Bstr build, revision, date;
    ASSERT_EQ(a->GetReleaseInfo(build.Put(), revision.Put(), date.Put()), S_OK);
    // The control file has no build.tag line here, so the build ends in sp0; with build.tag=pr2 a
    // later test gets rv2026-pr2.
    EXPECT_EQ(build.Str(), L"rv2026-sp0");
    ASSERT_EQ(a->Quit(), S_OK);
    a.Reset();
    EXPECT_TRUE(m_cad.Gone(pa, 10000));
    // The exit process starts with the application's id and ends after it.
    auto spawned = m_folder.Calls(L"quit-spawned", pa);
    ASSERT_EQ(spawned.size(), 1u) << JournalOf(pa);
    EXPECT_TRUE(gbWaitProcessGone(goSpawnedExitProcess(spawned[0]), 10000));
    // Without user control, releasing the last reference ends the application too.
    b.Reset();
    EXPECT_TRUE(m_cad.Gone(pb, 10000));
}

TEST_F(CadStandIn, UserControlKeepsTheApplicationAfterRelease)
{
    auto a = Start();
    ASSERT_TRUE(a);
    DWORD pid = giPid(a);
    ASSERT_EQ(a->put_UserControl(VARIANT_TRUE), S_OK);
    // The same release without user control ends the process, as the test above shows with its
    // second application. Here nothing calls Quit, so TearDown ends it.
    a.Reset();
    ::Sleep(300);
    EXPECT_TRUE(m_cad.Alive(pid));
}

// A journal entry names its writer by id and creation time: a process that
// took the id after the writer ended is neither taken for it nor ended with it
// (ended by id alone, a test's clean-up ended other programs' processes).
TEST_F(CadStandIn, AJournalEntryNamesItsWriterNotALaterProcessWithItsId)
{
    gvAppendCadJournal(m_folder.Journal(), L"mark", {});
    const auto marks = m_folder.Calls(L"mark");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].miPid, ::GetCurrentProcessId());
    EXPECT_EQ(marks[0].mullCreated, gullProcessCreated(::GetCurrentProcess()));

    // A process no clean-up of the CAD folder touches: this program, suspended.
    wchar_t exe[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // CreateProcessW may write into its command line, so it needs this modifiable string. The
    // program name is quoted because its path may contain spaces.
    std::wstring line = L"\"" + std::wstring(exe) + L"\" --gtest_list_tests";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // Suspended, the process never runs its main thread, so it cannot end by itself and stays
    // alive until something terminates it.
    ASSERT_TRUE(::CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    const UniqueHandle other(pi.hProcess);
    m_cad.Track(other.Get());
    CadJournalEntry writer;
    writer.miPid = pi.dwProcessId;
    writer.mullCreated = gullProcessCreated(other.Get());
    EXPECT_TRUE(gbProcessAlive(writer));

    // The running process as a later one with the writer's id would be.
    CadJournalEntry ended = writer;
    // The smallest possible difference in creation time, with the id unchanged, must already make
    // this a different process.
    ended.mullCreated -= 1;
    EXPECT_FALSE(gbProcessAlive(ended));
    // With a wait of 0 this succeeds only because the mismatched process counts as gone at once;
    // the real one is still running.
    EXPECT_TRUE(gbWaitProcessGone(ended, 0));
    {
        // The inner scope matters: leaving it destroys the tracker, which ends the processes it
        // holds. It must not have taken this one, so the wait below has to time out.
        ProcessTracker tracker;
        tracker.mvTrack(ended.miPid, ended.mullCreated);
    }
    EXPECT_EQ(::WaitForSingleObject(other.Get(), 500), static_cast<DWORD>(WAIT_TIMEOUT));

    {
        // The counterpart with the true creation time: now leaving the scope does end the process.
        ProcessTracker tracker;
        tracker.mvTrack(writer.miPid, writer.mullCreated);
    }
    EXPECT_EQ(::WaitForSingleObject(other.Get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(CadStandIn, OpenReportsMissingReferencesToTheSinkAndSaveExtendsTheHistory)
{
    std::wstring part = m_folder.Document(L"there.vtnprt", CadDocType::Part, {L"15000"});
    // Of the two references only there.vtnprt exists on disk, so exactly one of them can be
    // reported missing.
    std::wstring assembly = m_folder.Document(L"top.vtnasm", CadDocType::Assembly, {L"15000", L"16000"},
                                              {L"there.vtnprt", L"gone.vtnprt"});
    auto app = Start();
    ASSERT_TRUE(app);
    CCountingSink sink;
    auto container = app.QueryTo<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_DVortAppEvents, point.Put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    auto info = app.QueryTo<IProvideClassInfo2>();
    GUID source{};
    ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_TRUE(IsEqualGUID(source, DIID_DVortAppEvents));

    long errors = 0, warnings = 0;
    ComPtr<IVortDoc> doc;
    // The document type is 2 for an assembly, 1 for a part and 3 for a drawing. The missing
    // reference does not fail the call: it returns S_OK and a document, while errors holds 0x2 and
    // the sink has been called once.
    ASSERT_EQ(app->OpenDoc6(Bstr(assembly).Get(), 2, 0x21, Bstr(L"").Get(), &errors, &warnings, doc.Put()), S_OK);
    ASSERT_TRUE(doc);
    EXPECT_EQ(errors, 0x2);
    EXPECT_EQ(sink.miCalls.load(), 1);
    EXPECT_EQ(sink.msLastPath, m_folder.File(L"gone.vtnprt"));

    VARIANT_BOOL ok = VARIANT_FALSE;
    // Rebuilt before saving, so that the file read back below carries the Forced mark as well as
    // the new history entry.
    ASSERT_EQ(doc->ForceRebuild3(VARIANT_TRUE, &ok), S_OK);
    ASSERT_EQ(doc->Save3(5, &errors, &warnings, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    CadDocument saved;
    ASSERT_TRUE(gbReadCadDocument(assembly, saved));
    EXPECT_EQ(saved.mvHistory, (std::vector<std::wstring>{L"15000", L"16000", L"19000"}));
    EXPECT_EQ(saved.msLastRebuild, L"Forced");

    Variant history;
    ASSERT_EQ(app->VersionHistory(Bstr(assembly).Get(), history.Put()), S_OK);
    EXPECT_EQ(history.Type(), VT_ARRAY | VT_BSTR);

    // A drawing answers its drawing interface; a part does not.
    std::wstring drawing = m_folder.Document(L"sheetset.vtndrw", CadDocType::Drawing, {L"16000"});
    ComPtr<IVortDoc> d;
    ASSERT_EQ(app->OpenDoc6(Bstr(drawing).Get(), 3, 0x21, Bstr(L"").Get(), &errors, &warnings, d.Put()), S_OK);
    EXPECT_TRUE(d.TryQuery<IVortDrawing>());
    ComPtr<IVortDoc> p;
    ASSERT_EQ(app->OpenDoc6(Bstr(part).Get(), 1, 0x21, Bstr(L"").Get(), &errors, &warnings, p.Put()), S_OK);
    EXPECT_FALSE(p.TryQuery<IVortDrawing>());
    // Ends the connection while the sink, a local of this test, still exists.
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(CadStandIn, MisbehavesAsTheControlFileAndTheDocumentSay)
{
    // A fail line reads call, HRESULT, count: GetSearchFolders fails twice and then succeeds,
    // while SetSearchFolders fails on every call.
    m_folder.Control({L"fail=GetSearchFolders:0x80010105:2", L"fail=SetSearchFolders:0x8001010A:always",
                      L"startup.message=Licence will expire|0|16", L"build.tag=pr2"});
    // These directives travel in the document itself. open.errors sets the error value of an open
    // that still yields a document, and the fail entry without a count applies to one Save3 only.
    std::wstring bad = m_folder.Document(L"bad.vtnprt", CadDocType::Part, {L"16000"}, {},
                                         {{L"open.errors", L"0x10000"}, {L"fail", L"Save3:0x80004005"}});
    auto app = Start();
    ASSERT_TRUE(app);
    Bstr folders;
    EXPECT_EQ(app->GetSearchFolders(0, folders.Put()), static_cast<HRESULT>(0x80010105));
    EXPECT_EQ(app->GetSearchFolders(0, folders.Put()), static_cast<HRESULT>(0x80010105));
    EXPECT_EQ(app->GetSearchFolders(0, folders.Put()), S_OK);
    VARIANT_BOOL ok;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(app->SetSearchFolders(0, Bstr(L"C:\\").Get(), &ok), static_cast<HRESULT>(0x8001010A));

    Variant texts, a, b;
    long count = 0;
    ASSERT_EQ(app->GetErrorMessages(texts.Put(), a.Put(), b.Put(), &count), S_OK);
    EXPECT_EQ(count, 1);
    Bstr build, revision, date;
    app->GetReleaseInfo(build.Put(), revision.Put(), date.Put());
    EXPECT_EQ(build.Str(), L"rv2026-pr2");

    long errors = 0, warnings = 0;
    ComPtr<IVortDoc> doc;
    ASSERT_EQ(app->OpenDoc6(Bstr(bad).Get(), 1, 0x21, Bstr(L"").Get(), &errors, &warnings, doc.Put()), S_OK);
    EXPECT_EQ(errors, 0x10000);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Save3(5, &errors, &warnings, &ok), E_FAIL);
    EXPECT_EQ(doc->Save3(5, &errors, &warnings, &ok), S_OK);  // once by default

    // A read-only file cannot be saved.
    std::wstring locked = m_folder.Document(L"locked.vtnprt", CadDocType::Part, {L"16000"});
    ::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);
    ComPtr<IVortDoc> ro;
    ASSERT_EQ(app->OpenDoc6(Bstr(locked).Get(), 1, 0x21, Bstr(L"").Get(), &errors, &warnings, ro.Put()), S_OK);
    // Tested by mask, so other warning bits may be set as well.
    EXPECT_EQ(warnings & 0x2, 0x2);
    // The refusal shows in ok and errors, not in the HRESULT, which is still S_OK.
    ASSERT_EQ(ro->Save3(5, &errors, &warnings, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(errors & 0x2, 0x2);
    ::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A missing file and a file of another type.
    ComPtr<IVortDoc> none;
    app->OpenDoc6(Bstr(m_folder.File(L"nowhere.vtnprt")).Get(), 1, 0, Bstr(L"").Get(), &errors, &warnings, none.Put());
    EXPECT_FALSE(none);
    EXPECT_EQ(errors, 0x2);
    // The file exists but is a part, and type 3 asks for a drawing; that gives 0x1, unlike the 0x2
    // of a missing file.
    app->OpenDoc6(Bstr(bad).Get(), 3, 0, Bstr(L"").Get(), &errors, &warnings, none.Put());
    EXPECT_FALSE(none);
    EXPECT_EQ(errors, 0x1);
}

TEST_F(CadStandIn, MemoryGrowsWithEveryOpen)
{
    m_folder.Control({L"grow=24"});
    std::wstring part = m_folder.Document(L"grow.vtnprt", CadDocType::Part, {L"16000"});
    auto app = Start();
    ASSERT_TRUE(app);
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, giPid(app));
    ASSERT_TRUE(process);
    auto workingSet = [&] {
        PROCESS_MEMORY_COUNTERS c = {sizeof(c)};
        ::GetProcessMemoryInfo(process, &c, sizeof(c));
        return static_cast<unsigned long long>(c.WorkingSetSize);
    };
    // Measured after the start, so the memory of the start itself does not count as growth.
    unsigned long long before = workingSet();
    for (int i = 0; i < 2; ++i) {
        long errors = 0, warnings = 0;
        ComPtr<IVortDoc> doc;
        ASSERT_EQ(app->OpenDoc6(Bstr(part).Get(), 1, 0x21, Bstr(L"").Get(), &errors, &warnings, doc.Put()), S_OK);
        VARIANT_BOOL ok;
        app->CloseAllDocuments(VARIANT_TRUE, &ok);
    }
    // Two opens at grow=24 must add at least 2 * 24 * 1024 * 1024 = 50331648 bytes, and closing
    // the documents must not give them back.
    EXPECT_GE(workingSet(), before + 2ull * 24 * 1024 * 1024);
    ::CloseHandle(process);
}

TEST_F(CadStandIn, FailedCreationAndCrash)
{
    m_folder.Control({L"create.fail=0x80080005"});
    EXPECT_FALSE(gpoStart());
    ASSERT_TRUE(m_folder.WaitFor(L"create-failed", 5000));
    // The failing process ends by itself.
    EXPECT_TRUE(gbWaitProcessGone(m_folder.Calls(L"create-failed").at(0), 5000));

    // Control replaces the whole file, so the create.fail line is gone and the next start
    // succeeds.
    m_folder.Control({L"crash=GetSearchFolders"});
    auto app = Start();
    ASSERT_TRUE(app);
    DWORD pid = giPid(app);
    Bstr folders;
    // The process dies during the call, so the failure comes from COM and not from the
    // application's own answer.
    EXPECT_TRUE(FAILED(app->GetSearchFolders(0, folders.Put())));
    EXPECT_TRUE(m_cad.Gone(pid, 5000));
}

// The objects a client lets go right after a call on them (the connection
// point after Unadvise, a configuration after a read) are the last of their
// interface in the application; releasing them, cycle after cycle, never
// leaves the application waiting for ever.
TEST_F(CadStandIn, ObjectsReleasedRightAfterACallNeverStopTheApplication)
{
    std::wstring part = m_folder.Document(L"cycle.vtnprt", CadDocType::Part, {L"19000"});
    auto app = Start();
    ASSERT_TRUE(app);
    const DWORD pid = giPid(app);
    long errors = 0, warnings = 0;
    ComPtr<IVortDoc> doc;
    ASSERT_EQ(app->OpenDoc6(Bstr(part).Get(), 1, 0x21, Bstr(L"").Get(), &errors, &warnings, doc.Put()), S_OK);
    ASSERT_TRUE(doc);
    auto container = app.QueryTo<IConnectionPointContainer>();

    // A cycle that does not end within half a minute is a stopped application:
    // it is ended, so that its pending call fails and the test reports it.
    std::atomic<int> cycle{0};
    std::atomic<bool> done{false}, stopped{false};
    const UniqueHandle process = goOpenProcess(pid, 0, PROCESS_TERMINATE);
    std::thread watch([&] {
        // No cycle has this number, so the first half minute never counts as a stop; a hang in
        // cycle 0 is found after the second.
        int last = -1;
        while (!done) {
            // 300 sleeps of 100 ms make the half minute, and checking done between them lets the
            // join below return quickly.
            for (int i = 0; i < 300 && !done; ++i) ::Sleep(100);
            if (done) return;
            if (cycle == last) {
                stopped = true;
                if (process) ::TerminateProcess(process.Get(), 1);
                return;
            }
            last = cycle;
        }
    });
    const int cycles = 300;
    for (int i = 0; i < cycles && !stopped; ++i) {
        cycle = i;
        CCountingSink sink;
        ComPtr<IConnectionPoint> point;
        // Failures leave the loop by break, not by ASSERT: returning with the watch thread still
        // joinable would call std::terminate. The last check catches a break, because cycle then
        // stays below 300.
        if (container->FindConnectionPoint(DIID_DVortAppEvents, point.Put()) != S_OK) break;
        DWORD cookie = 0;
        if (point->Advise(&sink, &cookie) != S_OK || point->Unadvise(cookie) != S_OK) break;
        point.Reset();
        ComPtr<IVortConfiguration> configuration;
        if (doc->IGetActiveConfiguration(configuration.Put()) != S_OK || !configuration) break;
        Bstr name;
        if (configuration->get_Name(name.Put()) != S_OK) break;
        configuration.Reset();
        // Reached only by a complete cycle, so the counter is 300 only if the last one finished
        // too.
        cycle = i + 1;
    }
    done = true;
    watch.join();
    EXPECT_FALSE(stopped) << "the application stopped answering in cycle " << cycle.load();
    EXPECT_EQ(cycle.load(), cycles);
}

} // namespace
