// The station driver of the end-to-end tests and the demo: one process plays
// one station's road without the wizard pages, calling what the pages call.
//   trv_station makevault <vault> <folder> [--documents N] [--seed N] [--versions N] [--older-references SHARE]
//   trv_station coordinate <vault> <shared folder> <files> <mode> <log folder> [--comment TEXT] [--ids CSV]
//   trv_station station <vault> <shared folder> [--one] [--restart]
//   trv_station check <vault> <target release> <comment>
//   trv_station serve <work instruction file> <files> <seconds>
// serve plays only what monitors see of a station's run: it locks the file,
// serves the progress pipe of a run whose files are done evenly over the
// seconds, then finishes it (exit code 1, lock given back) and keeps serving
// the finished state for two seconds more.
//   trv_station lock <work instruction file>
//   trv_station view <vault> --view FOLDER
// view only sets the computer up (its local view, with --csv its CSV switches)
// for a Traviso program that is to play it.
// --view FOLDER (coordinate, station, view) sets this computer's local view of the
// vault to FOLDER first, as a user does once on each computer; with
// TRV_STATION=<name> in its environment the driver plays that computer (Station.h).
// --csv (any command) switches the CSV log text file and database rows on.
// --timings (any command) prints the time spent per phase ("timing: ..." lines).
// --linger MS (station) stays that long after each run, as a user on the Finish
// page, the run's last state served over the progress pipe.
// Every message box is answered without a window (the text is printed to
// standard output as "box: ..."); the progress dialogs are real windows.
// Exit code 0 when the road went through, 1 when a step failed, 2 on usage.
#include <windows.h>
#include <oleauto.h>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "KvdDatabase.h"
#include "KvdSettings.h"
#include "Lexara.h"
#include "PhaseTimings.h"
#include "Station.h"
#include "StationView.h"
#include "VNUpgradeMgr.h"
#include "VaultGenerator.h"
#include "analysis/AnalysisUi.h"
#include "batching/BatchingText.h"
#include "checkin/ArchiveTiming.h"
#include "checkin/CheckInMessage.h"
#include "convert/ConvertStep.h"
#include "manager/StationRunStepsImpl.h"
#include "progress/ProgressPipeServer.h"
#include "progress/ProgressReporter.h"
#include "progress/ProgressSnapshot.h"
#include "runflow/RunProgress.h"
#include "state/CsvIdList.h"
#include "state/WizardState.h"
#include "vault/VaultDatabase.h"
#include "vault/VaultHelper.h"
#include "wif/WifMessage.h"
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"

namespace {

const wchar_t kCadPatterns[] = L"*.vtnprt;*.prt;*.vtnasm;*.asm;*.vtndrw;*.drw";
constexpr std::int32_t kTargetYear = 2026;

// Set by --timings.
e2e::PhaseClock* gpClock = nullptr;
// Set by --linger: how long a station stays on its Finish page after a run.
DWORD gLingerMs = 0;

template <typename F>
auto Timed(const wchar_t* phase, F&& f) -> decltype(f())
{
    return gpClock ? gpClock->Time(phase, f) : f();
}

void Say(const wchar_t* format, const std::wstring& text)
{
    wprintf(format, text.c_str());
    fflush(stdout);
}

int Answer(const std::wstring& text, UINT flags)
{
    Say(L"box: %ls\n", text);
    switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;  // save the progress of a failed run
    case MB_OKCANCEL:
        return IDOK;
    default:
        return IDOK;
    }
}

void InstallMessageHooks()
{
    gvSetRunMessageHook([](HWND, const std::wstring& text, const std::wstring&, UINT flags) { return Answer(text, flags); });
    gvSetWifMessageHook([](const std::wstring& text, UINT flags) { return Answer(text, flags); });
    gvSetBatchingMessageHook([](const std::wstring& text, UINT flags) { return Answer(text, flags); });
    gvSetCheckInMessageHook([](const std::wstring& text, UINT flags) { return Answer(text, flags); });
    gvSetAnalysisMessageBoxHook([](HWND, const std::wstring& text, UINT flags) { return Answer(text, flags); });
    gvSetShowFilesHook([](bool yesNo, const std::wstring& title, const std::wstring& message, const std::wstring& list,
                          HWND) -> INT_PTR {
        Say(L"box: %ls\n", title + L": " + message + L"\n" + list);
        return yesNo ? IDYES : IDOK;
    });
    gvSetEventReportHook([](const std::wstring& text) { Say(L"event: %ls\n", text); });
    VaultHelper::mvSetMessageBoxHook([](HWND, const std::wstring& text, UINT flags) { return Answer(text, flags); });
}

