// Logic of the CAD automation that needs no CAD process: add-in lists, build
// names, owner files, array copies, the watchdog and the event sink.
#include <gtest/gtest.h>
#include <ocidl.h>
#include <olectl.h>
#include <atomic>
#include <filesystem>
#include <Bstr.h>
#include <CadProcess.h>
#include "util/Str.h"
#include <HangWatchdog.h>
#include <VNUpgradeMgr.h>
#include "CadTestManager.h"

namespace {

TEST(CadAddInList, KeepsTrimmedItemsEndingInLowerCaseDll)
{
    using List = std::vector<std::wstring>;
    // Each case gives the raw list and the items expected in order. The ending is compared
    // exactly, so "b.DLL" is dropped, and it needs no dot, so a bare "dll" passes. Empty items
    // between semicolons vanish.
    const std::pair<const wchar_t*, List> cases[] = {
        {L" a.dll;b.DLL;c.dll; ", {L"a.dll", L"c.dll"}},
        {L"C:\\x\\one.dll", {L"C:\\x\\one.dll"}},
        // The test of the ending comes before the item is trimmed.
        {L"  spaced.dll ; next.dll", {L"next.dll"}},
        {L"first.dll; second.dll", {L"first.dll", L"second.dll"}},
        {L";;a.dll;;", {L"a.dll"}},
        {L"notes.txt;dll;x.dll", {L"dll", L"x.dll"}},
        {L"", {}},
        {L"   ", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(gvSplitAddInList(text), expected) << text;
}

TEST(CadBuildName, YearFromIndexTwoAndTheTagsSuffix)
{
    // The year is the four characters from index 2, and the tag follows the dash. In "rv2025-b3"
    // that is "2025" and "b3", giving BETA 3. The tag's case does not matter, and "sp0" adds
    // nothing to the name.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"rv2025-b3", L"VORTAN 2025 BETA 3"},
        {L"rv2025-pr2", L"VORTAN 2025 PRE RELEASE 2"},
        {L"rv2025-a1", L"VORTAN 2025 ALPHA "},
        {L"rv2025-sp0", L"VORTAN 2025"},
        {L"rv2025-PR7", L"VORTAN 2025 PRE RELEASE 7"},
        {L"rv2025-", L"VORTAN 2025"},
        {L"rv20", L"VORTAN 20"},  // shorter than the layout: no overrun
        {L"", L"VORTAN "},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(gsCadBuildName(text), name) << text;
}

TEST(CadText, FormatsWideTextArguments)
{
    // The %s argument is wide text, and %08X pads to eight digits, so an error code keeps its full
    // width.
    EXPECT_EQ(gsFormat(L"%s failed with error code 0x%08X.", L"GetProcessID()", 0x800706BEu),
              L"GetProcessID() failed with error code 0x800706BE.");
    // Longer than the first buffer: the result grows, nothing is cut.
    std::wstring longText(3000, L'x');
    // The result has 3002 characters: 3000 of text and the two brackets.
    EXPECT_EQ(gsFormat(L"[%s]", longText.c_str()), L"[" + longText + L"]");
}

TEST(CadManager, DisplayNameYearAndHandledExtensions)
{
    // A negative version is accepted and printed as it stands; the display name is built from the
    // current version at each call, as the change to 2025 below shows.
    CTestCadMgr mgr(-1);
    EXPECT_EQ(mgr.miGetTargetVersion(), -1);
    EXPECT_EQ(mgr.msGetTargetDisplayName(), L"VORTAN -1");
    mgr.mvSetTargetVersion(2025);
    EXPECT_EQ(mgr.msGetTargetDisplayName(), L"VORTAN 2025");
    EXPECT_EQ(mgr.m_handledExtensions,
              (std::set<std::wstring>{L"vtnprt", L"prt", L"vtnasm", L"asm", L"vtndrw", L"drw"}));
    EXPECT_TRUE(mgr.m_registryView64);
    EXPECT_FALSE(mgr.mpoGetCadApp());
    // Nothing held: add-in lists do nothing.
    mgr.mvLoadCadAddIns(L"a.dll");
    EXPECT_FALSE(mgr.mpoGetCadApp());
    // Runs of digits compare as numbers, so 9 sorts before 10. A plain character comparison would
    // put "Tool 10" first because '1' is less than '9'.
    EXPECT_TRUE(gbCompareTitlesLogical(L"Tool 9", L"Tool 10"));
    EXPECT_FALSE(gbCompareTitlesLogical(L"Tool 10", L"Tool 9"));
}

TEST(CadManager, OwnerFilesAreHiddenAndNamedWithTildeDollar)
{
    // The process id in the folder name keeps two test runs at the same time out of each other's
    // files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cadowner-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    auto make = [&](const wchar_t* name, bool hidden) {
        std::wstring p = (dir / name).wstring();
        // The hidden attribute is given at creation and the handle is closed at once, which leaves
        // an empty file that nothing holds open.
        HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr);
        ::CloseHandle(h);
        return p;
    };
    CTestCadMgr mgr(2026);
    EXPECT_TRUE(mgr.mbIsCadOwnerFile(make(L"~$part.vtnprt", true)));
    // Both conditions are needed. This file has the prefix but is visible; the next one is hidden
    // but has "~$" in the middle of its name.
    EXPECT_FALSE(mgr.mbIsCadOwnerFile(make(L"~$plain.vtnprt", false)));
    EXPECT_FALSE(mgr.mbIsCadOwnerFile(make(L"a~$b.vtnprt", true)));
    // Attributes that cannot be read count as hidden.
    EXPECT_TRUE(mgr.mbIsCadOwnerFile((dir / L"~$missing.vtnprt").wstring()));
    // The file is missing too, so its attributes count as hidden, yet the name without the prefix
    // is enough to refuse it.
    EXPECT_FALSE(mgr.mbIsCadOwnerFile((dir / L"missing.vtnprt").wstring()));
    // With an error code argument remove_all does not throw for a file system error, so a failed
    // cleanup cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(CadManager, SafeArraysAreCopiedInBoundOrderAndCleared)
{
    // The structure takes the element count first and the lower bound second. A bound other than
    // zero catches a copy loop that starts at index 0.
    SAFEARRAYBOUND bound = {3, 5};  // indexes 5..7
    VARIANT texts;
    texts.vt = VT_ARRAY | VT_BSTR;
    texts.parray = ::SafeArrayCreate(VT_BSTR, 1, &bound);
    const wchar_t* words[] = {L"one", L"two", L"three"};
    for (LONG i = 0; i < 3; ++i) {
        LONG index = 5 + i;
        // SafeArrayPutElement stores its own copy of the string, so this one may be freed at the
        // end of each pass.
        Bstr b(words[i]);
        ::SafeArrayPutElement(texts.parray, &index, b.Get());
    }
    // The existing entry shows that the helper appends to the vector and does not replace its
    // content.
    std::vector<std::wstring> out{L"kept"};
    gvSafeArrayToPtrVector(texts, out);
    EXPECT_EQ(out, (std::vector<std::wstring>{L"kept", L"one", L"two", L"three"}));
    // The call takes over the array: the variant must be empty afterwards, and the test destroys
    // nothing itself.
    EXPECT_EQ(texts.vt, VT_EMPTY);

    VARIANT numbers;
    numbers.vt = VT_ARRAY | VT_I4;
    numbers.parray = ::SafeArrayCreateVector(VT_I4, 0, 2);
    for (LONG i = 0; i < 2; ++i) {
        // The stored values are 16 and 32, different from their indexes 0 and 1, so a copy of the
        // index would show.
        long v = 16 * (i + 1);
        ::SafeArrayPutElement(numbers.parray, &i, &v);
    }
    std::vector<long> codes;
    gvSafeArrayToLongVector(numbers, codes);
    EXPECT_EQ(codes, (std::vector<long>{16, 32}));
    EXPECT_EQ(numbers.vt, VT_EMPTY);

    VARIANT empty;
    ::VariantInit(&empty);
    gvSafeArrayToLongVector(empty, codes);
    // A variant that holds no array adds nothing, and the two codes from before stay in place.
    EXPECT_EQ(codes.size(), 2u);
}

TEST(CadProcess, ImagesAreCountedByFileNameWithoutRegardToCase)
{
    EXPECT_EQ(giCountProcessImages(L"NoSuchProgram.exe"), 0);
    // At least one, not exactly one, because another copy of this test program may be running. The
    // name is in upper case to show that case is ignored.
    EXPECT_GE(giCountProcessImages(L"CAD_LOGIC_TEST.EXE"), 1);
    wchar_t exe[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = gsFolderOf(exe);
    // This process is never its own target.
    EXPECT_TRUE(gvFindProcesses(folder, L"cad_logic_test.exe").empty());
    // An empty folder matches nothing; it does not mean "any folder".
    EXPECT_TRUE(gvFindProcesses(L"", L"cad_logic_test.exe").empty());
}

TEST(CadHangWatchdog, FiresOnlyForAPeriodThatOutlastsTheLimit)
{
    // The counter is atomic because the callback runs on another thread while the test thread
    // sleeps.
    std::atomic<int> fired{0};
    // The limit is 300 ms. The sleeps below are chosen around it with room for scheduling delays.
    CHangWatchdog dog(300, [&] { ++fired; });
    EXPECT_FALSE(dog.mbIsArmed());

    dog.mvArm();
    ::Sleep(100);
    // Disarmed after about 100 ms. The 400 ms sleep that follows goes well past the point where
    // the period would have expired.
    dog.mvDisarm();
    ::Sleep(400);
    EXPECT_EQ(fired, 0);

    // Re-arms keep starting new periods, so the old one never fires.
    for (int i = 0; i < 5; ++i) {
        // Five rounds of 120 ms add up to 600 ms, twice the limit, but no single period gets older
        // than about 120 ms before the next arm replaces it.
        dog.mvArm();
        ::Sleep(120);
    }
    EXPECT_EQ(fired, 0);
    // There were six arms so far, one above and five in the loop, and each must have raised the
    // generation.
    EXPECT_GE(dog.miGeneration(), 6u);

    ::Sleep(500);
    // The last period has now lasted about 620 ms, so it has expired; firing also disarms the
    // watchdog.
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(dog.mbIsArmed());
    ::Sleep(400);
    EXPECT_EQ(fired, 1);  // once per period
}

// A source object with the pieces mbAdvise looks for, each of which can be missing.
class CFakeSource final : public IProvideClassInfo2, public IConnectionPointContainer, public IConnectionPoint {
public:
    // Each switch takes away one step of the connection: the class info, the container, or the
    // point for the event interface. Tests turn off one at a time to see that step fail alone.
    bool mbClassInfo = true, mbContainer = true, mbPoint = true;
    // A failing code makes Advise return it before any sink is stored.
    HRESULT mhAdvise = S_OK;
    // Holds a reference from a successful Advise until Unadvise, as a real source does.
    ComPtr<IDispatch> mpoSink;
    int miUnadvised = 0;

    // Each interface is a separate base with its own vtable, so every branch must cast to the
    // exact one asked for. IUnknown always yields the same base pointer, which COM requires for
    // comparing object identity.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown) *ppv = static_cast<IProvideClassInfo2*>(this);
        else if ((riid == IID_IProvideClassInfo2 || riid == IID_IProvideClassInfo) && mbClassInfo)
            *ppv = static_cast<IProvideClassInfo2*>(this);
        else if (riid == IID_IConnectionPointContainer && mbContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else if (riid == IID_IConnectionPoint)
            *ppv = static_cast<IConnectionPoint*>(this);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The counts are fixed because the object lives on the test's stack and must not delete
    // itself. It therefore has to outlive everyone who holds a pointer to it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
    // Whatever kind of id is asked for, the answer is the event interface, the same one
    // FindConnectionPoint accepts.
    STDMETHODIMP GetGUID(DWORD, GUID* g) override
    {
        *g = kEvents;
        return S_OK;
    }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** p) override
    {
        *p = nullptr;
        if (!mbPoint || riid != kEvents) return CONNECT_E_NOCONNECTION;
        *p = this;
        return S_OK;
    }
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        *iid = kEvents;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (FAILED(mhAdvise)) return mhAdvise;
        // The sink has to answer to the event interface id as well as IDispatch. If it refuses,
        // mpoSink stays empty while Advise still succeeds, so tests check the pointer separately.
        sink->QueryInterface(kEvents, mpoSink.PutVoid());
        *cookie = 7;
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        // Counted before the cookie is checked, so even a call with a wrong cookie shows up in the
        // count.
        ++miUnadvised;
        mpoSink.Reset();
        return cookie == 7 ? S_OK : CONNECT_E_NOCONNECTION;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    static constexpr GUID kEvents = {0x1c2b3a40, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
    // The cast names one base because IUnknown is reached through three of them and a direct
    // conversion would be ambiguous. It matches what QueryInterface returns for IUnknown.
    IUnknown* Unknown() { return static_cast<IProvideClassInfo2*>(this); }
};

// Calls a sink the way an event source does, with the path as the single positional argument. The
// return value is the sink's own answer, so tests can tell a handled event from a refused one.
HRESULT ghFire(IDispatch* sink, DISPID id, const wchar_t* path, VARIANT* result)
{
    Variant arg{std::wstring(path)};
    DISPPARAMS params = {arg.Get(), nullptr, 1, 0};
    return sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

TEST(CadEventSink, AdviseFailsWhenAnyPieceIsMissing)
{
    // COM is set up first, so it is shut down last, after the manager and the source. The manager
    // comes after the source for the same reason: it is destroyed while the source still exists.
    ComInit com;
    CFakeSource source;
    CTestCadMgr mgr(2026);
    source.mbClassInfo = false;
    EXPECT_FALSE(mgr.mbAdvise(source.Unknown()));
    // The source object is kept even though the attempt failed, while the event id stays null
    // because the class info never supplied one.
    EXPECT_EQ(mgr.mpoGetSourceObject(), source.Unknown());
    EXPECT_TRUE(IsEqualGUID(mgr.moGetEventInterfaceId(), IID_NULL));
    EXPECT_FALSE(mgr.mbIsConnected());

    source.mbClassInfo = true;
    source.mbContainer = false;
    EXPECT_FALSE(mgr.mbAdvise(source.Unknown()));
    source.mbContainer = true;
    source.mbPoint = false;
    EXPECT_FALSE(mgr.mbAdvise(source.Unknown()));
    source.mbPoint = true;
    // Every piece is present now, and only the final Advise call is refused.
    source.mhAdvise = CONNECT_E_ADVISELIMIT;
    EXPECT_FALSE(mgr.mbAdvise(source.Unknown()));
    EXPECT_FALSE(mgr.mbIsConnected());
}

TEST(CadEventSink, Event14SetsTheFlagAndOtherEventsAreNotHandled)
{
    ComInit com;
    CFakeSource source;
    CTestCadMgr mgr(2026);
    ASSERT_TRUE(mgr.mbAdvise(source.Unknown()));
    EXPECT_TRUE(mgr.mbIsConnected());
    ASSERT_TRUE(source.mpoSink);
    // This second reference keeps the sink alive when Unadvise drops the source's own, which the
    // last checks rely on.
    ComPtr<IDispatch> sink = source.mpoSink;  // held like a source process would

    Variant result;
    EXPECT_EQ(ghFire(sink.Get(), 15, L"x", result.Put()), DISP_E_MEMBERNOTFOUND);
    EXPECT_FALSE(mgr.m_referenceMissing);
    // Event 14 needs its path argument; without one it is refused as a bad call, not as an unknown
    // event.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(sink->Invoke(14, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);

    ASSERT_EQ(ghFire(sink.Get(), 14, L"C:\\lost.vtnprt", result.Put()), S_OK);
    EXPECT_TRUE(mgr.m_referenceMissing);
    EXPECT_EQ(result.Type(), VT_BOOL);

    mgr.mvUnadvise();
    mgr.mvUnadvise();  // the second does nothing
    EXPECT_EQ(source.miUnadvised, 1);
    EXPECT_FALSE(mgr.mbIsConnected());
    // A sink still held after unadvising reaches nothing any more.
    mgr.m_referenceMissing = false;
    // The sink object is still valid but cut off from the manager, so the event that worked before
    // is now reported as not handled.
    EXPECT_EQ(ghFire(sink.Get(), 14, L"C:\\late.vtnprt", result.Put()), DISP_E_MEMBERNOTFOUND);
    EXPECT_FALSE(mgr.m_referenceMissing);
}

TEST(CadEventSink, ASinkOutlivesItsManager)
{
    ComInit com;
    CFakeSource source;
    ComPtr<IDispatch> sink;
    {
        // The inner scope destroys the manager while the sink is still referenced outside.
        CTestCadMgr mgr(2026);
        ASSERT_TRUE(mgr.mbAdvise(source.Unknown()));
        sink = source.mpoSink;
    }
    // The manager's destructor has to disconnect by itself, since no one called mvUnadvise here.
    // It must also detach the sink, or the call below would reach a destroyed manager.
    EXPECT_EQ(source.miUnadvised, 1);
    Variant result;
    EXPECT_EQ(ghFire(sink.Get(), 14, L"C:\\x.vtnprt", result.Put()), DISP_E_MEMBERNOTFOUND);
}

} // namespace
