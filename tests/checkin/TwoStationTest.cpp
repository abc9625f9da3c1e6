// Two stations, two processes, one vault: while another station holds the
// overwrite turn both wait, also when that station dies holding it; then each
// archives its own files, one station at a time, and the flag ends lowered.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include "ChildProcess.h"
#include "TestFiles.h"
#include "TestVault.h"
#include "UniqueHandle.h"

namespace {

std::wstring StationExe()
{
    std::string unix = TRV_STATION_EXE;
    std::wstring path = L"Z:";
    for (char c : unix)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// A station on a computer of its own, its stations' folder in its environment.
UniqueHandle Start(const std::wstring& arguments, const std::wstring& computer, const std::wstring& folder)
{
    gvRemoveStationRegistry(computer);
    ::SetEnvironmentVariableW(L"TRV_OVERWRITE_FOLDER", folder.c_str());
    std::wstring env = gsStationEnvironment(computer);
    ::SetEnvironmentVariableW(L"TRV_OVERWRITE_FOLDER", nullptr);
    std::wstring line = L"\"" + StationExe() + L"\" " + arguments;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!gbCreateProcess(nullptr, line, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(), si, pi))
        return UniqueHandle();
    ::CloseHandle(pi.hThread);
    return UniqueHandle(pi.hProcess);
}

UniqueHandle StartStation(const std::wstring& computer, const std::wstring& vault, const std::vector<long>& ids,
                          const std::wstring& folder)
{
    std::wstring arguments = vault + L" 200";
    for (long id : ids)
        arguments += L" " + std::to_wstring(id);
    return Start(arguments, computer, folder);
}

// A station busy overwriting: it holds the stations' turn until it is ended.
UniqueHandle StartTurnHolder(const std::wstring& folder)
{
    UniqueHandle holder = Start(L"--hold-turn", L"STATION-C", folder);
    const std::wstring lock = folder + L"\\~&OverwriteTurn.lck";
    for (int i = 0; i < 200 && ::GetFileAttributesW(lock.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(50);
    return holder;
}

// The stations' folder of one test.
class StationsFolder {
public:
    StationsFolder()
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + L"trv-stations-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount64() % 1000000);
        ::CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~StationsFolder() { ::RemoveDirectoryW(m_path.c_str()); }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// Flag reads per station so far (each read opens the dictionary).
std::map<std::wstring, int> FlagReads(TestVault& vault)
{
    std::map<std::wstring, int> reads;
    for (const auto& e : gvKvdReadJournal(vault.Db(), L"OpenDictionary"))
        ++reads[e.msComputer];
    return reads;
}

// The stations of the replaces in the vault's order.
std::vector<std::wstring> ReplaceOrder(TestVault& vault)
{
    std::vector<std::wstring> order;
    for (const auto& e : gvKvdReadJournal(vault.Db(), L"Replace"))
        order.push_back(e.msComputer);
    return order;
}

bool WaitBoth(UniqueHandle& a, UniqueHandle& b, DWORD ms)
{
    HANDLE both[] = {a.Get(), b.Get()};
    return ::WaitForMultipleObjects(2, both, TRUE, ms) == WAIT_OBJECT_0;
}

DWORD ExitCode(UniqueHandle& p)
{
    DWORD code = 99;
    ::GetExitCodeProcess(p.Get(), &code);
    return code;
}

// While a third station overwrites, both wait; then each overwrites its own
// files in a step of its own: the vault's replaces never mix the two.
TEST(TwoStations, WaitForTheTurnThenOverwriteOneAtATime)
{
    StationsFolder folder;
    TestVault vault(L"Stations", 8);
    const auto& ids = vault.DocumentIds();
    UniqueHandle third = StartTurnHolder(folder.Path());
    ASSERT_TRUE(third);
    vault.SetDictionaryValue(L"OverwriteStatus", L"OverwriteFlag", L"1");

    UniqueHandle a = StartStation(L"STATION-A", vault.Name(), {ids[0], ids[1], ids[2], ids[3]}, folder.Path());
    UniqueHandle b = StartStation(L"STATION-B", vault.Name(), {ids[4], ids[5], ids[6], ids[7]}, folder.Path());
    ASSERT_TRUE(a && b);

    // Both reach their step and wait without touching any file.
    bool bothWaiting = false;
    for (int i = 0; i < 300 && !bothWaiting; ++i) {
        auto reads = FlagReads(vault);
        bothWaiting = reads[L"STATION-A"] >= 1 && reads[L"STATION-B"] >= 1;
        if (!bothWaiting)
            ::Sleep(100);
    }
    ASSERT_TRUE(bothWaiting) << "flag reads: A " << FlagReads(vault)[L"STATION-A"] << ", B "
                             << FlagReads(vault)[L"STATION-B"] << "; exit codes (259: running): A " << ExitCode(a)
                             << ", B " << ExitCode(b);
    ::Sleep(1000);
    EXPECT_EQ(0, vault.Count(L"Replace"));
    ::TerminateProcess(third.Get(), 1);  // the third station dies holding the turn
    ::WaitForSingleObject(third.Get(), 10000);

    ASSERT_TRUE(WaitBoth(a, b, 60000));
    EXPECT_EQ(0u, ExitCode(a));
    EXPECT_EQ(0u, ExitCode(b));
    for (long id : ids) {
        EXPECT_EQ(1, vault.ReplacedCount(id, 1)) << id;
        EXPECT_EQ(1, vault.Count(L"Replace", id)) << id;
    }
    const std::vector<std::wstring> order = ReplaceOrder(vault);
    ASSERT_EQ(8u, order.size());
    int changes = 0;
    for (std::size_t i = 1; i < order.size(); ++i)
        changes += order[i] != order[i - 1];
    EXPECT_EQ(1, changes) << "two overwrite steps overlapped";
    EXPECT_NE(std::wstring::npos, vault.VersionComment(ids[0], 1).find(L"Upgraded by STATION-A"));
    EXPECT_NE(std::wstring::npos, vault.VersionComment(ids[4], 1).find(L"Upgraded by STATION-B"));
    EXPECT_EQ(L"0", vault.DictionaryValue(L"OverwriteStatus", L"OverwriteFlag"));
    std::set<std::wstring> setters;
    for (const auto& e : gvKvdReadJournal(vault.Db(), L"DictionarySet"))
        setters.insert(e.msComputer);
    EXPECT_EQ((std::set<std::wstring>{L"STATION-A", L"STATION-B"}), setters) << "each raised and lowered the flag";
    for (const wchar_t* computer : {L"STATION-A", L"STATION-B"}) {
        gvRemoveStationRegistry(computer);
        gvRemoveTree(gsGetStationTempFolder(computer));
    }
}

}  // namespace