// The CAD manager of a station: its boxes answered like the others'.
class StationCadMgr : public CVNUpgradeMgr {
public:
    explicit StationCadMgr(std::int32_t year, const CadTimings& timings) : CVNUpgradeMgr(year, timings) {}

    bool mbStartCadApp(const wchar_t* path, bool probeOnly, bool quiet) override
    {
        return Timed(L"cad-start-close", [&] { return CVNUpgradeMgr::mbStartCadApp(path, probeOnly, quiet); });
    }
    bool mbCloseCadApp(bool force) override
    {
        return Timed(L"cad-start-close", [&] { return CVNUpgradeMgr::mbCloseCadApp(force); });
    }
    ConvertResult miConvertFile(_CONVFILEINFO* record, _FILEVERSION* version) override
    {
        return Timed(L"cad-convert", [&] { return CVNUpgradeMgr::miConvertFile(record, version); });
    }

protected:
    int miShowMessage(const std::wstring& text, UINT type) override { return Answer(text, type); }
};

// Tests (TRV_E2E_STOP_BEFORE_ARCHIVE): the run stops after the conversion of
// its first internal batch, before anything of it is checked in or replaced:
// "cancel" is the user's Cancel in the progress dialog, answered Yes; "exit"
// ends the process.
void StopBeforeArchive(ProgressReporter* reporter, const std::wstring& how)
{
    static bool stopped = false;
    if (stopped)
        return;
    stopped = true;
    if (how == L"exit") {
        Say(L"station: %ls\n", L"the process ends before the archive step");
        ::TerminateProcess(::GetCurrentProcess(), 9);
    }
    const HWND dialog = reporter ? reporter->mhGetDialogWindow() : nullptr;
    if (!dialog)
        return;
    // The dialog asks whether to cancel: a message box it owns, answered Yes.
    const DWORD thread = ::GetWindowThreadProcessId(dialog, nullptr);
    std::thread([dialog, thread] {
        for (int i = 0; i < 1200; ++i) {
            std::pair<HWND, HWND> find{dialog, nullptr};
            ::EnumThreadWindows(
                thread,
                [](HWND w, LPARAM p) -> BOOL {
                    auto* f = reinterpret_cast<std::pair<HWND, HWND>*>(p);
                    wchar_t name[16] = {};
                    ::GetClassNameW(w, name, 16);
                    if (std::wstring(name) == L"#32770" && ::GetWindow(w, GW_OWNER) == f->first) {
                        f->second = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&find));
            if (find.second) {
                ::PostMessageW(find.second, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                               reinterpret_cast<LPARAM>(::GetDlgItem(find.second, IDYES)));
                return;
            }
            ::Sleep(50);
        }
    }).detach();
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDCANCEL)));
    for (int i = 0; i < 1200 && !reporter->mbIsCancelled(); ++i)
        ::Sleep(50);
    Say(L"station: %ls\n", L"cancelled before the archive step");
}

// CAD waits: the defaults unless TRV_E2E_SHORT_WAITS is set (tests).
CadTimings StationTimings()
{
    CadTimings t;
    wchar_t value[16];
    if (::GetEnvironmentVariableW(L"TRV_E2E_SHORT_WAITS", value, 16) > 0) {
        t.miWatchdogLimitMs = 20000;
        t.miDismisserIntervalMs = 100;
        t.miForcedExitWaitMs = 3000;
        t.miAfterTerminateWaitMs = 3000;
        t.miExitFailureWaitMs = 3000;
        t.miActivationWaitMs = 120000;
        VaultHelper::mvSetSleepHook([](DWORD) { ::Sleep(10); });
        ConvertStepTimings waits = goGetConvertStepTimings();
        waits.restartBaseWaitMs = 5;  // the CAD restart's back-off
        gvSetConvertStepTimings(waits);
        grArchiveTiming().dwReplaceWaitUnitMs = 50;  // after a failed replace attempt
    }
    return t;
}

