#pragma once
// The fixture of the GUI end-to-end tests: the scenario fixture's generated
// vault, shared folder and CAD control, with Traviso programs as the stations,
// each a process and a computer of its own (own name, registry, temporary
// folder, local view of the vault, CAD process), driven through their wizards
// by road threads of the test; afterwards the vault, the work instruction files
// and the logs are checked against what the roads did.
#include "Scenario.h"
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "WizardRoad.h"

namespace e2e {

class StationProgramsTest : public ScenarioTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A network share for the work instruction files: its UNC path; m_shared
    // becomes its folder (Wine reaches \\server\share through the prefix's
    // dosdevices\unc folder).
    std::wstring MakeShare();

    // Sets the station's computer up as its user would once: its own local
    // view of the vault and the CSV log switched on.
    void SetUpComputer(int station);
    // Traviso.exe on the station's computer (its output in the out folder).
    std::unique_ptr<StationProcess> StartTraviso(int station, const std::wstring& name,
                                                 const std::wstring& arguments = L"");

    // Document id -> latest version, as the vault has it now.
    using Versions = std::map<std::int64_t, std::int64_t>;
    // Every document has exactly one new version, saved in the target release
    // with the comment, and nothing is checked out; the check-ins came from
    // the computers given.
    void ExpectEveryDocumentUpgradedOnce(const Versions& before, const std::set<std::wstring>& computers);
    // Each work instruction file is finished and unlocked; its main log says
    // so and names no error; its CSV log and the database's log rows name every
    // document of the vault once between them.
    void ExpectFinishedWithLogs(const std::vector<std::wstring>& files);
    // The work instruction files of the shared folder, sorted.
    std::vector<std::wstring> SharedFiles() const;
    // Saves of a document in the target release so far (the CAD journal).
    size_t SavesSoFar() const;

    std::wstring m_traviso;
    std::wstring m_shareFolder;
};

}  // namespace e2e
