// The monitor following real stations: station driver processes, each a
// computer of its own, run the files of a divided upgrade while the monitor
// polls their progress pipes.
#include <gtest/gtest.h>
#include <windows.h>
#include <set>
#include "GuiTestUtil.h"
#include "MonitorView.h"
#include "Scenario.h"
#include "Screenshot.h"
#include "WizardDriver.h"
#include "WizardResource.h"

namespace {

class MonitorStationsTest : public e2e::ScenarioTest {};

TEST_F(MonitorStationsTest, RowsFollowTheStationsWhileTheyRun)
{
    MakeVault(36, 5);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(0, Coordinate(3, 0)) << m_outputs;
    ASSERT_EQ(3u, e2e::ListFiles(m_shared, L"*.wrkins").size());
    // Every conversion takes a while, so the runs are seen in process.
    ASSERT_TRUE(gbWriteCadControl(m_control, {L"journal=" + m_journal, L"hang=OpenDoc6:300"}));

    std::vector<int> codes;
    WizardDriver::Run(L"/monitor <" + m_shared, [&](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_MONITOR_PROGRESS));
        MonitorView view(d.Control(IDC_MONITOR_LIST));
        ASSERT_TRUE(gbWaitUntil([&] { return view.Shows(3); }));
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(view.Text(row, 0), L"-") << row;
            EXPECT_EQ(view.Text(row, 8), L"Not Started") << row;
        }
        gsSaveScreenshot(d.Sheet(), L"before");

        std::vector<std::unique_ptr<e2e::StationProcess>> stations;
        std::set<std::wstring> computers;
        for (int i = 1; i <= 3; ++i) {
            stations.push_back(StartOn(i, L"station-" + std::to_wstring(i), StationCommand(L" --one --linger 4000")));
            computers.insert(StationName(i));
        }
        // While they run: rows in process on the stations' computers, with
        // a percent between the ends and the bar at it.
        bool seen = false;
        gbWaitUntil([&] {
            int running = 0;
            for (int row = 0; row < 3; ++row) {
                const int percent = _wtoi(view.Text(row, 3).c_str());
                if (view.Text(row, 8) == L"In Process" && computers.count(view.Text(row, 0)) && percent >= 1 &&
                    percent < 100)
                    ++running;
            }
            if (running < 2)
                return false;
            ::RedrawWindow(view.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            seen = view.BarsMatchPercents();
            return seen;
        }, 180000);
        EXPECT_TRUE(seen) << "two stations seen in process at once";
        gsSaveScreenshot(d.Sheet(), L"running");

        for (auto& s : stations) {
            codes.push_back(s->Wait());
            m_outputs += "--- station\n" + s->Output();
        }
        // The finished state comes over the pipes while the stations stay on
        // their Finish pages.
        EXPECT_TRUE(gbWaitUntil([&] {
            for (int row = 0; row < 3; ++row)
                if (view.Text(row, 8) != L"Finished" || view.Text(row, 3) != L"100")
                    return false;
            return true;
        }, 30000));
        std::set<std::wstring> hosts;
        for (int row = 0; row < 3; ++row) {
            hosts.insert(view.Text(row, 0));
            EXPECT_EQ(view.Text(row, 4).substr(0, view.Text(row, 4).find(L'/')),
                      view.Text(row, 4).substr(view.Text(row, 4).find(L'/') + 1))
                << "all batches done: " << row;
        }
        EXPECT_EQ(hosts, computers) << "each file on the computer that ran it";
        EXPECT_TRUE(gbWaitUntil([&] {
            return gsWindowText(d.Control(IDC_MONITOR_OVERALL_TEXT)) == L"Monitor upgrade overall progress - 100% ";
        }));
        ::RedrawWindow(view.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(gbWaitUntil([&] { return view.BarsMatchPercents(); }));
        gsSaveScreenshot(d.Sheet(), L"finished");
    });
    ASSERT_EQ(codes.size(), 3u);
    for (int code : codes)
        EXPECT_EQ(0, code) << m_outputs;
}

}  // namespace