std::wstring Option(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* fallback)
{
    for (int i = 0; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == name)
            return argv[i + 1];
    return fallback;
}

bool Flag(int argc, wchar_t** argv, const wchar_t* name)
{
    for (int i = 0; i < argc; ++i)
        if (std::wstring(argv[i]) == name)
            return true;
    return false;
}

// The Vault page: log in, open the vault database, the station's names.
bool LogIn(UpgradeWizardState& wizard, const std::wstring& vaultName)
{
    VaultHelper helper;
    if (!helper.mbLoginToVault(nullptr, vaultName))
        return false;
    wizard.m_vault = ComRef<IKvdVault>(helper.mpoGetVault().Get());
    wizard.m_vaultName = vaultName;
    wizard.m_database = gpoOpenVaultDatabase(vaultName);
    if (!wizard.m_database) {
        Say(L"error: %ls\n", L"the vault database cannot be opened");
        return false;
    }
    wizard.m_computerName = WorkInstructionFile::msGetComputerName();
    try {
        VaultHelper user(wizard.m_vault.Get(), nullptr, nullptr);
        ComPtr<IKvdUser> me = user.mpoGetLoggedInUser();
        Bstr name;
        if (me && SUCCEEDED(me->get_FullName(name.Put())))
            wizard.m_userName = name.Str();
    } catch (const ComError&) {
    }
    return true;
}

// The user's switches of the CSV log: the text file and the database rows.
void EnableCsvLogs()
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Traviso", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const DWORD on = 1;
    for (const wchar_t* name : {L"CsvTxtFileSave", L"CsvDatabaseSave"})
        ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
    ::RegCloseKey(key);
}

int MakeVault(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 2;
    KvdCreateOptions create;
    create.msVaultName = argv[2];
    create.msDataFolder = std::wstring(argv[3]) + L"\\data";
    create.msLocalViewFolder = std::wstring(argv[3]) + L"\\view";
    create.msLogin = Option(argc, argv, L"--login", L"coordinator");
    create.msFullName = L"Upgrade Coordinator";
    VaultGenOptions gen;
    gen.miDocuments = _wtoi(Option(argc, argv, L"--documents", L"300").c_str());
    gen.muSeed = static_cast<std::uint32_t>(_wtoi(Option(argc, argv, L"--seed", L"7").c_str()));
    gen.miMaxVersions = _wtoi(Option(argc, argv, L"--versions", L"3").c_str());
    gen.miFolders = _wtoi(Option(argc, argv, L"--folders", L"6").c_str());
    gen.mdLockedByOtherShare = 0;  // every document can be upgraded
    gen.mdOlderReferenceShare = _wtof(Option(argc, argv, L"--older-references", L"0").c_str());
    gen.meArchiveFiles = VaultGenOptions::ArchiveFiles::Write;
    try {
        KvdViewSettings view = gvCreateVault(create);
        VaultGenResult r = gvGenerateVault(view, gen);
        wprintf(L"vault '%ls': %u documents, %I64d versions, %I64d references\n", view.msVaultName.c_str(),
                static_cast<unsigned>(r.mvDocuments.size()), r.mlVersions, r.mlReferences);
        return 0;
    } catch (const ComError& e) {
        fwprintf(stderr, L"makevault: %ls (0x%08X)\n", e.GetLabel().c_str(), static_cast<unsigned>(e.GetErrorCode()));
        return 1;
    }
}

// The Search page in CSV mode and the Files page: the identifier list read
// and looked up in the vault. -1 when a step failed (its box shown).
std::int32_t SelectFromIdList(UpgradeWizardState& wizard, CUpgradeMgr& manager, const std::wstring& path)
{
    if (!gbTakeCsvIdList(path, wizard.m_searchCriteria))
        return -1;
    wprintf(L"coordinator: %d identifier pairs read\n", static_cast<int>(wizard.m_searchCriteria.csvIdPairs.size()));
    return giSelectCsvIds(wizard.m_vault.Get(), wizard.m_searchCriteria.csvIdPairs, manager);
}

