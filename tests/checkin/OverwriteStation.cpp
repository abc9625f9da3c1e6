// One station of a divided overwrite run, as a process of its own:
//   checkin_station.exe <vault name> <flag wait ms> <document id>...
// Logs in as the vault view's user (TRV_STATION names the station's computer),
// takes a converted copy of each document's latest version and runs the
// overwrite step over them. Exit code 0 when every version was replaced.
//   checkin_station.exe --hold-turn
// takes the stations' overwrite turn and keeps it until the process ends.
// TRV_OVERWRITE_FOLDER is the folder of the stations' work instruction files.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "Bstr.h"
#include "CheckInManager.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "KvdStore.h"
#include "Station.h"
#include "StationView.h"
#include "checkin/ArchiveTiming.h"
#include "checkin/OverwriteTurn.h"
#include "state/WizardState.h"
#include "ApplicationId.h"

namespace {

std::wstring StationsFolder()
{
    wchar_t folder[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"TRV_OVERWRITE_FOLDER", folder, MAX_PATH);
    return folder;
}

int HoldTurn()
{
    OverwriteTurn turn(StationsFolder());
    while (turn.meTryTake() != OverwriteTurn::Take::Taken)
        ::Sleep(20);
    std::printf("holding\n");
    std::fflush(stdout);
    ::Sleep(INFINITE);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wstring(argv[1]) == L"--hold-turn")
        return HoldTurn();
    if (argc < 4)
        return 2;
    const std::wstring vaultName = argv[1];
    grArchiveTiming().dwOverwriteFlagWaitMs = static_cast<DWORD>(_wtoi(argv[2]));
    grArchiveTiming().dwReplaceWaitUnitMs = 10;
    ComInit com;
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
        if (!view)
            return 3;
        KvdStore store(*view, view->msLoggedInUser, gsKvdComputerName());

        ComPtr<IUnknown> unknown;
        gvThrowIfFailed(::CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid()),
                        L"CoCreateInstance()");
        ComPtr<IKvdVault> vault = unknown.QueryTo<IKvdVault>();
        gvThrowIfFailed(vault->LoginEx(Bstr(gszTravisoApplicationId).Get(), Bstr(vaultName).Get(), 0), L"LoginEx()");
        UpgradeWizardState wizard;
        wizard.m_vault = vault;
        wizard.m_vaultName = vaultName;
        wizard.m_workInstructionPath = StationsFolder() + L"\\Upgrade Stations Batch 1.wrkins";
        gvSetWizard(&wizard);

        CheckInManager manager;
        manager.m_upgradeMode = UpgradeMode::OverwriteAllVersions;
        manager.m_workInstructionFileCount = 2;
        manager.m_checkInComment = L"Upgraded by " + gsKvdComputerName();
        manager.m_batchStamp = 1;
        upgrade::Batch batch;
        for (int i = 3; i < argc; ++i) {
            long id = _wtol(argv[i]);
            auto file = store.moGetFile(id);
            if (!file)
                return 4;
            auto* record = manager.mpoAddRecord(id, static_cast<std::int16_t>(file->mlLatestVersion),
                                                static_cast<std::int32_t>(file->mlFolderID));
            record->folderPaths[record->folderId] = store.msFileLocalPath(id, file->mlFolderID);
            record->checkedOutHere = false;
            record->versions.back().saved = true;
            store.mvGetCopy(id, 0, 0, L"");
            ::SetFileAttributesW(record->folderPaths[record->folderId].c_str(), FILE_ATTRIBUTE_NORMAL);
            batch.push_back(manager.mEntry(id, static_cast<std::int16_t>(file->mlLatestVersion), record->folderId));
        }
        bool ok = manager.mbRunArchiveStep(nullptr, batch);
        for (const BatchEntry& entry : batch)
            ok = ok && !entry.second.notReplaced && manager.mpoFindFile(entry.first)->versions.back().replaced;
        gvSetWizard(nullptr);
        return ok ? 0 : 1;
    } catch (const ComError&) {
        return 5;
    }
}
