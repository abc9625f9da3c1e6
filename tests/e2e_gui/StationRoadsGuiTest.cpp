// The agents', the monitor's and the restart's roads through the wizards of
// Traviso programs, each station a computer of its own, on a generated vault
// whose work instruction files a coordinator wrote.
#include <gtest/gtest.h>
#include <atomic>
#include "GuiTestUtil.h"
#include "StationPrograms.h"
#include "WizardResource.h"

namespace e2e {
namespace {

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

const std::wstring kSucceeded = L"The upgrade completed successfully.";

class StationRoadsTest : public StationProgramsTest {};

// Three agents take a file each through their pages and run it while a
// monitor on a fourth computer shows the three files, in process on the
// agents' computers at once and finished at the end.
TEST_F(StationRoadsTest, AgentsRunTheirFilesWhileAMonitorShowsThem)
{
    MakeVault(36, 61);
    if (HasFatalFailure())
        return;
    const Versions before = LatestVersions();
    ASSERT_EQ(0, Coordinate(3, 0)) << m_outputs;
    const std::vector<std::wstring> files = SharedFiles();
    ASSERT_EQ(3u, files.size());
    for (int station = 1; station <= 4; ++station)
        SetUpComputer(station);
    if (HasFatalFailure())
        return;
    // Each conversion takes a while, so the runs are seen side by side.
    ASSERT_TRUE(gbWriteCadControl(m_control, {L"journal=" + m_journal, L"hang=OpenDoc6:150"}));

    auto monitorProgram = StartTraviso(4, L"monitor");
    std::set<std::wstring> computers;
    for (int i = 1; i <= 3; ++i)
        computers.insert(StationName(i));
    std::vector<std::unique_ptr<StationProcess>> programs;
    std::vector<std::unique_ptr<RoadThread>> agents;
    bool sideBySide = false;
    std::set<std::wstring> hosts;
    std::atomic<bool> monitorReady{false}, agentsMayExit{false};

    RoadThread monitor(monitorProgram->Id(), L"monitor", ScreenQuarter::BottomRight, [&](WizardRoad& road) {
        road.Welcome(IDC_TASK_MONITOR, IDD_WIZARD_MONITOR) && road.OpenMonitor(m_shared) &&
            road.WaitMonitor(L"not-started", 3, [](const MonitorRow& row) { return row[8] == L"Not Started"; }, 30000);
        monitorReady = true;  // also when the monitor failed: the agents go on
        // Two or more files in process on the agents' computers at once.
        road.WaitMonitor(L"running", 3, [&](const MonitorRow&) {
            int running = 0;
            for (const MonitorRow& row : road.MonitorRows())
                running += row[8] == L"In Process" && computers.count(row[0]) && _wtoi(row[3].c_str()) < 100;
            sideBySide = sideBySide || running >= 2;
            return sideBySide;
        }, 180000);
        road.WaitMonitor(L"finished", 3, [](const MonitorRow& row) { return row[8] == L"Finished" && row[3] == L"100"; },
                         240000);
        for (const MonitorRow& row : road.MonitorRows())
            hosts.insert(row[0]);
        agentsMayExit = true;
        road.CloseMonitor();
    });

    const ScreenQuarter places[] = {ScreenQuarter::TopLeft, ScreenQuarter::TopRight, ScreenQuarter::BottomLeft};
    for (int i = 0; i < 3; ++i) {
        programs.push_back(StartTraviso(i + 1, L"agent-" + std::to_wstring(i + 1)));
        agents.push_back(std::make_unique<RoadThread>(programs.back()->Id(), L"agent" + std::to_wstring(i + 1), places[i],
                                                [&, i](WizardRoad& road) {
            if (!gbWaitUntil([&] { return monitorReady.load(); }, 60000))
                road.Fail(L"the monitor did not show the files");
            road.Welcome(IDC_TASK_AGENT, IDD_WIZARD_SLAVE) && road.TakeFile(m_shared, files[i]) &&
                road.AnalyseToFinish() && road.RunToExit(240000);
            // The user stays on the Finish page until the monitor has seen the end.
            gbWaitUntil([&] { return agentsMayExit.load(); }, 240000);
            road.Exit();
        }));
    }
    for (size_t i = 0; i < agents.size(); ++i) {
        EXPECT_EQ(agents[i]->Join(), L"");
        EXPECT_EQ(agents[i]->Boxes(), std::vector<std::wstring>{kSucceeded}) << "agent " << i + 1;
    }
    EXPECT_EQ(monitor.Join(), L"");
    EXPECT_TRUE(sideBySide) << "two agents seen in process at once";
    EXPECT_EQ(hosts, computers) << "each file on the computer that ran it";
    for (auto& p : programs)
        EXPECT_NE(-1, p->Wait()) << "the agent's program ended";
    EXPECT_NE(-1, monitorProgram->Wait());

    ExpectEveryDocumentUpgradedOnce(before, computers);
    ExpectFinishedWithLogs(files);
}

// A station's run is cancelled after its first internal batch is checked in:
// its progress is saved and the file remembered on that computer; the program
// started there again offers the restart on its Welcome page, and the restart
// upgrades the rest, nothing twice.
TEST_F(StationRoadsTest, InterruptedRunIsRestartedThroughTheWelcomePage)
{
    MakeVault(40, 71);
    if (HasFatalFailure())
        return;
    const Versions before = LatestVersions();
    ASSERT_EQ(0, Coordinate(1, 0)) << m_outputs;
    const std::vector<std::wstring> files = SharedFiles();
    ASSERT_EQ(1u, files.size());
    const std::wstring path = m_shared + L"\\" + files[0];
    const std::wstring log = m_logs + L"\\" + files[0].substr(0, files[0].size() - 7) + L".log";
    SetUpComputer(1);
    if (HasFatalFailure())
        return;
    // Slow conversions: the cancel lands while a later internal batch runs.
    ASSERT_TRUE(gbWriteCadControl(m_control, {L"journal=" + m_journal, L"hang=OpenDoc6:300"}));
    const auto upgradedSoFar = [&] {
        return Scalar(L"SELECT COUNT(*) FROM Versions WHERE Comment = ?", {KvdValue(std::wstring(kComment))});
    };

    {
        auto program = StartTraviso(1, L"agent");
        RoadThread agent(program->Id(), L"agent", ScreenQuarter::TopLeft, [&](WizardRoad& road) {
            road.Welcome(IDC_TASK_AGENT, IDD_WIZARD_SLAVE) && road.TakeFile(m_shared, files[0]) &&
                road.AnalyseToFinish() && road.RunToExit(240000, [&] { return upgradedSoFar() > 0; }) && road.Exit();
        });
        EXPECT_EQ(agent.Join(), L"");
        // The cancel question, then the run's end.
        ASSERT_EQ(agent.Boxes().size(), 2u);
        EXPECT_NE(std::wstring::npos, agent.Boxes()[0].find(L"Are you sure you want to cancel the upgrade?"))
            << Narrow(agent.Boxes()[0]);
        EXPECT_EQ(agent.Boxes()[1], L"Upgrade process did not complete successfully.");
        EXPECT_NE(-1, program->Wait());
    }
    const std::int64_t upgraded = upgradedSoFar();
    EXPECT_GT(upgraded, 0);
    EXPECT_LT(upgraded, static_cast<std::int64_t>(before.size())) << "the run stopped half way";
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks")) << "the cancelled run undid its check-outs";
    EXPECT_TRUE(LockFiles().empty());
    const std::string cancelled = gsReadFileBytes(log);
    EXPECT_NE(std::string::npos, cancelled.find("Conversion aborted by user."));
    // The files the cancel left for the restart are no errors.
    EXPECT_EQ(std::string::npos, cancelled.find("Error found in")) << cancelled;
    EXPECT_EQ(std::string::npos, cancelled.find("failed to convert")) << cancelled;
    const std::wstring remembered = StationKey(1, L"Software\\Traviso");
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof(value);
    EXPECT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_CURRENT_USER, remembered.c_str(), L"Work Instruction File",
                                            RRF_RT_REG_SZ, nullptr, value, &size));
    EXPECT_EQ(path, value);

