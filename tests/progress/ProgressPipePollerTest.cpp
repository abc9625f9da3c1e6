// Many stations' pipes asked at once from one thread.
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "Station.h"
#include "progress/ProgressPipePoller.h"
#include "progress/ProgressPipeServer.h"

namespace {

// Process id plus a counter keeps names apart between calls and between test processes running
// side by side. In process 1234 the first call with L"st" gives TravisoPoll_st_1234_1.wrkins.
std::wstring UniqueName(const wchar_t* what)
{
    static std::atomic<int> n{0};
    return std::wstring(L"TravisoPoll_") + what + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(++n) + L".wrkins";
}

// A station's server answering with its own number in the files-done field.
struct Station {
    // The reply callback captures this, so a Station must stay at one address while its server
    // runs; the tests keep several of them through unique_ptr for that reason. A failed start is
    // only an EXPECT here because the ASSERT macros return, which a constructor cannot do.
    explicit Station(std::uint32_t number, DWORD replyDelayMs, std::uint32_t batches = 3) : name(UniqueName(L"st"))
    {
        server.mvSetReplyDelay(replyDelayMs);
        EXPECT_TRUE(server.mbStart(name, [this, number, batches](void* buffer, void*) {
            ProgressSnapshot s = {};
            s.uTotalFiles = 100;
            s.uInternalBatches = batches;
            s.uFilesDone = number;
            s.mvSetState(UpgradeRunState::InProcess);
            std::memcpy(buffer, &s, sizeof(s));
            ++connections;
        }));
    }
    std::wstring Path(const std::wstring& host = L".") const { return L"\\\\" + host + L"\\pipe\\" + name; }