// The coordinator's road: Version, Vault, Search, Files, Version settings,
// Settings, "Analyzing Files" and the batching, Finish (the work instruction set).
int Coordinate(int argc, wchar_t** argv)
{
    if (argc < 7)
        return 2;
    const std::wstring vaultName = argv[2];
    const std::wstring shared = argv[3];
    const int files = _wtoi(argv[4]);
    const int mode = _wtoi(argv[5]);
    const std::wstring logs = argv[6];
    const std::wstring comment = Option(argc, argv, L"--comment", L"Upgraded to the new release");

    UpgradeWizardState wizard;
    gvSetWizard(&wizard);
    auto* manager = new StationCadMgr(kTargetYear, StationTimings());
    wizard.m_manager.reset(manager);
    if (!Timed(L"login", [&] { return LogIn(wizard, vaultName); }))
        return 1;
    if (!manager->mbGetCadExePath(wizard.m_cadProgramPath)) {
        Say(L"error: %ls\n", L"the target release of the CAD application is not installed");
        return 1;
    }
    manager->mvDetectCadBuild();
    Say(L"coordinator: CAD build %ls\n", manager->m_cadBuildName);

    manager->mvSetPathsAndComment(wizard.m_cadProgramPath, logs, comment);
    manager->mvSetWorkInstructionSettings(shared, files, false);
    manager->mvSetDistributed(true);
    manager->mvSetCoordinator(true);
    // Mode 4 overwrites the latest version of each document.
    manager->mvSetVersionOptions(static_cast<UpgradeMode>(mode), false, false, mode == 4, false, false);

    wizard.m_searchCriteria.fileNamePattern.clear();
    ComPtr<IKvdSearch> search;
    try {
        gvThrowIfFailed(wizard.m_vault->CreateSearch(search.Put()), L"CreateSearch()");
        gvThrowIfFailed(search->SetFileName(Bstr(kCadPatterns).Get()), L"SetFileName()");
        gvThrowIfFailed(search->SetRecursive(VARIANT_TRUE), L"SetRecursive()");
    } catch (const ComError& e) {
        Say(L"error: %ls\n", e.Message());
        return 1;
    }
    const std::wstring idList = Option(argc, argv, L"--ids", L"");
    const std::int32_t found =
        idList.empty() ? Timed(L"search", [&] { return manager->miProcessSearchResults(search.Get(), true); })
                       : SelectFromIdList(wizard, *manager, idList);
    if (found < 0)
        return 1;
    wprintf(L"coordinator: %d documents found\n", found);
    if (found == 0) {
        // The Files page's Next with no rows.
        Answer(TSS_internal(122, L"TS", nullptr,
                            L"Couldn't find any files with current search criteria. Go back and change the search "
                            L"criteria before continuing."),
               MB_OK);
        return 1;
    }
    for (std::int64_t i = 0; i < manager->miGetSearchResultCount(); ++i)
        manager->mpoGetSearchResult(static_cast<std::int32_t>(i))->selected = true;

    if (!Timed(L"analysis", [&] { return manager->mbAnalyzeWithProgress(nullptr); })) {
        Say(L"error: %ls\n", L"the analysis failed");
        return 1;
    }
    if (!Timed(L"batching", [&] { return manager->mbCalcBatches(); })) {
        Say(L"error: %ls\n", L"the batching failed");
        return 1;
    }
    if (!Timed(L"wif", [&] { return manager->mbCreateWorkInstructionFiles(); })) {
        Say(L"error: %ls\n", L"the work instruction files were not written");
        return 1;
    }
    for (const std::wstring& f : manager->m_newWorkInstructionFiles)
        Say(L"coordinator: wrote %ls\n", f);
    wizard.m_manager.reset();
    gvSetWizard(nullptr);
    return 0;
}

