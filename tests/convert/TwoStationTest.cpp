// Two stations, two processes, one vault: the first takes the free shared file
// (state 0 -> 1) and converts it; the second finds it in work, waits, and takes
// the converted copy once the first has checked it in (state 2).
#include <gtest/gtest.h>
#include "ChildProcess.h"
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
    UniqueHandle second = StartStation(kComputers[1], vault.Name(), 0, id);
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

}  // namespace
