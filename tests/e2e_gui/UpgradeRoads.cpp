/*
 * Runs one whole upgrade with several programs at once, each driven by its own road thread: the
 * coordinator writes the files, the agents take the unlocked ones, and a monitor watches until all
 * are finished. The threads meet through atomic flags: coordinatorReady releases the agents,
 * agentsReady releases the coordinator's run, and monitorDone lets the programs leave their Finish
 * pages. The stop flag cuts these waits short when a road fails. The calling thread starts the
 * monitor, joins the roads, gathers their results and then ends the programs.
 */
#include "UpgradeRoads.h"
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include "ChildProcess.h"
#include "GuiTestUtil.h"
#include "Scenario.h"
#include "WizardResource.h"

namespace {

// The work instruction files of a folder, sorted (lock files left out).
std::vector<std::wstring> WorkInstructionFiles(const std::wstring& folder)
{
    std::vector<std::wstring> names = e2e::ListFiles(folder, L"*.wrkins");
    std::sort(names.begin(), names.end());
    return names;
}

// A file counts as locked when its lock file lies beside it: for "a.wrkins" that is "~&a.wrkins".
// Only its existence is tested, not its content.
bool Locked(const std::wstring& folder, const std::wstring& name)
{
    return ::GetFileAttributesW((folder + L"\\~&" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits for a program to end; it is ended when it does not.
void End(UniqueHandle& process)
{
    // An empty handle, from a program that did not start, is skipped. The others get 30 seconds
    // each.
    if (process && ::WaitForSingleObject(process.Get(), 30000) != WAIT_OBJECT_0)
        ::TerminateProcess(process.Get(), 99);
}

// True only when the flag itself is set; a stop or the time limit ends the wait with false. If
// both are set the result is true, so a caller that must not go on after a stop has to test stop
// as well.
bool WaitFor(const std::atomic<bool>& flag, const std::atomic<bool>& stop, DWORD timeoutMs)
{
    return gbWaitUntil([&] { return flag.load() || stop.load(); }, timeoutMs) && flag.load();
}

}  // namespace

UpgradeRoadsOutcome goRunUpgradeRoads(const UpgradeRoadsPlan& plan)
{
    UpgradeRoadsOutcome out;
    const std::wstring shared = plan.settings.sharedFolder;
    const size_t agents = plan.agents.size();
    // The name in who picks the output file, so it has to differ between programs.
    auto start = [&](const std::wstring& computer, const std::wstring& who) {
        return goStartWithOutput(plan.traviso, L"", plan.outputFolder + L"\\" + who + L".txt",
                                 gsStationEnvironment(computer));
    };

    std::atomic<bool> stop{false};              // a road stopped: the others give up their waits
    std::atomic<bool> coordinatorReady{false};  // its Finish page shows, the files are written
    std::atomic<bool> monitorDone{false};       // the monitor has seen every file finished
    // Counts agents whose road got as far as the Finish page or failed before it.
    std::atomic<int> agentsReady{0};
    // Stays 0 until the coordinator has opened the monitor program, and 0 afterwards means there
    // is none.
    std::atomic<DWORD> monitorProcess{0};
    std::vector<std::wstring> available;        // written before coordinatorReady
    std::mutex taking;                          // out.taken

    UniqueHandle coordinator = start(plan.coordinator, L"coordinator");
    std::vector<UniqueHandle> agentPrograms;
    for (size_t i = 0; i < agents; ++i)
        agentPrograms.push_back(start(plan.agents[i], L"agent" + std::to_wstring(i + 1)));

    std::vector<std::unique_ptr<RoadThread>> roads;
    roads.push_back(std::make_unique<RoadThread>(
        coordinator ? ::GetProcessId(coordinator.Get()) : 0, L"coordinator", ScreenQuarter::TopLeft,
        [&](WizardRoad& road) {
            // Each step runs only if the one before it succeeded, and the results go straight into
            // out.
            road.Welcome(IDC_TASK_COORDINATOR, IDD_WIZARD_VERSION) && road.ChooseVault(IDC_VERSION_2026, plan.vault) &&
                road.Search(plan.csvList, out.listed) && road.ChooseVersionSettings(plan.version, out.brokenWarning) &&
                road.Settings(plan.settings, out.notifyListed);
            if (road.Ok()) {
                out.files = WorkInstructionFiles(shared);
                // No lock is needed for out.taken here: the agents write to it only after
                // coordinatorReady. With three files and one locked by the coordinator, two are
                // left for two agents.
                for (const std::wstring& name : out.files) {
                    if (Locked(shared, name))
                        out.taken[name] = plan.coordinator;
                    else
                        available.push_back(name);
                }
                // Agent i takes available[i], so there must be at least one unlocked file per
                // agent.
                if (available.size() < agents)
                    road.Fail(L"the Finish page left " + std::to_wstring(available.size()) + L" files to the agents");
            }
            monitorProcess = road.OpenMonitorProgram();
            // Stored before coordinatorReady, so that an agent released by that flag already sees
            // a failed coordinator. The flag is set after a failure too, or the agents would sit
            // out their time limit.
            stop = stop || !road.Ok();
            coordinatorReady = true;
            // The three runs start together once the agents are on their Finish pages.
            gbWaitUntil([&] { return agentsReady.load() == static_cast<int>(agents) || stop.load(); }, plan.runLimitMs);
            road.RunToExit(plan.runLimitMs);
            if (WaitFor(monitorDone, stop, plan.runLimitMs))
                road.Shot(L"screen", ::GetDesktopWindow());
            road.Exit();
            stop = stop || !road.Ok();
        }));
    for (size_t i = 0; i < agents; ++i) {
        const ScreenQuarter place = i == 0 ? ScreenQuarter::TopRight : ScreenQuarter::BottomLeft;
        roads.push_back(std::make_unique<RoadThread>(
            agentPrograms[i] ? ::GetProcessId(agentPrograms[i].Get()) : 0, L"agent" + std::to_wstring(i + 1), place,
            [&, i](WizardRoad& road) {
                // The second test of stop is needed because WaitFor returns true for a coordinator
                // that failed but still set its flag. The index i is captured by value, as the
                // loop variable is gone or changed by the time the thread runs.
                if (!WaitFor(coordinatorReady, stop, plan.runLimitMs) || stop)
                    road.Fail(L"the coordinator's road stopped");
                if (road.Welcome(IDC_TASK_AGENT, IDD_WIZARD_SLAVE) && road.TakeFile(shared, available.at(i))) {
                    // Agents reach this point in parallel and insert into the same map.
                    std::lock_guard<std::mutex> hold(taking);
                    out.taken[available[i]] = plan.agents[i];
                }
                road.AnalyseToFinish();
                stop = stop || !road.Ok();
                // Raised after a failure as well, with stop already stored, so the coordinator is
                // not left waiting for this agent.
                ++agentsReady;
                road.RunToExit(plan.runLimitMs);
                // Keeps the program on its Finish page until the monitor has seen the end, or a
                // road has stopped.
                WaitFor(monitorDone, stop, plan.runLimitMs);
                road.Exit();
                stop = stop || !road.Ok();
            }));
    }
    // The monitor program is known once the coordinator is on its Finish page.
    WaitFor(coordinatorReady, stop, plan.runLimitMs + 600000);
    std::unique_ptr<RoadThread> monitor;
    UniqueHandle monitorProgram;
    if (monitorProcess) {
        // End needs both rights: SYNCHRONIZE to wait for the process and PROCESS_TERMINATE to end
        // it.
        monitorProgram.Reset(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, monitorProcess));
        monitor = std::make_unique<RoadThread>(monitorProcess, L"monitor", ScreenQuarter::BottomRight,
                                               [&](WizardRoad& road) {
            // Complete by now, since the coordinator fills out.files before it opens the monitor
            // program.
            const size_t rows = out.files.size();
            const auto finished = [](const MonitorRow& row) { return row[8] == L"Finished" && row[3] == L"100"; };
            road.WaitPage(IDD_WIZARD_MONITOR_PROGRESS) &&
                road.WaitMonitor(L"listed", rows, [](const MonitorRow& row) { return !row[8].empty(); }, 60000);
            // Two or more files in process at once, unless the runs are over first.
            gbWaitUntil([&] {
                // Counted afresh at each poll. Rows "In Process" at 40 and 0 percent beside one
                // "Not Started" give running = 2, which sets sideBySide; later polls cannot clear
                // it.
                int running = 0, done = 0;
                for (const MonitorRow& row : road.MonitorRows()) {
                    running += row[8] == L"In Process" && _wtoi(row[3].c_str()) < 100;
                    done += finished(row);
                }
                out.sideBySide = out.sideBySide || running >= 2;
                return out.sideBySide || done == static_cast<int>(rows) || stop.load();
            }, plan.runLimitMs);
            if (out.sideBySide)
                road.Shot(L"screen-running", ::GetDesktopWindow());
            road.WaitMonitor(L"finished", rows, finished, plan.runLimitMs);
            // Copied while the monitor is still open, as the rows come from its window.
            out.monitorRows = road.MonitorRows();
            // Set even if the wait above failed, because the coordinator and agents hold their
            // exit for it.
            monitorDone = true;
            road.CloseMonitor();
        });
    }
    // Without a monitor nothing would set monitorDone, so stop releases the roads waiting for it.
    stop = stop || !monitor;

    // Joins first, so boxes and shots are read only once the road's thread is done. The roads use
    // this function's locals by reference and must all be joined before it returns.
    auto collect = [&](RoadThread& road, const std::wstring& who) {
        const std::wstring error = road.Join();
        if (!error.empty())
            out.errors.push_back(error);
        out.boxes[who] = road.Boxes();
        out.shots.insert(out.shots.end(), road.Shots().begin(), road.Shots().end());
    };
    collect(*roads[0], L"coordinator");
    // The coordinator's road is at index 0, so agent i is at i + 1.
    for (size_t i = 0; i < agents; ++i)
        collect(*roads[i + 1], L"agent" + std::to_wstring(i + 1));
    if (monitor)
        collect(*monitor, L"monitor");
    else
        out.errors.push_back(L"monitor: no monitor program was started");
    // Comes after the joins, when no road is driving these programs any more.
    End(coordinator);
    for (UniqueHandle& program : agentPrograms)
        End(program);
    End(monitorProgram);
    return out;
}
