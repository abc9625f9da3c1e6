// The station seam: a process named a station by TRV_STATION takes that
// computer name, a user registry copied from the user's, and its own
// temporary folder; without the variable nothing changes.
#include <gtest/gtest.h>
#include <windows.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include "Station.h"
#include "TestFiles.h"

namespace {

std::wstring Env(const wchar_t* name)
{
    wchar_t buf[MAX_PATH + 1] = {};
    DWORD n = ::GetEnvironmentVariableW(name, buf, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

DWORD ReadDword(const std::wstring& key)
{
    DWORD value = 0, size = sizeof(value);
    return ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Value", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
                   ERROR_SUCCESS
               ? value
               : 0;
}

void WriteDword(const std::wstring& key, DWORD value)
{
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Value", REG_DWORD, &value, sizeof(value)));
}

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_name = L"PLATFORM-" + std::to_wstring(::GetCurrentProcessId() % 100000);
        m_key = L"Software\\TravisoStationTest\\" + std::to_wstring(::GetCurrentProcessId());
        m_tmp = Env(L"TMP");
        m_temp = Env(L"TEMP");
        gvRemoveStationRegistry(m_name);
    }
    void TearDown() override
    {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::SetEnvironmentVariableW(L"TMP", m_tmp.empty() ? nullptr : m_tmp.c_str());
        ::SetEnvironmentVariableW(L"TEMP", m_temp.empty() ? nullptr : m_temp.c_str());
        ::SetEnvironmentVariableW(gszStationVariable, nullptr);
        gvRemoveTree(gsGetStationTempFolder(m_name));
        gvRemoveStationRegistry(m_name);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TravisoStationTest");
    }
    // Twenty first starts of fresh stations, each followed by check(round),
    // while another thread makes and removes the keys churnPrefix<0..63>.
    void EnterStationsWhileKeysChurn(const std::wstring& churnPrefix, const std::function<void(int)>& check)
    {
        std::atomic<bool> stop{false};
        std::thread churn([&] {
            for (int i = 0; !stop; ++i) {
                const std::wstring key = churnPrefix + std::to_wstring(i % 64);
                HKEY made = nullptr;
                if (::RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\Inner").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &made, nullptr) == ERROR_SUCCESS)
                    ::RegCloseKey(made);
                ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
            }
        });
        for (int round = 0; round < 20; ++round) {
            const std::wstring name = m_name.substr(0, 12) + L"-" + std::to_wstring(round);
            gvRemoveStationRegistry(name);
            ::SetEnvironmentVariableW(gszStationVariable, name.c_str());
            EXPECT_TRUE(gbEnterStation()) << "round " << round;
            check(round);
            ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
            gvRemoveTree(gsGetStationTempFolder(name));
            ::SetEnvironmentVariableW(L"TMP", m_tmp.empty() ? nullptr : m_tmp.c_str());
            ::SetEnvironmentVariableW(L"TEMP", m_temp.empty() ? nullptr : m_temp.c_str());
            gvRemoveStationRegistry(name);
        }
        stop = true;
        churn.join();
        for (int i = 0; i < 64; ++i)
            ::RegDeleteTreeW(HKEY_CURRENT_USER, (churnPrefix + std::to_wstring(i)).c_str());
    }

    std::wstring m_name, m_key, m_tmp, m_temp;
};

TEST_F(StationTest, WithoutAStationTheComputerIsThisOne)
{
    ::SetEnvironmentVariableW(gszStationVariable, nullptr);
    wchar_t own[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(::GetComputerNameW(own, &size));
    EXPECT_EQ(std::wstring(own, size), gsGetComputerName());
    EXPECT_EQ(L"", gsGetStationName());
    const std::wstring temp = Env(L"TMP");
    EXPECT_TRUE(gbEnterStation());
    EXPECT_EQ(temp, Env(L"TMP")) << "nothing changes";
}

TEST_F(StationTest, ANameThatIsNoComputerNameIsRefused)
{
    for (const wchar_t* bad : {L"..\\EVIL", L"A-NAME-LONGER-THAN-15", L"two words"}) {
        ::SetEnvironmentVariableW(gszStationVariable, bad);
        EXPECT_EQ(L"", gsGetStationName()) << bad;
        EXPECT_NE(std::wstring(bad), gsGetComputerName()) << bad;
        EXPECT_FALSE(gbEnterStation()) << bad;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_COMPUTERNAME), ::GetLastError()) << bad;
    }
}

TEST_F(StationTest, AStationHasItsOwnNameRegistryAndTemporaryFolder)
{
    WriteDword(m_key, 1);  // the user's setting before the station's first start
    ::SetEnvironmentVariableW(gszStationVariable, m_name.c_str());
    EXPECT_EQ(m_name, gsGetComputerName());
    const std::wstring userTemp = m_tmp;
    ASSERT_TRUE(gbEnterStation());

    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    EXPECT_EQ(gsGetStationTempFolder(m_name) + L"\\", std::wstring(temp));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(temp));
    EXPECT_EQ(1u, ReadDword(m_key)) << "the station starts with a copy of the user's settings";
    WriteDword(m_key, 2);
    EXPECT_EQ(2u, ReadDword(m_key));

