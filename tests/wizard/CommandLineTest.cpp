/*
 * Runs a table of command lines through CTravisoApp and compares the verbose flag, the monitor
 * flag and the monitor folder it reads from each.
 */
#include <gtest/gtest.h>
#include "TravisoApp.h"

namespace {

struct Case {
    const wchar_t* commandLine;
    bool verbose;
    bool monitor;
    const wchar_t* folder;
};

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, SwitchesAndMonitorFolder)
{
    const Case k = GetParam();
    CTravisoApp app(k.commandLine);
    app.mvReadCommandLine();
    EXPECT_EQ(app.mbIsVerbose(), k.verbose);
    EXPECT_EQ(app.mbIsMonitorMode(), k.monitor);
    EXPECT_EQ(app.msGetMonitorFolder(), k.folder);
}

// Switches need the slash and the whole word, in upper or lower case. A folder starts after any
// leading "<" and runs to the next "<" or the end of the line, so "/monitor C:\Work /v" takes "/v"
// into the folder and verbose stays off. Without a folder, monitor mode stays off; of two folders
// the last one counts.
INSTANTIATE_TEST_SUITE_P(
    Grammar, CommandLineTest,
    ::testing::Values(Case{L"", false, false, L""},
                      Case{L"   ", false, false, L""},
                      Case{L"/v", true, false, L""},
                      Case{L"/VERBOSE", true, false, L""},
                      Case{L"  /Verbose  ", true, false, L""},
                      Case{L"-v -verbose -monitor <C:\\x", false, false, L""},
                      Case{L"/vv /verbosely", false, false, L""},
                      Case{L"/monitor <C:\\Shared Work\\Upgrade 1", false, true, L"C:\\Shared Work\\Upgrade 1"},
                      Case{L"/MONITOR <\\\\server\\share\\my folder< /v", true, true, L"\\\\server\\share\\my folder"},
                      Case{L"/Monitor <<<C:\\a b<", false, true, L"C:\\a b"},
                      Case{L"/monitor C:\\Work /v", false, true, L"C:\\Work /v"},
                      Case{L"/v /monitor", true, false, L""},
                      Case{L"/monitor <<<", false, false, L""},
                      Case{L"/monitor <C:\\a< /monitor <D:\\b c", false, true, L"D:\\b c"},
                      Case{L"other /monitor <C:\\a< stray", false, true, L"C:\\a"}));

}  // namespace