// One agent run on a locked file: a fresh manager loaded from it, the
// analysis and internal batches, the run. True when the run completed.
bool RunLockedFile(const std::wstring& path, const std::wstring& vaultName, bool restart)
{
    UpgradeWizardState wizard;
    gvSetWizard(&wizard);
    bool ok = false;
    do {
        if (!Timed(L"login", [&] { return LogIn(wizard, vaultName); }))
            break;
        wizard.m_workInstructionPath = path;
        auto* manager = new StationCadMgr(kTargetYear, StationTimings());
        wizard.m_manager.reset(manager);
        WorkInstructionFile file(manager, path);
        if (!Timed(L"wif", [&] { return file.mbLoad() == 1; })) {  // reads the users and the files too
            // The agent and Continue pages release the lock of a file that
            // does not load; a restart forgets it.
            WorkInstructionFile::mbUnlock(path);
            if (restart)
                WorkInstructionFile::mbForgetRememberedPath();
            Say(L"error: cannot load %ls\n", path);
            break;
        }
        if (restart)
            manager->mvSetContinuedUpgrade(true);
        manager->mvSetCoordinator(false);
        if (!manager->mbGetCadExePath(wizard.m_cadProgramPath)) {
            Say(L"error: %ls\n", L"the target release of the CAD application is not installed");
            break;
        }
        manager->mvDetectCadBuild();
        if (!Timed(L"analysis", [&] { return manager->mbAnalyzeWithProgress(nullptr); })) {
            // Nothing to upgrade: the summary page's Back releases the file.
            WorkInstructionFile::mbUnlock(path);
            Say(L"error: the analysis of %ls failed\n", path);
            break;
        }
        if (!Timed(L"batching", [&] { return manager->mbPrepareAgentBatches(); })) {
            Say(L"error: the batches of %ls were not made\n", path);
            break;
        }
        if (!Timed(L"validation", [&] { return manager->mbValidateWithProgress(nullptr); })) {
            Say(L"error: %ls\n", L"the validation before the run failed");
            break;
        }
        // Tests: the CAD stand-in misbehaves from the run on (after the validation's start).
        wchar_t runControl[MAX_PATH];
        if (::GetEnvironmentVariableW(L"TRV_E2E_RUN_CONTROL", runControl, MAX_PATH) > 0)
            ::SetEnvironmentVariableW(L"VORTAPP_CONTROL", runControl);
        std::wstring mirror;
        wchar_t stop[16] = {};
        const bool stopping = ::GetEnvironmentVariableW(L"TRV_E2E_STOP_BEFORE_ARCHIVE", stop, 16) > 0;
        if (gpClock || stopping) {
            static e2e::PhaseClock unused;
            auto steps = std::make_unique<e2e::TimedRunSteps>(gpoCreateStationRunSteps(*manager),
                                                              gpClock ? *gpClock : unused);
            if (stopping)
                steps->mvSetBeforeArchive([how = std::wstring(stop)](ProgressReporter* reporter) {
                    StopBeforeArchive(reporter, how);
                });
            manager->mvSetRunSteps(std::move(steps));
        }
        if (!Timed(L"run-other", [&] { return manager->mbRunUpgrade(nullptr, &mirror); })) {
            // As the Finish page: the CAD closed without force, the lock released.
            manager->mbCloseCadApp(false);
            WorkInstructionFile::mbUnlock(path);
            Say(L"error: the run of %ls did not start\n", path);
            break;
        }
        // As the Finish page after a run that took place, whatever its outcome:
        // the lock released and the vault's local cache cleared.
        WorkInstructionFile::mbUnlock(path);
        VaultHelper(wizard.m_vault.Get(), nullptr, nullptr).mbClearLocalCache();
        Say(L"station: main log %ls\n", manager->msGetLogFilePath());
        ok = WorkInstructionFile::miGetExitCode(path) == static_cast<int>(WorkInstructionExitCode::Finished);
        Say(ok ? L"station: finished %ls\n" : L"station: not finished %ls\n", path);
        // The Finish page stays until its user leaves it; its manager serves
        // the run's last state over the progress pipe meanwhile.
        if (gLingerMs)
            ::Sleep(gLingerMs);
    } while (false);
    wizard.m_manager.reset();
    if (wizard.m_database)
        wizard.m_database->mvClose(false);
    gvSetWizard(nullptr);
    return ok;
}

