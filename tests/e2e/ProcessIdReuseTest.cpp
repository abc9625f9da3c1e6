// A process id that comes round again: what the CAD journal names is reached
// only as the process that wrote it, never as a later holder of its id.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "ProcessTracker.h"
#include "Scenario.h"

namespace e2e {
namespace {

DWORD WINAPI Idle(void*) { return 0; }

// A thread that has ended, holding its id until the handle is closed.
UniqueHandle EndedThread(DWORD& id)
{
    UniqueHandle thread(::CreateThread(nullptr, 65536, Idle, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, &id));
    if (thread)
        ::WaitForSingleObject(thread.Get(), INFINITE);
    return thread;
}

// Whether a process or thread holds the id.
bool Held(DWORD id)
{
    UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
    UniqueHandle thread(process ? nullptr : ::OpenThread(SYNCHRONIZE, FALSE, id));
    return process || thread;
}

// Starts the command suspended as a process that gets the id of a process
// that has ended; an empty handle when it cannot be made so. Wine hands ids
// (of processes and threads alike) out again first-freed first, once a few
// hundred are free: threads take ids until one takes the wanted id, which is
// then freed right after a sentinel; when the sentinel's id comes again, the
// next id handed out is the wanted one.
UniqueHandle StartWithIdOf(DWORD wanted, std::wstring command, std::string& why)
{
    for (int i = 0; i < 200 && Held(wanted); ++i)
        ::Sleep(50);
    std::vector<UniqueHandle> pad(300);
    for (UniqueHandle& p : pad) {
        DWORD id = 0;
        p = EndedThread(id);
    }
    pad.clear();  // enough free ids that freed ones come round again
    const int limit = 20000;
    UniqueHandle sentinel, carrier;
    DWORD sentinelId = 0;
    for (int i = 0; i < limit && !carrier; ++i) {
        if (i % 64 == 63 && Held(wanted)) {
            why = "another process of the session took the id first";
            return {};
        }
        DWORD id = 0;
        UniqueHandle thread = EndedThread(id);
        if (id == wanted)
            carrier = std::move(thread);
        else {
            sentinel = std::move(thread);
            sentinelId = id;
        }
    }
    if (!carrier || !sentinel) {
        why = "no thread got the id within " + std::to_string(limit) + " threads";
        return {};
    }
    sentinel.Reset();
    carrier.Reset();
    for (int i = 0; i < limit; ++i) {
        if (i % 64 == 63 && Held(wanted)) {
            why = "another process of the session took the id first";
            return {};
        }
        DWORD id = 0;
        UniqueHandle thread = EndedThread(id);
        if (id == wanted) {
            why = "a thread took the id again";
            return {};
        }
        if (id == sentinelId) {
            STARTUPINFOW si{sizeof(si)};
            PROCESS_INFORMATION pi{};
            if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                  &si, &pi)) {
                why = "the process did not start: error " + std::to_string(::GetLastError());
                return {};
            }
            ::CloseHandle(pi.hThread);
            UniqueHandle process(pi.hProcess);
            if (pi.dwProcessId == wanted)
                return process;
            ::TerminateProcess(process.Get(), 0);
            why = "another process of the session took the id first";
            return {};
        }
    }
    why = "the sentinel's id did not come round within " + std::to_string(limit) + " threads";
    return {};
}

std::wstring ExitProcessPath()
{
    const std::wstring app = TRV_VORTAPP_EXE;
    return app.substr(0, app.find_last_of(L"\\/") + 1) + L"VORTQUIT.exe";
}

// The stand-in's exit process, run with the fixture's control file: with
// "quit.linger" 0 it journals its start and end and ends, with -1 it stays.
// It is a station's from its start (as the CAD stand-in starts it), so that
// the clean-up of a CAD test beside this one leaves it alone.
UniqueHandle StartExitProcess(const std::wstring& station)
{
    const std::wstring exe = ExitProcessPath();
    std::wstring line = L"\"" + exe + L"\" 0";
    std::wstring environment = gsStationEnvironment(station);
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &si, &pi))
        return {};
    ::SetEnvironmentVariableW(gszStationVariable, station.c_str());
    gvMarkStationChild(pi.hProcess);
    ::SetEnvironmentVariableW(gszStationVariable, nullptr);
    ::ResumeThread(pi.hThread);
    ::CloseHandle(pi.hThread);
    return UniqueHandle(pi.hProcess);
}

}  // namespace

// The fixture's clean-up after a dead station ends the CAD processes of the
// journal that still run; one whose process ended long ago names by now
// whatever process took its id, which is left alone.
TEST_F(ScenarioTest, EndingTheJournalsCadProcessesLeavesTheNextHolderOfAnEndedOnesId)
{
    const auto wrote = [&](DWORD pid) {
        for (const CadJournalEntry& e : gvReadCadJournal(m_journal))
            if (e.miPid == pid && e.msCall == L"quit-start")
                return true;
        return false;
    };
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // An exit process journals and ends; a suspended process gets its id. On a
    // busy session another process may take the id first: then once more.
    gbWriteCadControl(m_control, {L"journal=" + m_journal, L"quit.linger=0"});
    UniqueHandle bystander;
    DWORD endedId = 0;
    std::string why;
    for (int attempt = 0; attempt < 20 && !bystander; ++attempt) {
        UniqueHandle ended = StartExitProcess(StationName(1));
        ASSERT_TRUE(ended) << "the exit process did not start: error " << ::GetLastError();
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(ended.Get(), 30000));
        endedId = ::GetProcessId(ended.Get());
        ended.Reset();
        ASSERT_TRUE(wrote(endedId));
        bystander = StartWithIdOf(endedId, L"\"" + std::wstring(self) + L"\" --gtest_list_tests", why);
    }
    ASSERT_TRUE(bystander) << "no ended process's id was handed out again: " << why;
    ASSERT_EQ(endedId, ::GetProcessId(bystander.Get()));
    for (const CadJournalEntry& e : gvReadCadJournal(m_journal))
        if (e.miPid == endedId)
            EXPECT_FALSE(goOpenProcess(e.miPid, e.mullCreated, SYNCHRONIZE)) << "the journal's process is gone";
    // A second exit process stays until it is ended.
    gbWriteCadControl(m_control, {L"journal=" + m_journal, L"quit.linger=-1"});
    UniqueHandle lingering = StartExitProcess(StationName(1));
    ASSERT_TRUE(lingering) << "the exit process did not start: error " << ::GetLastError();
    const DWORD lingeringId = ::GetProcessId(lingering.Get());
    for (int i = 0; i < 300 && !wrote(lingeringId); ++i)
        ::Sleep(100);
    ASSERT_TRUE(wrote(lingeringId));

    EndCadProcesses();
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(bystander.Get(), 0)) << "the id's new holder was ended";
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(lingering.Get(), 10000)) << "the running exit process was not ended";
    ::TerminateProcess(bystander.Get(), 0);
    ::TerminateProcess(lingering.Get(), 0);
}

}  // namespace e2e
