/*
 * Runs the progress pipe's server and client against each other in one process, over real local
 * named pipes. When a client connects, the server has a callback fill a 32-byte record, holds it
 * for the set reply delay and then sends it; the client hands it to the caller's buffer. The
 * delays are there to keep replies in flight while a test changes the record, stops the server or
 * adds more clients. Some tests replace one side with plain Win32 calls to get behaviour the
 * classes do not offer. Tests that alter the process-wide record save it first and put it back.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "progress/ProgressPipeClient.h"
#include "progress/ProgressPipeServer.h"
#include "progress/ProgressSnapshot.h"
#include "UniqueHandle.h"

namespace {

// Each call gives a new name, so a test has to keep the result in a variable for server and client
// to meet on the same pipe.
std::wstring UniqueName(const wchar_t* what)
{
    static std::atomic<int> n{0};
    return std::wstring(L"TravisoTest_") + what + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(++n) + L".wrkins";
}

std::wstring LocalPath(const std::wstring& name)
{
    return L"\\\\.\\pipe\\" + name;
}

// The four bytes of uTotalFiles all differ, so a swapped byte order cannot go unnoticed. Fields
// not set here, uReserved among them, stay zero, which lets whole records be compared with memcmp.
ProgressSnapshot Sample(std::uint32_t state)
{
    ProgressSnapshot s = {};
    s.uTotalFiles = 0x01020304;
    s.uInternalBatches = 7;
    s.uInternalBatchesDone = 3;
    s.uFilesDone = 250;
    s.llStartTime = 0x0000000065A1B2C3LL;
    s.uState = state;
    return s;
}

// A reply callback serving a fixed record and counting the connections it answered.
struct FixedReply {
    ProgressSnapshot snapshot = Sample(2);
    std::atomic<int> calls{0};
    // The returned callback points back at this object, so a FixedReply has to outlive the server
    // using it; the tests declare it before the server.
    ProgressPipeServer::ReplyFn Fn()
    {
        return [this](void* buffer, void*) {
            std::memcpy(buffer, &snapshot, sizeof(snapshot));
            // Counted after the copy, so whoever sees the count reach n knows that n records have
            // been taken.
            ++calls;
        };
    }
};

// Polls every 5 ms for up to 1000 rounds, roughly 5 s or more. The count is read once more at the
// end, so a call that arrives during the last sleep still counts.
bool gbWaitCalls(const std::atomic<int>& calls, int wanted)
{
    for (int i = 0; i < 1000 && calls < wanted; ++i)
        ::Sleep(5);
    return calls >= wanted;
}

TEST(ProgressSnapshotTest, ProcessRecordGoesOutAsThirtyTwoLittleEndianBytes)
{
    ProgressSnapshot saved = goGetProgressSnapshot();
    goGetProgressSnapshot() = Sample(3);
    // The reserved field is filled on purpose: the last four expected bytes are zero, so
    // gvGetProgressSnapshot has to clear it in the outgoing copy.
    goGetProgressSnapshot().uReserved = 0xFFFFFFFF;
    BYTE bytes[32];
    // A fill that is not zero exposes bytes the function fails to write, even where zero is
    // expected.
    std::memset(bytes, 0xCC, sizeof(bytes));
    gvGetProgressSnapshot(bytes, nullptr);
    goGetProgressSnapshot() = saved;
    // Least significant byte first: 0x01020304 goes out as 04 03 02 01. The start time takes eight
    // bytes from offset 16, the state follows at 24 and the reserved field at 28.
    const BYTE expected[32] = {0x04, 0x03, 0x02, 0x01, 7, 0, 0, 0, 3, 0, 0, 0, 250, 0, 0, 0,
                               0xC3, 0xB2, 0xA1, 0x65, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 32), 0);
}

TEST(ProgressPipeTest, NoPipeBeforeTheServerStarts)
{
    ProgressPipeClient client;
    BYTE buffer[32] = {};
    EXPECT_FALSE(client.mbGetSnapshot(LocalPath(UniqueName(L"none")), buffer, 1000));
    ProgressPipeServer server;
    // Stopping a server that was never started reports false, and there is still no pipe
    // afterwards.
    EXPECT_FALSE(server.mbStop());
    EXPECT_FALSE(client.mbGetSnapshot(LocalPath(UniqueName(L"none")), buffer, 1000));
}

TEST(ProgressPipeTest, ServesTheProcessRecordAndKeepsAFinishedState)
{
    ProgressSnapshot saved = goGetProgressSnapshot();
    goGetProgressSnapshot() = Sample(1);
    {
        ProgressPipeServer server;
        server.mvSetReplyDelay(20);
        std::wstring name = UniqueName(L"serve");
        ASSERT_TRUE(server.mbStart(name, &gvGetProgressSnapshot));
        EXPECT_FALSE(server.mbStart(name, &gvGetProgressSnapshot));  // already running
        ProgressPipeClient client;
        // Several requests in a row show that the server goes on listening after a reply has gone
        // out.
        for (int i = 0; i < 3; ++i) {
            BYTE buffer[32] = {};
            ASSERT_TRUE(client.mbGetSnapshot(LocalPath(name), buffer, 5000)) << i;
            ProgressSnapshot expected = Sample(1);
            EXPECT_EQ(std::memcmp(buffer, &expected, 32), 0) << i;
        }
        EXPECT_TRUE(server.mbStop());
        // Only the stop that ends a running server returns true. After it the name no longer
        // answers, as the next request shows.
        EXPECT_FALSE(server.mbStop());
        BYTE buffer[32] = {};
        EXPECT_FALSE(client.mbGetSnapshot(LocalPath(name), buffer, 1000));
    }
    goGetProgressSnapshot() = saved;
}

TEST(ProgressPipeTest, ReplyIsTheRecordTakenAtConnection)
{
    ProgressSnapshot live = Sample(2);
    UniqueHandle taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ProgressPipeServer server;
    // The 300 ms leave time to change live between the callback's copy and the sending of the
    // reply.
    server.mvSetReplyDelay(300);
    std::wstring name = UniqueName(L"moment");
    ASSERT_TRUE(server.mbStart(name, [&](void* buffer, void*) {
        std::memcpy(buffer, &live, sizeof(live));
        ::SetEvent(taken.Get());
    }));
    BYTE buffer[32] = {};
    bool ok = false;
    // The client blocks until its reply arrives, so it needs a thread of its own while this one
    // changes the record.
    std::thread t([&] { ok = ProgressPipeClient().mbGetSnapshot(LocalPath(name), buffer, 5000); });
    // The event is set after the copy, so waiting for it makes sure that the changes below come
    // later and do not race with the memcpy.
    ASSERT_EQ(::WaitForSingleObject(taken.Get(), 5000), WAIT_OBJECT_0);
    live.uFilesDone = 999;  // changes after the connection do not reach this reply
    live.mvSetState(UpgradeRunState::Finished);
    t.join();
    ASSERT_TRUE(ok);
    ProgressSnapshot got;
    std::memcpy(&got, buffer, 32);
    EXPECT_EQ(got.uFilesDone, 250u);
    EXPECT_EQ(got.meGetState(), UpgradeRunState::InProcess);
}

TEST(ProgressPipeTest, AnyRequestGetsExactlyThirtyTwoBytes)
{
    FixedReply reply;
    ProgressPipeServer server;
    server.mvSetReplyDelay(10);
    std::wstring name = UniqueName(L"request");
    ASSERT_TRUE(server.mbStart(name, reply.Fn()));
    ASSERT_TRUE(::WaitNamedPipeW(LocalPath(name).c_str(), 5000));
    UniqueFileHandle pipe(::CreateFileW(LocalPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(pipe);
    // CreateFileW opens a pipe in byte-read mode, and TransactNamedPipe fails unless the handle
    // reads in message mode.
    DWORD mode = PIPE_READMODE_MESSAGE;
    ASSERT_TRUE(::SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr));
    char request[100];
    std::memset(request, 'x', sizeof(request));
    // Twice the size of a reply, so that a longer message would show in got instead of being cut
    // to fit.
    BYTE out[64] = {};
    DWORD got = 0;
    ASSERT_TRUE(::TransactNamedPipe(pipe.Get(), request, sizeof(request), out, sizeof(out), &got, nullptr));
    EXPECT_EQ(got, 32u);
    EXPECT_EQ(std::memcmp(out, &reply.snapshot, 32), 0);
}

TEST(ProgressPipeTest, ManyClientsAtOnceAreAllServed)
{
    // With replies held for 100 ms the clients overlap, and each round uses a fresh server and
    // name.
    for (int clients : {50, 80}) {
        FixedReply reply;
        ProgressPipeServer server;
        server.mvSetReplyDelay(100);
        std::wstring name = UniqueName(L"many");
        ASSERT_TRUE(server.mbStart(name, reply.Fn()));
        ::Sleep(50);  // let the listener put its instances up
        std::atomic<int> served{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&] {
                BYTE buffer[32] = {};
                if (ProgressPipeClient().mbGetSnapshot(LocalPath(name), buffer, 8000) &&
                    std::memcmp(buffer, &reply.snapshot, 32) == 0)
                    ++served;
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(served, clients);
        // One callback for each client: a client that connected a second time to get its record
        // would push the count above the number of clients.
        EXPECT_EQ(reply.calls, clients);
        EXPECT_TRUE(server.mbStop());
    }
}

TEST(ProgressPipeTest, StopWaitsForRepliesInFlight)
{
    const int clients = 10;
    FixedReply reply;
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    {
        ProgressPipeServer server;
        server.mvSetReplyDelay(400);
        std::wstring name = UniqueName(L"stop");
        ASSERT_TRUE(server.mbStart(name, reply.Fn()));
        ::Sleep(50);
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&] {
                BYTE buffer[32] = {};
                if (ProgressPipeClient().mbGetSnapshot(LocalPath(name), buffer, 5000))
                    ++served;
            });
        // Once ten records are taken, the 400 ms delay still holds the replies back, so mbStop is
        // called with all of them outstanding.
        ASSERT_TRUE(gbWaitCalls(reply.calls, clients));
        EXPECT_TRUE(server.mbStop());  // every reply thread still holds its instance here
    }
    for (auto& t : threads)
        t.join();
    // All ten clients got their record, so mbStop must have let the replies finish instead of
    // cutting the connections.
    EXPECT_EQ(served, clients);
}

TEST(ProgressPipeTest, ClientsThatLeaveBeforeTheirReplyDoNotStopTheServer)
{
    FixedReply reply;
    ProgressPipeServer server;
    server.mvSetReplyDelay(30);
    std::wstring name = UniqueName(L"leave");
    ASSERT_TRUE(server.mbStart(name, reply.Fn()));
    ::Sleep(50);  // let the listener put its instances up
    for (int i = 0; i < 5; ++i) {
        // The handle closes at the end of each round, well inside the 30 ms reply delay, so the
        // server is left with a connection whose client has gone.
        UniqueFileHandle gone(::CreateFileW(LocalPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(gone) << i << " error " << ::GetLastError();
    }
    ::Sleep(100);  // their replies fail to be written
    BYTE buffer[32] = {};
    EXPECT_TRUE(ProgressPipeClient().mbGetSnapshot(LocalPath(name), buffer, 5000));
    EXPECT_TRUE(server.mbStop());
}

TEST(ProgressPipeTest, NameTakenByAnotherPipeIsRefused)
{
    std::wstring name = UniqueName(L"taken");
    // 255 allows an unlimited number of instances, so Windows would let another one join this
    // name. The refusal must come from the server insisting on a name that is not in use yet.
    UniqueFileHandle squatter(::CreateNamedPipeW(LocalPath(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 255, 4096, 4096, 0,
                                                 nullptr));
    ASSERT_TRUE(squatter);
    ProgressPipeServer server;
    EXPECT_FALSE(server.mbStart(name, &gvGetProgressSnapshot));
    // A start that failed leaves nothing running, so there is nothing to stop.
    EXPECT_FALSE(server.mbStop());
}

TEST(ProgressPipeTest, ReplyWithoutInternalBatchesIsNoSnapshot)
{
    FixedReply reply;
    // The client takes a record with zero internal batches as no snapshot, even though all 32
    // bytes arrive.
    reply.snapshot.uInternalBatches = 0;
    ProgressPipeServer server;
    server.mvSetReplyDelay(10);
    std::wstring name = UniqueName(L"empty");
    ASSERT_TRUE(server.mbStart(name, reply.Fn()));
    BYTE buffer[32];
    std::memset(buffer, 0xAB, sizeof(buffer));
    EXPECT_FALSE(ProgressPipeClient().mbGetSnapshot(LocalPath(name), buffer, 5000));
    EXPECT_EQ(buffer[0], 0xAB);  // the caller's buffer is left alone
}

TEST(ProgressPipeClientTest, SilentServerTimesOut)
{
    std::wstring name = UniqueName(L"silent");
    // Opened overlapped so that ConnectNamedPipe returns at once; a blocking call would hold this
    // thread before the client could start. Nothing ever reads from or writes to this end.
    UniqueFileHandle pipe(::CreateNamedPipeW(LocalPath(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(pipe);
    OVERLAPPED ov = {};
    UniqueHandle ev(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ov.hEvent = ev.Get();
    ::ConnectNamedPipe(pipe.Get(), &ov);
    ULONGLONG start = ::GetTickCount64();
    BYTE buffer[32] = {};
    EXPECT_FALSE(ProgressPipeClient().mbGetSnapshot(LocalPath(name), buffer, 200));
    // Far above the 200 ms limit to allow for a busy machine, yet low enough to catch a client
    // that ignores its timeout.
    EXPECT_LT(::GetTickCount64() - start, 3000u);
    ::CancelIoEx(pipe.Get(), nullptr);
}

TEST(ProgressPipeClientTest, OnlyComputerNamesAreAcceptedAsHosts)
{
    struct Case { const wchar_t* path; bool valid; };
    // Accepted hosts are a dot, a computer name, a dotted name and an IPv4 address, with the word
    // pipe in either case. The others each break one rule, such as an empty host, a port, a
    // leading hyphen, an empty part between dots or a slash in the pipe name.
    const Case cases[] = {
        {L"\\\\.\\pipe\\Upgrade_1.wrkins", true},
        {L"\\\\STATION-07\\pipe\\Upgrade_1.wrkins", true},
        {L"\\\\station07.example.local\\PIPE\\x", true},
        {L"\\\\10.1.2.3\\pipe\\x", true},
        {L"\\\\\\pipe\\x", false},
        {L"\\\\bad host\\pipe\\x", false},
        {L"\\\\host@SSL@443\\pipe\\x", false},
        {L"\\\\host:80\\pipe\\x", false},
        {L"\\\\-host\\pipe\\x", false},
        {L"\\\\host..name\\pipe\\x", false},
        {L"\\\\host\\share\\x", false},
        {L"\\\\host\\pipe\\", false},
        {L"\\\\host\\pipe\\..\\c$\\x", false},
        {L"\\\\host\\pipe\\a/b", false},
        {L"\\\\?\\pipe\\x", false},
        {L"host\\pipe\\x", false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(ProgressPipeClient::mbIsValidPipePath(k.path), k.valid) << k.path;
        if (!k.valid) {
            BYTE buffer[32] = {};
            EXPECT_FALSE(ProgressPipeClient().mbGetSnapshot(k.path, buffer, 100)) << k.path;
            // The error code tells a path refused for its form from a pipe that was not found or
            // did not answer in time.
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << k.path;
        }
    }
}

}  // namespace
