// Two stations, two processes, one vault: while another station's overwrite
// holds the vault's flag both wait; once it is lowered both archive their own
// files and leave the flag lowered.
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

// A station on a computer of its own.
UniqueHandle StartStation(const std::wstring& computer, const std::wstring& vault, const std::vector<long>& ids)
{
    gvRemoveStationRegistry(computer);
    std::wstring line = L"\"" + StationExe() + L"\" " + vault + L" 50";
    for (long id : ids)
        line += L" " + std::to_wstring(id);
    std::wstring env = gsStationEnvironment(computer);
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                          nullptr, &si, &pi))
        return UniqueHandle();
    ::CloseHandle(pi.hThread);
    return UniqueHandle(pi.hProcess);
}

// Flag reads per station so far (each read opens the dictionary).
std::map<std::wstring, int> FlagReads(TestVault& vault)
{
    std::map<std::wstring, int> reads;
    for (const auto& e : gvKvdReadJournal(vault.Db(), L"OpenDictionary"))
        ++reads[e.msComputer];
    return reads;
}

TEST(TwoStations, WaitOnTheFlagThenOverwriteTheirOwnFiles)
{
    TestVault vault(L"Stations", 4);
    const auto& ids = vault.DocumentIds();
    vault.SetDictionaryValue(L"OverwriteStatus", L"OverwriteFlag", L"1");  // a third station is busy

    UniqueHandle a = StartStation(L"STATION-A", vault.Name(), {ids[0], ids[1]});
    UniqueHandle b = StartStation(L"STATION-B", vault.Name(), {ids[2], ids[3]});
    ASSERT_TRUE(a && b);

    // Both keep reading the raised flag without touching any file.
    bool bothWaiting = false;
    for (int i = 0; i < 200 && !bothWaiting; ++i) {
        auto reads = FlagReads(vault);
        bothWaiting = reads[L"STATION-A"] >= 3 && reads[L"STATION-B"] >= 3;
        if (!bothWaiting)
            ::Sleep(100);
    }
    ASSERT_TRUE(bothWaiting);
    EXPECT_EQ(0, vault.Count(L"Replace"));
    vault.SetDictionaryValue(L"OverwriteStatus", L"OverwriteFlag", L"0");

    HANDLE both[] = {a.Get(), b.Get()};
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, both, TRUE, 60000));
    DWORD codeA = 99, codeB = 99;
    ::GetExitCodeProcess(a.Get(), &codeA);
    ::GetExitCodeProcess(b.Get(), &codeB);
    EXPECT_EQ(0u, codeA);
    EXPECT_EQ(0u, codeB);
    for (long id : ids) {
        EXPECT_EQ(1, vault.ReplacedCount(id, 1)) << id;
        EXPECT_EQ(1, vault.Count(L"Replace", id)) << id;
    }
    EXPECT_NE(std::wstring::npos, vault.VersionComment(ids[0], 1).find(L"Upgraded by STATION-A"));
    EXPECT_NE(std::wstring::npos, vault.VersionComment(ids[2], 1).find(L"Upgraded by STATION-B"));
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
