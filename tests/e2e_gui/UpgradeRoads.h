#pragma once
// A whole divided upgrade through the wizards of Traviso programs, each
// station a process and a computer of its own: the coordinator walks its road
// to the Finish page, where Monitor starts a monitor program on its computer;
// two agents take the other work instruction files through their pages; then
// the three run at once while the monitor shows them, until every file is
// finished. The GUI end-to-end tests and the demo drive it.
#include <map>
#include <string>
#include <vector>
#include "WizardRoad.h"

struct UpgradeRoadsPlan {
    std::wstring traviso;                   // the program's path
    std::wstring vault;                     // the vault view's name
    std::wstring csvList;                   // the Search page's CSV list; empty: the vault's folders
    RoadVersionSettings version;
    RoadSettings settings;                  // its files: the work instruction files to divide into
    std::wstring coordinator;               // computer names
    std::vector<std::wstring> agents;
    std::wstring outputFolder;              // each program's output, as <who>.txt
    DWORD runLimitMs = 600000;              // for each road's run
};

struct UpgradeRoadsOutcome {
    std::vector<std::wstring> errors;                       // of the roads that stopped
    std::map<std::wstring, std::vector<std::wstring>> boxes;  // who -> the message boxes answered
    std::vector<std::wstring> files;                        // the work instruction files, sorted
    std::map<std::wstring, std::wstring> taken;             // file -> the computer that ran it
    std::vector<MonitorRow> monitorRows;                    // as the monitor showed them at the end
    bool sideBySide = false;                                // the monitor saw two or more in process at once
    int listed = 0;                                         // what the Files page listed
    BrokenWarningSeen brokenWarning;                        // on the coordinator's Version settings page
    std::vector<std::wstring> notifyListed;                 // the second settings page's users, as listed
    std::vector<std::wstring> shots;                        // every screenshot, in road order
};

UpgradeRoadsOutcome goRunUpgradeRoads(const UpgradeRoadsPlan& plan);
