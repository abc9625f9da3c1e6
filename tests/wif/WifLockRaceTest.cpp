// Two station processes race for one work instruction file, round after round:
// exactly one of them gets the lock each time.
#include "WifTestSupport.h"
#include "wif/WorkInstructionFile.h"
#include "UniqueHandle.h"

namespace {

std::wstring RacerPath()
{
    wchar_t self[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    return dir.substr(0, dir.rfind(L'\\') + 1) + L"wif_lock_racer.exe";
}

UniqueHandle StartRacer(const std::wstring& path, int rounds, int station, const std::wstring& prefix)
{
    // CreateProcessW may write into the command line, hence a string that is not const. The quotes
    // keep paths with spaces as single arguments.
    std::wstring cmd = L"\"" + RacerPath() + L"\" \"" + path + L"\" " + std::to_wstring(rounds) + L" " +
                       std::to_wstring(station) + L" " + prefix;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return UniqueHandle();
    ::CloseHandle(pi.hThread);
    return UniqueHandle(pi.hProcess);
}

// Creates the named event, or opens it if the name exists already, so neither side has to come
// first. Manual reset keeps it set after a wait, which lets the test wait for an outcome and then
// query it again with IsSet.
UniqueHandle Event(const std::wstring& name)
{
    return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

bool IsSet(const UniqueHandle& event)
{
    return ::WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0;
}

// What each racer is doing when a round waits too long: running, or ended with its code.
std::string RacerStates(const UniqueHandle (&racers)[2])
{
    std::string states;
    for (int s = 0; s < 2; ++s) {
        DWORD code = 0;
        ::GetExitCodeProcess(racers[s].Get(), &code);
        states += " racer " + std::to_string(s) + (code == STILL_ACTIVE ? " runs" : " ended " + std::to_string(code));
    }
    return states;
}

}  // namespace

// The rounds run in step: both racers report ready, the test sets go, each racer reports won,
// refused or error, and the test checks the outcome, frees the lock and sets next. The event names
// carry the round number, so no event needs resetting.
TEST(WifLockRace, ExactlyOneStationWinsEachRound)
{
    TempFolder dir;
    const std::wstring path = dir.File(L"Upgrade 77 Batch 1.wrkins");
    const int rounds = 100;
    // The process id keeps the events of two test runs on one machine apart.
    const std::wstring prefix = L"wifrace" + std::to_wstring(::GetCurrentProcessId()) + L"_";
    UniqueHandle racers[2] = {StartRacer(path, rounds, 0, prefix), StartRacer(path, rounds, 1, prefix)};
    ASSERT_TRUE(racers[0] && racers[1]) << "wif_lock_racer.exe must lie beside the test";

    int wins[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        const std::wstring r = std::to_wstring(round);
        UniqueHandle go = Event(prefix + L"go" + r);
        UniqueHandle next = Event(prefix + L"next" + r);
        UniqueHandle ready[2], won[2], refused[2], error[2];
        for (int s = 0; s < 2; ++s) {
            const std::wstring tail = std::to_wstring(s) + L"_" + r;
            ready[s] = Event(prefix + L"ready" + tail);
            won[s] = Event(prefix + L"won" + tail);
            refused[s] = Event(prefix + L"refused" + tail);
            error[s] = Event(prefix + L"error" + tail);
        }
        HANDLE both[2] = {ready[0].Get(), ready[1].Get()};
        // Waiting for both racers before go is set keeps one from running ahead.
        ASSERT_EQ(::WaitForMultipleObjects(2, both, TRUE, 30000), WAIT_OBJECT_0) << "round " << round << RacerStates(racers);
        ::SetEvent(go.Get());
        for (int s = 0; s < 2; ++s) {
            HANDLE outcomes[3] = {won[s].Get(), refused[s].Get(), error[s].Get()};
            DWORD w = ::WaitForMultipleObjects(3, outcomes, FALSE, 30000);
            ASSERT_LT(w, WAIT_OBJECT_0 + 3) << "round " << round << RacerStates(racers);
        }
        EXPECT_FALSE(IsSet(error[0]) || IsSet(error[1])) << "round " << round;
        // Unequal flags mean that exactly one is set: two winners and no winner both fail.
        EXPECT_NE(IsSet(won[0]), IsSet(won[1])) << "round " << round;
        EXPECT_NE(IsSet(refused[0]), IsSet(refused[1])) << "round " << round;
        for (int s = 0; s < 2; ++s)
            wins[s] += IsSet(won[s]) ? 1 : 0;
        ASSERT_TRUE(WorkInstructionFile::mbIsLocked(path));
        // The racers run on this computer, so the owner text is the same whichever won, and the
        // test process can release the lock for the winner. That has to happen before next is set,
        // as the next round starts from an unlocked file.
        EXPECT_EQ(WorkInstructionFile::msGetLockOwner(path), WorkInstructionFile::msGetComputerName() + L'\0');
        ASSERT_TRUE(WorkInstructionFile::mbUnlock(path));
        ::SetEvent(next.Get());
    }
    for (auto& racer : racers) {
        ASSERT_EQ(::WaitForSingleObject(racer.Get(), 30000), WAIT_OBJECT_0);
        // Starts as a failure, so an exit code that cannot be read does not pass as 0.
        DWORD code = 1;
        ::GetExitCodeProcess(racer.Get(), &code);
        EXPECT_EQ(code, 0u);
    }
    EXPECT_EQ(wins[0] + wins[1], rounds);
}
