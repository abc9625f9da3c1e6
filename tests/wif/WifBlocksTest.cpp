// The Users and Files block readers over raw file bytes.
#include <gtest/gtest.h>
#include "wif/WifBlocks.h"

namespace {

std::string Crcrlf(const std::string& lf)
{
    std::string out;
    for (char c : lf)
        out += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    return out;
}

std::vector<std::vector<WifFileLine>> Parse(const std::string& text, WifFilesResult expected = WifFilesResult::Read)
{
    std::vector<std::vector<WifFileLine>> batches;
    EXPECT_EQ(geParseWifFiles(Crcrlf(text), batches), expected) << text;
    return batches;
}

}  // namespace

TEST(WifBlocks, FileLinesParseAlikeWhateverTheBlanks)
{
    const char* lines[] = {"4711 52 3 1=2", "4711  52 3 1 = 2", "\t4711 52\t3 1==2  ", "4711 52 3 1= 2"};
    for (const char* line : lines) {
        auto batches = Parse(std::string("\n[Files]\n") + line + "\n\n[End_Files]\n");
        ASSERT_EQ(batches.size(), 1u) << line;
        ASSERT_EQ(batches[0].size(), 1u) << line;
        const WifFileLine& f = batches[0][0];
        EXPECT_EQ(f.documentId, 4711);
        EXPECT_EQ(f.folderId, 52);
        EXPECT_EQ(f.version, 3);
        EXPECT_TRUE(f.processed);
        EXPECT_EQ(f.flags, 2);
    }
}

TEST(WifBlocks, MalformedLinesFailTheBlocks)
{
    const char* lines[] = {"4711 52 3=2", "4711 52 3 1 2 7", "4711 52 0 1=2", "4711 52 -1 1=2", "4711 52 40000 0=0", "="};
    for (const char* line : lines) {
        auto batches = Parse(std::string("\n[Files]\n1 2 1 0=0\n[End_Files]\n\n[Files]\n") + line + "\n[End_Files]\n",
                             WifFilesResult::MalformedLine);
        EXPECT_EQ(batches.size(), 1u) << "blocks before the fault stay read: " << line;
    }
}

TEST(WifBlocks, NonNumbersReadAsZeroAndProcessedIsAnyNonZero)
{
    auto batches = Parse("\n[Files]\nabc 7x 2 5=x\n[End_Files]\n");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0][0].documentId, 0);
    EXPECT_EQ(batches[0][0].folderId, 7);
    EXPECT_TRUE(batches[0][0].processed);
    EXPECT_EQ(batches[0][0].flags, 0);
}

TEST(WifBlocks, SectionsAndBlockBoundaries)
{
    // Section names ignore case and extra brackets; lines outside blocks and
    // unknown sections between blocks are skipped; an unclosed block is dropped;
    // a second "Files" drops the open block.
    auto batches = Parse("\n[General]\nVersion=2026\n1 1 1 1=1\n[[files]]\n10 1 1 0=0\n11 1 2 0=0\n[END_FILES]\n"
                         "[Notes]\n\n[Files]\n20 1 1 0=0\n[Files]\n30 1 1 0=0\n[End_Files]\n[Files]\n40 1 1 0=0\n");
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(batches[0].size(), 2u);
    EXPECT_EQ(batches[0][1].documentId, 11);
    EXPECT_EQ(batches[0][1].version, 2);
    ASSERT_EQ(batches[1].size(), 1u);
    EXPECT_EQ(batches[1][0].documentId, 30);

    EXPECT_TRUE(Parse("\n[General]\nVersion=2026\n").empty());
    EXPECT_TRUE(Parse("\n[Files]\n\n[End_Files]\n").at(0).empty());
}

TEST(WifBlocks, ForeignSectionInsideABlockFails)
{
    auto batches = Parse("\n[Files]\n1 1 1 0=0\n[End_Files]\n\n[Files]\n2 1 1 0=0\n\n[Progress]\nExit code=1\n"
                         "\n[End_Files]\n",
                         WifFilesResult::ForeignSection);
    EXPECT_EQ(batches.size(), 1u);
}

TEST(WifBlocks, Users)
{
    EXPECT_EQ(gvParseWifUsers(Crcrlf("\n[General]\n9\n\n[Users]\n5\n 12 \nx\n-3\n\n[End Users]\n77\n[Files]\n")),
              (std::vector<int>{5, 12, 0, -3}));
    EXPECT_TRUE(gvParseWifUsers(Crcrlf("\n[Users]\n\n[End Users]\n")).empty());
    // Another section inside the block ends the reading.
    EXPECT_EQ(gvParseWifUsers(Crcrlf("\n[Users]\n5\n[Files]\n6\n[End Users]\n")), std::vector<int>{5});
    EXPECT_EQ(gvParseWifUsers(Crcrlf("\n[users]\n5\n[end users]\n[Users]\n6\n[End Users]\n")),
              (std::vector<int>{5, 6}));
}

TEST(WifBlocks, OneLineTexts)
{
    EXPECT_EQ(gsWifOneLine(L"first\r\nsecond\nthird\rfourth"), L"first second third fourth");
    EXPECT_EQ(gsWifOneLine(L"x\r\n[Progress]\r\nExit code=1"), L"x [Progress] Exit code=1");
    EXPECT_EQ(gsWifOneLine(L"\r\n\r\n"), L"  ");
    EXPECT_EQ(gsWifOneLine(L"plain"), L"plain");
}
