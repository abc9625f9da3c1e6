// One station converting a shared file, as a process of its own:
//   convert_station.exe <vault name> <conversion ms> <document id> [version]
//                       [--wif <work instruction file>] [--hold <event name>]
// Logs in as the vault view's user, runs the conversion step for the latest
// version of the document, or the given one (new-version mode, shared) with a CAD whose
// conversion takes the given time. With --wif the station locks that work
// instruction file as its own for the run (so other stations of the upgrade
// know it as one of them); with --hold its conversion also waits until the
// named event is set. The run's main log lines are written to the standard
// output at the end. Exit code 10 when this station converted the file, 11
// when it took the other station's copy, 1 when the step failed, other codes
// for set-up failures.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "Bstr.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "KvdStore.h"
#include "Station.h"
#include "StationView.h"
#include "convert/ConvertStep.h"
#include "NoCadUpgradeMgr.h"
#include "state/WizardState.h"
#include "util/LogFile.h"
#include "wif/WorkInstructionFile.h"
#include "ApplicationId.h"
#include "UniqueHandle.h"

namespace {

class StationMgr : public NoCadUpgradeMgr {
public:
    StationMgr() : NoCadUpgradeMgr(2026) {}
    ConvertResult miConvertFile(_CONVFILEINFO*, _FILEVERSION*) override
    {
        ::Sleep(conversionMs);
        if (!holdEvent.empty()) {
            UniqueHandle hold(::OpenEventW(SYNCHRONIZE, FALSE, holdEvent.c_str()));
            if (hold) ::WaitForSingleObject(hold.Get(), 60000);
        }
        ++conversions;
        return ConvertResult::Converted;
    }
    DWORD conversionMs = 0;
    std::wstring holdEvent;
    int conversions = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args;
    std::wstring wif, holdEvent;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--wif" && i + 1 < argc)
            wif = argv[++i];
        else if (arg == L"--hold" && i + 1 < argc)
            holdEvent = argv[++i];
        else
            args.push_back(arg);
    }
    if (args.size() < 3) return 2;
    const std::wstring vaultName = args[0];
    ComInit com;
    ConvertStepTimings timings;
    timings.sharedPollMs = 50;
    timings.sharedWaitLimitMs = 60000;
    gvSetConvertStepTimings(timings);
    try {
        // A computer of its own (TRV_STATION names it), with its own local view.
        if (!gbEnterStation()) {
            std::printf("the station could not be entered (error %lu)\n", ::GetLastError());
            return 6;
        }
        if (!gbSetUpLocalView(vaultName, gsStationLocalViewFolder(vaultName))) {
            std::printf("the station's local view could not be set up (error %lu)\n", ::GetLastError());
            return 6;
        }
        auto view = goReadVaultView(vaultName);
        if (!view) return 3;
        KvdStore store(*view, view->msLoggedInUser, gsKvdComputerName());
        ComPtr<IUnknown> unknown;
        gvThrowIfFailed(::CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid()),
                        L"CoCreateInstance()");
        ComPtr<IKvdVault> vault = unknown.QueryTo<IKvdVault>();
        gvThrowIfFailed(vault->LoginEx(Bstr(gszTravisoApplicationId).Get(), Bstr(vaultName).Get(), 0), L"LoginEx()");
        if (!wif.empty() && !WorkInstructionFile::mbLock(wif)) return 7;
        UpgradeWizardState wizard;
        wizard.m_vault = vault;
        wizard.m_vaultName = vaultName;
        wizard.m_workInstructionPath = wif;
        gvSetWizard(&wizard);

        StationMgr manager;
        std::wstring mainLog;
        manager.m_mainLog = std::make_unique<LogFile>(L"", &mainLog, false);
        manager.conversionMs = static_cast<DWORD>(_wtoi(args[1].c_str()));
        manager.holdEvent = holdEvent;
        manager.m_upgradeMode = UpgradeMode::NewVersion;
        manager.m_workInstructionFileCount = 2;
        manager.m_checkInComment = L"Upgraded";
        manager.m_sharedFileDictionary = L"TV_5EED";
        manager.m_batchStamp = 1;
        manager.m_cadProcessId = 0;  // no CAD process: the memory test answers 3
        const long id = _wtol(args[2].c_str());
        auto file = store.moGetFile(id);
        if (!file) return 4;
        manager.m_recordsOwned = true;
        auto* record = new CUpgradeMgr::_CONVFILEINFO();
        record->documentId = id;
        record->folderId = static_cast<std::int32_t>(file->mlFolderID);
        record->name = L"doc" + std::to_wstring(id);
        record->latestVersion = static_cast<std::int16_t>(file->mlLatestVersion);
        record->versions.resize(static_cast<std::size_t>(file->mlLatestVersion));
        record->folderPaths[record->folderId] = store.msFileLocalPath(id, file->mlFolderID);
        record->shared = true;
        manager.m_files[id] = record;

        BatchEntry entry;
        entry.first = id;
        entry.second.version = args.size() > 3 ? static_cast<std::int16_t>(_wtoi(args[3].c_str())) : record->latestVersion;
        entry.second.folderId = record->folderId;
        FileStepContext context;
        bool abandon = false;
        const bool ok = manager.mbConvertFileVersion(abandon, entry, entry.second, context);
        gvSetWizard(nullptr);
        if (!wif.empty()) WorkInstructionFile::mbUnlock(wif);
        std::printf("%ls", mainLog.c_str());
        std::fflush(stdout);
        if (!ok || !record->versions[entry.second.version - 1].converted) return 1;
        return manager.conversions == 1 ? 10 : (record->versions[entry.second.version - 1].replaced ? 11 : 1);
    } catch (const ComError&) {
        return 5;
    }
}