// The agent's road, file after file, until no file is left to take; with
// --restart the remembered file of an interrupted run first.
int Station(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 2;
    const std::wstring vaultName = argv[2];
    const std::wstring shared = argv[3];
    const bool one = Flag(argc, argv, L"--one");
    bool failed = false;
    if (Flag(argc, argv, L"--restart")) {
        std::wstring remembered;
        if (!WorkInstructionFile::mbGetRememberedPath(remembered) || remembered.empty()) {
            Say(L"error: %ls\n", L"no interrupted run is remembered");
            return 1;
        }
        if (!WorkInstructionFile::mbLock(remembered)) {
            Say(L"error: cannot lock %ls\n", remembered);
            return 1;
        }
        Say(L"station: restarting %ls\n", remembered);
        if (!RunLockedFile(remembered, vaultName, true))
            return 1;
        if (one)
            return 0;
    }
    if (!Flag(argc, argv, L"--restart")) {
        // The agent page's Next when the folder lists no available file.
        std::vector<std::wstring> names;
        if (WorkInstructionFile::miListFiles(shared, names, true) == 0)
            Answer(TSS_internal(31, L"TS", nullptr,
                                L"Couldn't find any available work instruction files from the specified location."),
                   MB_OK);
    }
    for (;;) {
        std::vector<std::wstring> names;
        if (Timed(L"wif", [&] { return WorkInstructionFile::miListFiles(shared, names, true); }) == 0)
            break;
        bool took = false;
        for (const std::wstring& name : names) {
            const std::wstring path = shared + L"\\" + name;
            if (!Timed(L"wif", [&] { return WorkInstructionFile::mbLock(path); }))
                continue;  // another station was quicker
            took = true;
            Say(L"station: took %ls\n", path);
            if (!RunLockedFile(path, vaultName, false))
                failed = true;
            break;
        }
        if (!took || one || failed)
            break;
    }
    return failed ? 1 : 0;
}

// What the vault holds after the run: documents whose latest version is not
// in the target release, versions with the comment, locks left.
int Check(int argc, wchar_t** argv)
{
    if (argc < 5)
        return 2;
    const std::wstring vaultName = argv[2];
    const std::wstring release = argv[3];
    const std::wstring comment = argv[4];
    try {
        std::optional<KvdViewSettings> view = goReadVaultView(vaultName);
        if (!view) {
            fwprintf(stderr, L"check: no vault view %ls\n", vaultName.c_str());
            return 1;
        }
        KvdDatabase db(view->msDatabaseConnection);
        auto scalar = [&](const std::wstring& sql, const std::vector<KvdValue>& params) {
            auto rows = db.mvQuery(sql, params);
            return rows.empty() || rows[0].empty() ? 0 : giKvdInt(rows[0][0]);
        };
        const auto documents = scalar(L"SELECT COUNT(*) FROM Documents", {});
        const auto upgraded = scalar(L"SELECT COUNT(*) FROM Documents d JOIN Versions v ON v.DocumentID = d.DocumentID "
                                     L"AND v.Version = d.LatestVersion WHERE v.LastSavedWith = ?",
                                     {KvdValue(release)});
        const auto commented = scalar(L"SELECT COUNT(*) FROM Versions WHERE Comment = ?", {KvdValue(comment)});
        const auto locks = scalar(L"SELECT COUNT(*) FROM Locks", {});
        wprintf(L"summary: %I64d documents, %I64d with the latest version in release %ls, %I64d versions with the "
                L"comment, %I64d check-outs left\n",
                static_cast<long long>(documents), static_cast<long long>(upgraded), release.c_str(),
                static_cast<long long>(commented), static_cast<long long>(locks));
        return documents == upgraded && locks == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        fwprintf(stderr, L"check: %hs\n", e.what());
        return 1;
    }
}

