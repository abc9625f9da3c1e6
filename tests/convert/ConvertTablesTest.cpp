// The conversion's tables: target thresholds, history test, file types, option
// scopes, and the open and save bit tests with their texts.
#include <gtest/gtest.h>
#include <array>
#include "ConvertTables.h"
#include "util/LogFile.h"

namespace {

TEST(ConvertTables, ThresholdsOfTheTargetYears)
{
    // From 2012 on the listed thresholds follow (year - 2007) * 1000: 2012 gives 5000, 2024 gives
    // 17000. The earlier years do not fit that line (2008 gives 3800, 2011 gives 4700), so both
    // sides of the bend are listed.
    const std::pair<int, int> cases[] = {{2007, 0},     {2008, 3800},  {2009, 4100},  {2010, 4400},
                                         {2011, 4700},  {2012, 5000},  {2013, 6000},  {2024, 17000},
                                         {2025, 18000}, {2026, 19000}};
    for (auto [year, threshold] : cases) EXPECT_EQ(giTargetThreshold(year), threshold) << year;
}

TEST(ConvertTables, OnlyTheLastHistoryEntryCounts)
{
    // highest is the largest number in the whole history, while inTarget depends on the last entry
    // alone: {17000, 16999} gives 17000 but is not in the target, since 16999 is below the 17000
    // of 2024. Text after the digits is ignored, an entry without digits adds nothing, and an
    // empty history gives 0.
    struct Case {
        std::vector<std::wstring> history;
        bool inTarget;
        int highest;
    } cases[] = {
        {{L"17000", L"16999"}, false, 17000},
        {{L"16999", L"17000"}, true, 17000},
        {{L"17000sp2"}, true, 17000},
        {{}, false, 0},
        {{L"abc", L"1500"}, false, 1500},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that leaves highest unwritten fails, also for the empty
        // history.
        std::int32_t highest = -1;
        EXPECT_EQ(gbIsHistoryInTargetFormat(c.history, 2024, highest), c.inTarget);
        EXPECT_EQ(highest, c.highest);
    }
}

TEST(ConvertTables, FileTypesByExtensionWithoutRegardToCase)
{
    // The last path has its ".prt" in a folder name and must give 0: the extension has to be that
    // of the file itself.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"C:\\a\\b.vtnprt", 1}, {L"C:\\a\\b.PRT", 1},    {L"C:\\a\\b.VtnAsm", 2}, {L"b.asm", 2},
        {L"C:\\a\\b.vtndrw", 3}, {L"C:\\a\\b.DRW", 3},    {L"C:\\a\\b.step", 0},   {L"C:\\a.prt\\b", 0},
    };
    for (auto [path, type] : cases) EXPECT_EQ(giConvertFileType(path), type) << std::string(path, path + wcslen(path));
}

TEST(ConvertTables, ScopesSelectFileTypes)
{
    // scope -> selected for part, assembly, drawing, other
    const std::pair<int, std::array<bool, 4>> cases[] = {
        {1, {true, true, true, false}},   {2, {true, true, false, false}},  {3, {true, false, false, false}},
        {4, {false, true, false, false}}, {5, {false, false, true, false}}, {0, {false, false, false, false}},
        {6, {false, false, false, false}},
    };
    for (const auto& [scope, selected] : cases) {
        // Same order as the columns of selected. 0 is what giConvertFileType gives for other
        // files, and none of these scopes selects it.
        const int types[] = {1, 2, 3, 0};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(gbIsSelectedForFileType(scope, types[i]), selected[i]) << scope << " " << i;
    }
    EXPECT_FALSE(gbIsOptionSelected({2, 1, 0}, 1));  // not enabled
    EXPECT_TRUE(gbIsOptionSelected({2, 1, 1}, 1));
}

TEST(ConvertTables, OpenAndSaveTests)
{
    // The two arguments have separate bit meanings: 0x4 is a failure only as the second and 0x2
    // only as the first, so swapped arguments would show here.
    EXPECT_TRUE(gbIsOpenFailure(0x1, 0));
    EXPECT_TRUE(gbIsOpenFailure(0x2, 0));
    EXPECT_TRUE(gbIsOpenFailure(0x10000, 0));
    EXPECT_FALSE(gbIsOpenFailure(0x4, 0));
    EXPECT_TRUE(gbIsOpenFailure(0, 0x4));
    EXPECT_FALSE(gbIsOpenFailure(0, 0x2));
    EXPECT_FALSE(gbHasReportableOpenWarnings(0x2));
    EXPECT_FALSE(gbHasReportableOpenWarnings(0x20));
    EXPECT_TRUE(gbHasReportableOpenWarnings(0x1));
    EXPECT_TRUE(gbHasReportableOpenWarnings(0x4000));
    EXPECT_TRUE(gbHasSaveErrors(0x20));
    EXPECT_FALSE(gbHasSaveErrors(0x4));
    EXPECT_TRUE(gbHasSaveWarnings(0x4));
    EXPECT_FALSE(gbHasSaveWarnings(0x8));
}

TEST(ConvertTables, MessagesJoinTheSetBitsInTableOrder)
{
    // Five bits are set but four texts come out: 0x20, which gbHasReportableOpenWarnings also
    // passes over, adds none. The texts of the first argument come first, with nothing put between
    // them.
    EXPECT_EQ(gsBuildOpenMessage(0x10001, 0x20 | 0x80 | 0x1),
              L"Generic error.A document with same name is already open."
              L"The internal ID of the document does not match the internal ID saved with the  referencing document."
              L"The document is already open.");
    EXPECT_EQ(gsBuildOpenMessage(0, 0), L"");
    EXPECT_EQ(gsBuildSaveMessage(0x30, 0x4), L"vnFileLockErrorSave file type is not valid.View needs to be updated.");

    // Declared before the log that writes into it, so that it is destroyed after the log.
    std::wstring mirror;
    LogFile log(L"", &mirror, false);
    gvLogSaveMessages(&log, 0x1, 0x2);
    EXPECT_NE(mirror.find(L"Generic error.\r\n"), std::wstring::npos);
    EXPECT_LT(mirror.find(L"Generic error."), mirror.find(L"The document needs to be rebuilt."));
    gvLogOpenMessages(nullptr, 1, 1);  // no log: nothing happens
}

}  // namespace