    // A second process of the same station (as its check-in server) finds
    // the station's registry as the first left it.
    ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr));
    EXPECT_EQ(1u, ReadDword(m_key)) << "the user's own setting is untouched";
    EXPECT_EQ(2u, ReadDword(gsGetStationRegistryKey(m_name) + L"\\" + m_key));
    ASSERT_TRUE(gbEnterStation());
    EXPECT_EQ(2u, ReadDword(m_key));
    ::GetTempPathW(MAX_PATH + 1, temp);
    EXPECT_EQ(gsGetStationTempFolder(m_name) + L"\\", std::wstring(temp)) << "not a folder within the station's";
    EXPECT_NE(userTemp, std::wstring(temp));
}

TEST_F(StationTest, KeysThatOtherProgramsRemoveWhileTheCopyRunsAreLeftOut)
{
    // Other programs of the user make and remove their keys while a station's
    // first start copies the user's settings.
    EnterStationsWhileKeysChurn(L"Software\\TravisoStationChurn", [](int) {});
}

// Other programs make and remove keys beside the user's own settings (other
// tests' vault views beside this one's) while a station's first start copies
// them: the settings that stay are copied every time.
TEST_F(StationTest, KeysBesideOnesThatOtherProgramsRemoveAreCopied)
{
    WriteDword(m_key + L"\\Kept", 7);
    EnterStationsWhileKeysChurn(m_key + L"\\Churn",
                                [&](int round) { EXPECT_EQ(7u, ReadDword(m_key + L"\\Kept")) << "round " << round; });
}

// Each station sees only its own processes; the machine sees those that play
// no station. A process started without a mark is the machine's, one that a
// station marks as it starts it is the station's from the start.
TEST_F(StationTest, ProcessesBelongToTheComputerTheyPlay)
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    ::SetEnvironmentVariableW(gszStationVariable, nullptr);
    ASSERT_TRUE(::CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
    const DWORD other = pi.dwProcessId;
    const DWORD me = ::GetCurrentProcessId();
    const std::wstring neighbour = L"NEXT-" + std::to_wstring(me % 100000);

    EXPECT_TRUE(gbIsProcessOfThisComputer(other));
    ::SetEnvironmentVariableW(gszStationVariable, m_name.c_str());
    EXPECT_FALSE(gbIsProcessOfThisComputer(other)) << "an unmarked process is not the station's";
    ASSERT_TRUE(gbEnterStation());
    EXPECT_TRUE(gbIsProcessOfThisComputer(me));
    ::SetEnvironmentVariableW(gszStationVariable, (L"platform-" + m_name.substr(9)).c_str());
    EXPECT_TRUE(gbIsProcessOfThisComputer(me)) << "computer names are compared without case";
    ::SetEnvironmentVariableW(gszStationVariable, neighbour.c_str());
    EXPECT_FALSE(gbIsProcessOfThisComputer(me)) << "another station's process";
    ::SetEnvironmentVariableW(gszStationVariable, nullptr);
    EXPECT_FALSE(gbIsProcessOfThisComputer(me)) << "a station's process is not the machine's";
    EXPECT_TRUE(gbIsProcessOfThisComputer(other));

    // A process the station starts is the station's before it has run, for
    // as long as it runs.
    ::SetEnvironmentVariableW(gszStationVariable, m_name.c_str());
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(::CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &child));
    gvMarkStationChild(child.hProcess);
    EXPECT_TRUE(gbIsProcessOfThisComputer(child.dwProcessId));
    ::SetEnvironmentVariableW(gszStationVariable, neighbour.c_str());
    EXPECT_FALSE(gbIsProcessOfThisComputer(child.dwProcessId)) << "another station's";
    ::SetEnvironmentVariableW(gszStationVariable, nullptr);
    EXPECT_FALSE(gbIsProcessOfThisComputer(child.dwProcessId)) << "not the machine's before it has run";
    ::TerminateProcess(child.hProcess, 0);
    ::WaitForSingleObject(child.hProcess, 10000);
    ::SetEnvironmentVariableW(gszStationVariable, m_name.c_str());
    EXPECT_FALSE(gbIsProcessOfThisComputer(child.dwProcessId)) << "its marks end with it";

    for (const PROCESS_INFORMATION& p : {pi, child}) {
        ::TerminateProcess(p.hProcess, 0);
        ::CloseHandle(p.hThread);
        ::CloseHandle(p.hProcess);
    }
}

}  // namespace