// What monitors see of a run, without a vault or a CAD application.
int Serve(int argc, wchar_t** argv)
{
    if (argc < 5)
        return 2;
    const std::wstring path = argv[2];
    const std::uint32_t files = static_cast<std::uint32_t>(_wtoi(argv[3]));
    const int seconds = _wtoi(argv[4]);
    if (files == 0 || seconds <= 0 || !WorkInstructionFile::mbLock(path))
        return 1;
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    name.erase(std::remove(name.begin(), name.end(), L' '), name.end());
    ProgressSnapshot& snapshot = goGetProgressSnapshot();
    const std::uint32_t batches = 8;
    snapshot.uTotalFiles = files;
    snapshot.uInternalBatches = batches;
    snapshot.llStartTime = static_cast<std::int64_t>(std::time(nullptr));
    snapshot.mvSetState(UpgradeRunState::InProcess);
    ProgressPipeServer server;
    if (!server.mbStart(name, &gvGetProgressSnapshot)) {
        WorkInstructionFile::mbUnlock(path);
        return 1;
    }
    Say(L"station: serving %ls\n", path);
    const ULONGLONG start = ::GetTickCount64();
    const ULONGLONG length = static_cast<ULONGLONG>(seconds) * 1000;
    for (ULONGLONG spent = 0; spent < length; spent = ::GetTickCount64() - start) {
        snapshot.uFilesDone = static_cast<std::uint32_t>(files * spent / length);
        snapshot.uInternalBatchesDone = static_cast<std::uint32_t>(batches * spent / length);
        ::Sleep(20);
    }
    snapshot.uFilesDone = files;
    snapshot.uInternalBatchesDone = batches;
    snapshot.mvSetState(UpgradeRunState::Finished);
    WorkInstructionFile::mvSetExitCode(path, static_cast<int>(WorkInstructionExitCode::Finished));
    WorkInstructionFile::mbUnlock(path);
    ::Sleep(2000);
    return 0;
}

// A station that takes a file and keeps it (its user has gone on to the
// summary): the file's lock is made on this computer and left.
int Lock(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    if (!WorkInstructionFile::mbLock(argv[2]))
        return 1;
    Say(L"station: locked %ls\n", argv[2]);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        fwprintf(stderr, L"usage: trv_station makevault|coordinate|station|check|serve|lock|view ...\n");
        return 2;
    }
    if (!gbEnterStation()) {
        fwprintf(stderr, L"trv_station: the computer that %ls names could not be entered (error %lu)\n",
                 gszStationVariable, ::GetLastError());
        return 1;
    }
    ::CoInitialize(nullptr);
    InstallMessageHooks();
    // Tests keep the remembered file of an interrupted run under a key of their own.
    wchar_t key[256];
    if (::GetEnvironmentVariableW(L"TRV_E2E_REMEMBER_KEY", key, 256) > 0)
        gvSetWifRememberKey(key);
    if (Flag(argc, argv, L"--csv"))
        EnableCsvLogs();
    std::unique_ptr<e2e::PhaseClock> clock;
    const auto started = e2e::PhaseClock::Clock::now();
    if (Flag(argc, argv, L"--timings")) {
        clock = std::make_unique<e2e::PhaseClock>();
        gpClock = clock.get();
        ConvertStepTimings waits = goGetConvertStepTimings();
        waits.sleep = [](DWORD ms) { gpClock->Time(L"waits", [ms] { ::Sleep(ms); }); };
        gvSetConvertStepTimings(waits);
        grArchiveTiming().fnSleep = [](DWORD ms) { gpClock->Time(L"checkin-waits", [ms] { ::Sleep(ms); }); };
    }
    gLingerMs = static_cast<DWORD>(_wtoi(Option(argc, argv, L"--linger", L"0").c_str()));
    const std::wstring command = argv[1];
    const std::wstring view = Option(argc, argv, L"--view", L"");
    int code = 2;
    if (!view.empty() && (command == L"coordinate" || command == L"station" || command == L"view") && argc > 2 &&
        !gbSetUpLocalView(argv[2], view)) {
        Say(L"error: %ls\n",
            L"the local view of the vault cannot be set up (error " + std::to_wstring(::GetLastError()) + L")");
        code = 1;
    }
    else if (command == L"view")
        code = view.empty() ? 2 : 0;
    else if (command == L"makevault")
        code = MakeVault(argc, argv);
    else if (command == L"coordinate")
        code = Coordinate(argc, argv);
    else if (command == L"station")
        code = Station(argc, argv);
    else if (command == L"check")
        code = Check(argc, argv);
    else if (command == L"serve")
        code = Serve(argc, argv);
    else if (command == L"lock")
        code = Lock(argc, argv);
    if (code == 2)
        fwprintf(stderr, L"trv_station: bad arguments for %ls\n", command.c_str());
    if (clock)
        clock->Print(std::chrono::duration<double>(e2e::PhaseClock::Clock::now() - started).count());
    ::CoUninitialize();
    return code;
}
