// The demo's driver without a display: the coordinator's and two agents'
// roads through the wizards of Traviso programs (each a computer of its own),
// driven as the GUI end-to-end tests drive them, with a monitor showing the
// three work instruction files; prints what each road did.
//   trv_demo_roads <Traviso.exe> <vault> <shared UNC folder> <log folder> <output folder>
//                  <coordinator> <agent 1> <agent 2> [--comment TEXT]
// The screenshots go to the folder TRV_SCREENSHOTS names. Exit code 0 when
// every road went through, 1 when one stopped, 2 on usage.
#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <string>
#include "Screenshot.h"
#include "UpgradeRoads.h"
#include "WizardResource.h"

namespace {

void Say(const std::wstring& text)
{
    wprintf(L"demo: %ls\n", text.c_str());
    fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 9) {
        fwprintf(stderr, L"usage: trv_demo_roads <Traviso.exe> <vault> <shared folder> <log folder> <output folder> "
                         L"<coordinator> <agent 1> <agent 2> [--comment TEXT]\n");
        return 2;
    }
    ::CoInitialize(nullptr);
    UpgradeRoadsPlan plan;
    plan.traviso = argv[1];
    plan.vault = argv[2];
    plan.settings.sharedFolder = argv[3];
    plan.settings.logFolder = argv[4];
    plan.outputFolder = argv[5];
    plan.coordinator = argv[6];
    plan.agents = {argv[7], argv[8]};
    plan.settings.files = 3;
    plan.settings.comment = L"Upgraded by the Traviso demo";
    for (int i = 9; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"--comment")
            plan.settings.comment = argv[i + 1];
    // New versions whose last revision moves to them; the broken-reference check only runs when overwriting.
    plan.version.overwrite = false;
    plan.version.revision = IDC_VS_MOVE_REVISION;

    Say(L"the coordinator (" + plan.coordinator + L") walks its pages: Welcome, Version, Vault, Search, Files, "
        L"Version settings, the three settings pages, Finish");
    const UpgradeRoadsOutcome out = goRunUpgradeRoads(plan);
    Say(L"the Files page listed " + std::to_wstring(out.listed) + L" files (a document once in each of its folders); " +
        std::to_wstring(out.files.size()) + L" work instruction files in " + plan.settings.sharedFolder);
    for (const auto& [file, computer] : out.taken)
        Say(L"  " + file + L" ran on " + computer);
    for (const MonitorRow& row : out.monitorRows)
        Say(L"  monitor: " + row[0] + L"  " + row[1] + L"  " + row[3] + L"%  batches " + row[4] + L"  files " + row[5] +
            L"  " + row[8]);
    if (out.sideBySide)
        Say(L"the monitor showed the stations running side by side");
    for (const auto& [who, boxes] : out.boxes)
        for (const std::wstring& box : boxes)
            Say(L"  " + who + L" answered: " + box);
    for (const std::wstring& error : out.errors)
        Say(L"STOPPED: " + error);
    Say(std::to_wstring(out.shots.size()) + L" screenshots of the pages the roads passed in " + gsGetArtifactsFolder());
    ::CoUninitialize();
    return out.errors.empty() ? 0 : 1;
}
