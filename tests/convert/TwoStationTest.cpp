// Two stations, two processes, one vault: the first takes the free shared file
// (state 0 -> 1) and converts it; the second finds it in work, waits, and takes
// the converted copy once the first has checked it in (state 2).
#include <gtest/gtest.h>
#include "ChildProcess.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestVault.h"
#include "UniqueHandle.h"

namespace {

std::wstring StationExe()
{
    std::string unix = TRV_CONVERT_STATION_EXE;
    std::wstring path = L"Z:";
    for (char c : unix) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

const wchar_t* const kComputers[] = {L"CONVERT-1", L"CONVERT-2", L"CONVERT-3"};

// A station on a computer of its own.
UniqueHandle StartStation(const std::wstring& computer, const std::wstring& vault, int conversionMs, long id,
                          long version = 0)
{
    gvRemoveStationRegistry(computer);
    std::wstring line = L"\"" + StationExe() + L"\" " + vault + L" " + std::to_wstring(conversionMs) + L" " +
                        std::to_wstring(id);
    if (version) line += L" " + std::to_wstring(version);
    std::wstring env = gsStationEnvironment(computer);
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!gbCreateProcess(nullptr, line, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(), si, pi))
        return UniqueHandle();
    ::CloseHandle(pi.hThread);
    return UniqueHandle(pi.hProcess);
}

// Vault check-outs (LockFile calls) of one computer; refused: only those that failed.
int CheckOuts(TestVault& vault, const std::wstring& computer, bool refused)
{
    int n = 0;
    for (const KvdJournalEntry& e : gvKvdReadJournal(vault.Db(), L"LockFile"))
        n += e.msComputer == computer && (!refused || FAILED(e.mhResult));
    return n;
}

DWORD ExitCodeOf(UniqueHandle& process)
{
    if (::WaitForSingleObject(process.Get(), 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.Get(), 99);
        return 99;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    return code;
}

TEST(TwoStations, SecondStationWaitsForTheFirstAndTakesItsConvertedCopy)
{
    TestVault vault(L"SharedConvert", 1);
    const long id = vault.DocumentIds().at(0);
    const long version = vault.LatestVersion(id);
    const std::wstring key = std::to_wstring(id) + L"-" + std::to_wstring(version);

    UniqueHandle first = StartStation(kComputers[0], vault.Name(), 3000, id);
    ASSERT_TRUE(first);
    // The first station marks the file in work before it converts.
    bool inWork = false;
    for (int i = 0; i < 400 && !inWork; ++i) {
        inWork = vault.DictionaryValue(L"TV_5EED", key) == L"1";
        if (!inWork) ::Sleep(50);
    }
    EXPECT_TRUE(inWork);
    // The version the first works on: the first may have checked it in before
    // the second reads the file, whose latest version is then the next one.
    UniqueHandle second = StartStation(kComputers[1], vault.Name(), 0, id, version);
    ASSERT_TRUE(second);

    EXPECT_EQ(ExitCodeOf(first), 10u);
    EXPECT_EQ(ExitCodeOf(second), 11u);
    EXPECT_EQ(vault.DictionaryValue(L"TV_5EED", key), L"2");
    EXPECT_EQ(vault.LatestVersion(id), 2);  // checked in once, by the first station
    EXPECT_FALSE(vault.IsLocked(id));

    // A third station with the same version later finds it converted at once.
    UniqueHandle third = StartStation(kComputers[2], vault.Name(), 0, id, version);
    ASSERT_TRUE(third);
    EXPECT_EQ(ExitCodeOf(third), 11u);
    EXPECT_EQ(vault.LatestVersion(id), 2);
    for (const wchar_t* computer : kComputers) {
        gvRemoveStationRegistry(computer);
        gvRemoveTree(gsGetStationTempFolder(computer));
    }
}

// Two stations that read the shared file free at the same moment both mark it
// in work; the vault's check-out gives it to one. The other waits for that
// station's result: its log reports no failure, and it does not take the file
// once the first has checked it in, so the file is converted once.
TEST(TwoStations, StationRefusedByAnotherStationsCheckOutWaitsForItsCopyWithoutAnError)
{
    TestVault vault(L"SharedRace", 1);
    const long id = vault.DocumentIds().at(0);
    const std::wstring version = std::to_wstring(vault.LatestVersion(id));
    const std::wstring key = std::to_wstring(id) + L"-" + version;
    const std::wstring station = vault.Name() + L" 0 " + std::to_wstring(id) + L" " + version;
    TempFolder stations(L"trv-race");
    const std::wstring wif1 = stations.File(L"Upgrade 5EED Batch 1.wrkins");
    const std::wstring wif2 = stations.File(L"Upgrade 5EED Batch 2.wrkins");
    ASSERT_TRUE(gbWriteFileBytes(wif1, "") && gbWriteFileBytes(wif2, ""));
    const std::wstring holdName = L"trv-convert-hold-" + std::to_wstring(::GetCurrentProcessId());
    UniqueHandle hold(::CreateEventW(nullptr, TRUE, FALSE, holdName.c_str()));
    ASSERT_TRUE(hold);

    // The first station marks the file, checks it out and converts until released.
    gvRemoveStationRegistry(kComputers[0]);
    UniqueHandle first = goStartWithOutput(StationExe(), station + L" --wif \"" + wif1 + L"\" --hold " + holdName,
                                           stations.File(L"first.txt"), gsStationEnvironment(kComputers[0]));
    ASSERT_TRUE(first);
    bool converting = false;
    for (int i = 0; i < 600 && !converting; ++i) {
        converting = vault.DictionaryValue(L"TV_5EED", key) == L"1" && vault.IsLocked(id);
        if (!converting) ::Sleep(50);
    }
    ASSERT_TRUE(converting) << gsReadFileBytes(stations.File(L"first.txt"));

    // The second read the file free before the first marked it.
    vault.SetDictionaryValue(L"TV_5EED", key, L"0");
    gvRemoveStationRegistry(kComputers[1]);
    const std::wstring secondLog = stations.File(L"second.txt");
    UniqueHandle second = goStartWithOutput(StationExe(), station + L" --wif \"" + wif2 + L"\"", secondLog,
                                            gsStationEnvironment(kComputers[1]));
    ASSERT_TRUE(second);
    bool refused = false;
    for (int i = 0; i < 1200 && !refused && ::WaitForSingleObject(second.Get(), 0) == WAIT_TIMEOUT; ++i) {
        refused = CheckOuts(vault, kComputers[1], true) > 0;
        if (!refused) ::Sleep(50);
    }
    EXPECT_TRUE(refused) << gsReadFileBytes(secondLog);
    // From here a check-out tried again would get the file once the first has checked it in.
    ::SetEvent(hold.Get());

    EXPECT_EQ(ExitCodeOf(first), 10u) << gsReadFileBytes(stations.File(L"first.txt"));
    EXPECT_EQ(ExitCodeOf(second), 11u);
    EXPECT_EQ(vault.LatestVersion(id), 2);  // converted and checked in once, by the first
    EXPECT_EQ(vault.DictionaryValue(L"TV_5EED", key), L"2");
    EXPECT_EQ(CheckOuts(vault, kComputers[1], false), 1) << "the refused check-out was tried again";
    const std::string log = gsReadFileBytes(secondLog);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_FALSE(vault.IsLocked(id));
    for (const wchar_t* computer : kComputers) {
        gvRemoveStationRegistry(computer);
        gvRemoveTree(gsGetStationTempFolder(computer));
    }
}

}  // namespace