    std::wstring name;
    std::atomic<int> connections{0};
    // Declared last, so destroyed first: the callback it holds writes to connections, which has to
    // outlive it.
    ProgressPipeServer server;
};

// Collects until no request is pending (or the wait is over).
std::map<std::size_t, int> CollectAll(ProgressPipePoller& poller, DWORD limitMs = 20000)
{
    // A slot missing from the map was not reported in time. Reading it with [] gives 0, which
    // differs from -1 and from the station numbers used here.
    std::map<std::size_t, int> got;  // slot -> files done, -1 for no reply
    const ULONGLONG end = ::GetTickCount64() + limitMs;
    // One mvCollect call may end with requests still pending, so it is repeated in slices of 200
    // ms until the count is zero or the limit has passed.
    while (poller.miPendingCount() > 0 && ::GetTickCount64() < end)
        poller.mvCollect(200, [&](std::size_t slot, const ProgressSnapshot* s) {
            got[slot] = s ? static_cast<int>(s->uFilesDone) : -1;
        });
    return got;
}

TEST(ProgressPipePollerTest, AllStationsAreAskedAtOnce)
{
    // Each server takes its snapshot at connection and answers 2 s later: all
    // of them have been reached before the first answer comes.
    std::vector<std::unique_ptr<Station>> stations;
    // Stations 0 to 7 answer 10 to 17, so a reply reported under the wrong slot shows up as a
    // wrong number.
    for (std::uint32_t i = 0; i < 8; ++i)
        stations.push_back(std::make_unique<Station>(i + 10, 2000));
    ProgressPipePoller poller(10000);
    for (std::size_t i = 0; i < stations.size(); ++i)
        ASSERT_TRUE(poller.mbStart(i, stations[i]->Path())) << i;
    // The refused second start must leave the first request on slot 3 running, which the next
    // check confirms.
    EXPECT_FALSE(poller.mbStart(3, stations[3]->Path())) << "one request per slot";
    EXPECT_TRUE(poller.mbIsPending(3));
    bool allConnectedBeforeAnAnswer = false;
    std::map<std::size_t, int> got;
    const ULONGLONG end = ::GetTickCount64() + 20000;
    while (poller.miPendingCount() > 0 && ::GetTickCount64() < end)
        poller.mvCollect(50, [&](std::size_t slot, const ProgressSnapshot* s) {
            // Only the first report takes this branch, as got is still empty. A poller that asked
            // one station after another would get here with later stations still at zero
            // connections.
            if (got.empty()) {
                allConnectedBeforeAnAnswer = true;
                for (const auto& station : stations)
                    allConnectedBeforeAnAnswer = allConnectedBeforeAnAnswer && station->connections == 1;
            }
            got[slot] = s ? static_cast<int>(s->uFilesDone) : -1;
        });
    EXPECT_TRUE(allConnectedBeforeAnAnswer);
    ASSERT_EQ(got.size(), stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i)
        EXPECT_EQ(got[i], static_cast<int>(i + 10)) << i;
    // Reporting a result frees its slot, so slot 3 can be started again; station 3 then answers 3
    // + 10 = 13.
    EXPECT_FALSE(poller.mbIsPending(3));
    // The slot can ask again.
    EXPECT_TRUE(poller.mbStart(3, stations[3]->Path()));
    EXPECT_EQ(CollectAll(poller)[3], 13);
}

TEST(ProgressPipePollerTest, WhatCannotBeAskedGivesNoRequest)
{
    ProgressPipePoller poller(5000);
    // Nobody serves this name, so the start itself fails instead of leaving a request that runs
    // out later.
    EXPECT_FALSE(poller.mbStart(0, L"\\\\.\\pipe\\" + UniqueName(L"missing")));
    // In turn: no pipe name, a space in the host, a parent directory step, a drive path and an
    // ordinary share. The lengths printed on failure all differ, so they tell which path was
    // accepted.
    for (const wchar_t* bad : {L"\\\\.\\pipe\\", L"\\\\two words\\pipe\\x", L"\\\\.\\pipe\\a\\..\\b", L"C:\\file.txt",
                               L"\\\\host\\share\\file"})
        EXPECT_FALSE(poller.mbStart(1, bad)) << std::wstring(bad).size();
    EXPECT_EQ(poller.miPendingCount(), 0u);

    // A station whose run has no internal batch: a reply, but no snapshot.
    Station empty(1, 0, 0);
    // The start succeeds because the pipe exists; the missing snapshot only shows at collection,
    // as a null pointer turned into -1.
    ASSERT_TRUE(poller.mbStart(2, empty.Path()));
    EXPECT_EQ(CollectAll(poller)[2], -1);
}

TEST(ProgressPipePollerTest, AReplyThatTakesTooLongIsGivenUp)
{
    Station slow(5, 4000);
    Station quick(6, 0);
    // 300 ms allowed against a 4000 ms reply delay: slot 0 has to run out while slot 1 is
    // answered.
    ProgressPipePoller poller(300);
    ASSERT_TRUE(poller.mbStart(0, slow.Path()));
    ASSERT_TRUE(poller.mbStart(1, quick.Path()));
    // Collecting stops after 3000 ms, before the slow answer is due at 4000, so an entry for slot
    // 0 can only come from the poller's own limit.
    const std::map<std::size_t, int> got = CollectAll(poller, 3000);
    ASSERT_EQ(got.size(), 2u) << "the slow one is cancelled well before its answer";
    EXPECT_EQ(got.at(0), -1);
    EXPECT_EQ(got.at(1), 6);
}

TEST(ProgressPipePollerTest, WakeEndsAWaitAndDestructionLetsGoOfWhatIsPending)
{
    Station slow(5, 3000);
    std::thread waker;
    {
        ProgressPipePoller poller(10000);
        ASSERT_TRUE(poller.mbStart(0, slow.Path()));
        waker = std::thread([&] {
            ::Sleep(200);
            poller.mvWake();
        });
        int reported = 0;
        // The wake at about 200 ms has to end this wait. Without it the wait would last until the
        // answer at 3 s, and reported would be 1.
        poller.mvCollect(20000, [&](std::size_t, const ProgressSnapshot*) { ++reported; });
        // Joined inside the block, since the thread uses the poller that is destroyed at its end
        // with slot 0 still pending.
        waker.join();
        EXPECT_EQ(reported, 0);
        EXPECT_TRUE(poller.mbIsPending(0)) << "woken before the answer";
    }
    // The cancelled request is gone; the server still answers others.
    ProgressPipePoller again(10000);
    ASSERT_TRUE(again.mbStart(0, slow.Path()));
    EXPECT_EQ(CollectAll(again)[0], 5);
}

TEST(ProgressPipePollerTest, AStationOfThisSessionIsReachedByItsComputerName)
{
    Station station(9, 0);
    ProgressPipePoller poller(5000);
    wchar_t own[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // On input the size is the buffer's capacity including the terminating null, which
    // MAX_COMPUTERNAME_LENGTH leaves out.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(::GetComputerNameW(own, &size));
    ASSERT_TRUE(poller.mbStart(0, station.Path(own)));
    EXPECT_EQ(CollectAll(poller)[0], 9);
    EXPECT_FALSE(poller.mbStart(1, station.Path(L"NO-SUCH-PC-42"))) << "another computer's pipe is not this one";
}

}  // namespace
