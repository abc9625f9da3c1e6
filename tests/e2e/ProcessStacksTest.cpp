// The stacks of a driver that does not end: its own and its children's, taken
// without stopping any other process of the session for good.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <string>
#include "ChildProcess.h"
#include "GuiTestUtil.h"
#include "ProcessStacks.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UniqueHandle.h"

namespace {

// The CAD stand-in that only sleeps: a process that is neither ended nor
// changed by being looked at.
std::wstring IdleExe()
{
    std::wstring exe = L"Z:" TRV_VORTAPP_EXE;
    std::replace(exe.begin(), exe.end(), L'/', L'\\');
    return exe;
}

// A child that has started (its image is known).
DWORD ChildOf(DWORD parent)
{
    for (const PROCESSENTRY32W& p : process_stacks::ProcessTree(parent))
        if (p.th32ProcessID != parent && p.szExeFile[0])
            return p.th32ProcessID;
    return 0;
}

bool Running(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

TEST(ProcessStacks, TakesTheProcessAndItsChildrenAndLeavesThemAndOthersRunning)
{
    TempFolder temp(L"stacks");
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    // A shell waiting for its child, and a process of its own beside them.
    UniqueHandle shell = goStartWithOutput(std::wstring(system) + L"\\cmd.exe", L"/c \"\"" + IdleExe() + L"\" /Idle\"",
                                           temp.File(L"shell.txt"));
    ASSERT_TRUE(shell);
    UniqueHandle other = goStartWithOutput(IdleExe(), L"/Idle", temp.File(L"other.txt"));
    ASSERT_TRUE(other);
    DWORD child = 0;
    ASSERT_TRUE(gbWaitUntil([&] { return (child = ChildOf(::GetProcessId(shell.Get()))) != 0; }, 30000));
    UniqueHandle childProcess(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, child));
    ASSERT_TRUE(childProcess);

    const std::wstring file = temp.File(L"stacks.txt");
    gvSaveProcessStacks(::GetProcessId(shell.Get()), file);
    const std::string stacks = gsReadFileBytes(file);
    EXPECT_NE(stacks.find("--- process " + std::to_string(::GetProcessId(shell.Get())) + " cmd.exe"), std::string::npos)
        << stacks;
    EXPECT_NE(stacks.find("--- process " + std::to_string(child) + " VORTAPP.exe"), std::string::npos) << stacks;
    EXPECT_EQ(stacks.find("--- process " + std::to_string(::GetProcessId(other.Get())) + " "), std::string::npos)
        << "a process the driver did not start is left alone";
    size_t backtraces = 0;
    for (size_t at = stacks.find("Backtrace:"); at != std::string::npos; at = stacks.find("Backtrace:", at + 1))
        ++backtraces;
    EXPECT_GE(backtraces, 2u) << stacks;

    // Detached, not ended.
    ::Sleep(500);
    EXPECT_TRUE(Running(shell.Get()));
    EXPECT_TRUE(Running(childProcess.Get()));
    EXPECT_TRUE(Running(other.Get()));
    for (HANDLE p : {childProcess.Get(), shell.Get(), other.Get()})
        ::TerminateProcess(p, 0);
}

}  // namespace