    ASSERT_TRUE(gbWriteCadControl(m_control, {L"journal=" + m_journal}));
    {
        auto program = StartTraviso(1, L"restart");
        RoadThread restart(program->Id(), L"restart", ScreenQuarter::TopLeft, [&](WizardRoad& road) {
            road.Welcome(IDC_TASK_RESTART, IDD_WIZARD_CONTINUE) && road.ContinueRemembered(path) &&
                road.AnalyseToFinish() && road.RunToExit(240000) && road.Exit();
        });
        EXPECT_EQ(restart.Join(), L"");
        EXPECT_EQ(restart.Boxes(), std::vector<std::wstring>{kSucceeded});
        EXPECT_NE(-1, program->Wait());
    }
    size = sizeof(value);
    EXPECT_NE(ERROR_SUCCESS, ::RegGetValueW(HKEY_CURRENT_USER, remembered.c_str(), L"Work Instruction File",
                                            RRF_RT_REG_SZ, nullptr, value, &size))
        << "a completed restart forgets the file";
    ExpectEveryDocumentUpgradedOnce(before, {StationName(1)});
    ExpectFinishedWithLogs(files);
    // The restart's lines follow the cancelled run's in the one main log.
    const std::string both = gsReadFileBytes(log);
    EXPECT_EQ(0u, both.find(cancelled));
    EXPECT_LT(both.find("Conversion aborted by user."), both.find("Continued earlier upgrade..."));
    EXPECT_NE(std::string::npos, both.find("Finished upgrading files.", cancelled.size()));
}

}  // namespace
}  // namespace e2e
