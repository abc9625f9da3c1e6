// The Users and Files block readers over raw file bytes.
#include <gtest/gtest.h>
#include "wif/WifBlocks.h"

namespace {

// Gives each line end the form \r\r\n, so "a\nb" becomes "a\r\r\nb". The tests can then be written
// with plain line ends, and each still counts as one line in the fault numbers.
std::string Crcrlf(const std::string& lf)
{
    std::string out;
    for (char c : lf)
        out += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    return out;
}

// Checks the result code and returns the batches even after a fault, so a caller can see which
// blocks were kept. The text is printed when the code differs.
std::vector<std::vector<WifFileLine>> Parse(const std::string& text, WifFilesResult expected = WifFilesResult::Read)
{
    std::vector<std::vector<WifFileLine>> batches;
    EXPECT_EQ(geParseWifFiles(Crcrlf(text), batches), expected) << text;
    return batches;
}

// Strips blanks only. The text needs at least one other character, or substr throws. For "
// [Extra]  " the first is at 2 and the last at 8, which gives 7 characters.
std::string Trimmed(const std::string& text)
{
    size_t b = text.find_first_not_of(' ');
    return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

}  // namespace

TEST(WifBlocks, FileLinesAreReadInTheWritersFormOnly)
{
    auto batches = Parse("\n[Files]\n4711 52 3 1=2\n\n[End_Files]\n");
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 1u);
    const WifFileLine& f = batches[0][0];
    EXPECT_EQ(f.documentId, 4711);
    EXPECT_EQ(f.folderId, 52);
    EXPECT_EQ(f.version, 3);
    EXPECT_TRUE(f.processed);
    EXPECT_EQ(f.flags, 2);
    // at() throws when no batch was read, where an index would reach past the end.
    EXPECT_EQ(Parse("\n[Files]\n4711 52 3 1=2   \n[End_Files]\n").at(0).size(), 1u) << "trailing blanks are trimmed";
    // Other separators would let a damaged digit (a blank or a line break in
    // its place) read as a shorter number.
    for (const char* lines : {"4711  52 3 1=2", "4711 52 3 1 = 2", "\t4711 52\t3 1==2", "4711 52 3 1= 2", " 4711 52 3 1=2",
                              "\v4711 52 3 1=2", "1 1 1 0=0\n\n4711 52 3 1=2", "471  52 3 1=2"}) {
        // In the last case the final digit of 4711 has become a blank, and a lenient reader would
        // take it for document 471. An empty line is a fault when another file line follows it,
        // though the one before [End_Files] above is accepted.
        std::vector<std::vector<WifFileLine>> none;
        EXPECT_EQ(geParseWifFiles(Crcrlf(std::string("\n[Files]\n") + lines + "\n[End_Files]\n"), none),
                  WifFilesResult::MalformedLine)
            << lines;
    }
}

TEST(WifBlocks, MalformedLinesFailTheBlocks)
{
    // In turn: a field missing, no equals sign, versions 0, -1 and 40000 outside 1 to 32767, and a
    // line with no numbers at all.
    const char* lines[] = {"4711 52 3=2", "4711 52 3 1 2 7", "4711 52 0 1=2", "4711 52 -1 1=2", "4711 52 40000 0=0", "="};
    for (const char* line : lines) {
        // A good block comes first. It is the one batch expected, so the block with the fault adds
        // nothing, not even an empty batch.
        auto batches = Parse(std::string("\n[Files]\n1 2 1 0=0\n[End_Files]\n\n[Files]\n") + line + "\n[End_Files]\n",
                             WifFilesResult::MalformedLine);
        EXPECT_EQ(batches.size(), 1u) << "blocks before the fault stay read: " << line;
    }
}

// Every number of a file line is read strictly: a damaged one is never taken
// for another number.
TEST(WifBlocks, DamagedNumbersFailTheLine)
{
    // Besides stray characters and signs, these step just over the limits: 2147483648 for the ids,
    // 32768 for the version, 2 for the processed mark and 4 for the flags.
    const char* lines[] = {
        "47x1 52 3 1=2",   "4711x 52 3 1=2",  "abc 52 3 1=2",     "4711 5x 3 1=2",    "4711 52 3x 1=2",
        "4711 52 3 1=2x",  "+4711 52 3 1=2",  "-4711 52 3 1=2",   "4711 52 3 2=2",    "4711 52 3 1=4",
        "4711 52 3 1=-0",  "0x12 52 3 1=2",   "2147483648 52 3 1=2", "4711 2147483648 3 1=2",
        "4711 52 32768 1=2", "99999999999999999999 52 3 1=2", "4711 52 3 1=2\x01", "4711,52 3 1=2",
    };
    for (const char* line : lines) {
        WifBlockFault fault;
        std::vector<std::vector<WifFileLine>> batches;
        EXPECT_EQ(geParseWifFiles(Crcrlf(std::string("\n[Files]\n") + line + "\n[End_Files]\n"), batches, &fault),
                  WifFilesResult::MalformedLine)
            << line;
        EXPECT_EQ(fault.line, 3) << line;
    }
    // The edges of the ranges are numbers.
    auto batches = Parse("\n[Files]\n2147483647 0 32767 0=3\n0 2147483647 1 1=0\n[End_Files]\n");
    // Both ids may be 0, but the version starts at 1. The largest accepted values are 2147483647,
    // 32767 and 3.
    ASSERT_EQ(batches.at(0).size(), 2u);
    EXPECT_EQ(batches[0][0].documentId, 2147483647);
    EXPECT_EQ(batches[0][0].version, 32767);
    EXPECT_EQ(batches[0][0].flags, 3);
    EXPECT_EQ(batches[0][0].line, 3);
    EXPECT_EQ(batches[0][1].folderId, 2147483647);
    EXPECT_TRUE(batches[0][1].processed);
}

TEST(WifBlocks, StrictNumbers)
{
    const struct {
        const wchar_t* text;
        long long max;
        bool number;
        long long value;
    } cases[] = {
        {L"0", 1, true, 0},          {L"1", 1, true, 1},       {L"2", 1, false, 0},       {L"007", 10, true, 7},
        {L"2147483647", 0x7FFFFFFF, true, 0x7FFFFFFF},        {L"2147483648", 0x7FFFFFFF, false, 0},
        {L"", 9, false, 0},          {L"-1", 9, false, 0},     {L"+1", 9, false, 0},      {L" 1", 9, false, 0},
        {L"1 ", 9, false, 0},        {L"1x", 9, false, 0},     {L"x1", 9, false, 0},      {L"1.0", 9, false, 0},
        {L"\u0661", 9, false, 0},   {L"99999999999999999999999", 0x7FFFFFFF, false, 0},
    };
    for (const auto& c : cases) {
        // A value that no case yields, so a refused text is shown to leave the caller's variable
        // alone.
        long long value = -5;
        EXPECT_EQ(gbWifParseNumber(c.text, c.max, value), c.number) << c.text;
        EXPECT_EQ(value, c.number ? c.value : -5) << c.text;
    }
}

TEST(WifBlocks, SectionsAndBlockBoundaries)
{
    // Section names ignore case and extra brackets; lines outside blocks and
    // unknown sections between blocks are skipped; an unclosed block at the end
    // is dropped and reported; a second "Files" drops the open block.
    WifBlockFault fault{7, "left from before"};
    std::vector<std::vector<WifFileLine>> batches;
    // Documents 10 and 11 form the first batch. Document 20 is lost when [Files] comes again
    // before an end, 30 forms the second batch, and 40 is dropped because the text stops before
    // its block is closed.
    EXPECT_EQ(geParseWifFiles(Crcrlf("\n[General]\nVersion=2026\n1 1 1 1=1\n[[files]]\n10 1 1 0=0\n11 1 2 0=0\n"
                                     "[END_FILES]\n[Notes]\n\n[Files]\n20 1 1 0=0\n[Files]\n30 1 1 0=0\n[End_Files]\n"
                                     "[Files]\n40 1 1 0=0\n"),
                              batches, &fault),
              WifFilesResult::Unclosed);
    EXPECT_EQ(fault.line, 0) << "the end of the file";
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(batches[0].size(), 2u);
    EXPECT_EQ(batches[0][1].documentId, 11);
    EXPECT_EQ(batches[0][1].version, 2);
    ASSERT_EQ(batches[1].size(), 1u);
    EXPECT_EQ(batches[1][0].documentId, 30);

    EXPECT_TRUE(Parse("\n[General]\nVersion=2026\n").empty());
    // A closed block without lines still gives a batch, an empty one.
    EXPECT_TRUE(Parse("\n[Files]\n\n[End_Files]\n").at(0).empty());
    EXPECT_TRUE(Parse("\n[Files]\n1 1 1 0=0\n", WifFilesResult::Unclosed).empty());
}

TEST(WifBlocks, FaultsNameTheLineWhereTheReadingStopped)
{
    // Lines are counted in the file, empty ones included.
    const std::string head = "\n[Files]\n1 2 1 0=0\n\n";
    const struct {
        const char* line;
        WifFilesResult result;
    } cases[] = {
        {"1 2 1=0", WifFilesResult::MalformedLine},
        {"  [Extra]  ", WifFilesResult::ForeignSection},
        {"[End Users]", WifFilesResult::ForeignSection},
    };
    for (const auto& c : cases) {
        WifBlockFault fault;
        std::vector<std::vector<WifFileLine>> batches;
        // The end mark of the Users block is foreign here, since only [End_Files] closes a Files
        // block.
        EXPECT_EQ(geParseWifFiles(Crcrlf(head + c.line + "\n[End_Files]\n"), batches, &fault), c.result) << c.line;
        EXPECT_EQ(fault.line, 5) << c.line;
        // The fault carries the line without its surrounding blanks.
        EXPECT_EQ(fault.text, Trimmed(c.line)) << c.line;
    }
}

TEST(WifBlocks, ForeignSectionInsideABlockFails)
{
    auto batches = Parse("\n[Files]\n1 1 1 0=0\n[End_Files]\n\n[Files]\n2 1 1 0=0\n\n[Progress]\nExit code=1\n"
                         "\n[End_Files]\n",
                         WifFilesResult::ForeignSection);
    // The finished block stays. The open one is dropped although its line for document 2 was well
    // formed.
    EXPECT_EQ(batches.size(), 1u);
}

TEST(WifBlocks, Users)
{
    // Returns the ids read up to the point where the reading stopped, whatever the result.
    auto users = [](const std::string& lf, WifUsersResult expected) {
        std::vector<int> ids;
        EXPECT_EQ(geParseWifUsers(Crcrlf(lf), ids), expected) << lf;
        return ids;
    };
    // The 9 and the 77 stand outside the block and are skipped. Blanks around an id are accepted
    // here, unlike in front of a file line.
    EXPECT_EQ(users("\n[General]\n9\n\n[Users]\n5\n 12 \n\n[End Users]\n77\n[Files]\n", WifUsersResult::Read),
              (std::vector<int>{5, 12}));
    // A line that is not a user id ends the reading.
    for (const char* line : {"x", "-3", "12x", "5 6", "99999999999"}) {
        WifBlockFault fault;
        std::vector<int> ids;
        EXPECT_EQ(geParseWifUsers(Crcrlf(std::string("\n[Users]\n5\n") + line + "\n[End Users]\n"), ids, &fault),
                  WifUsersResult::BadNumber)
            << line;
        EXPECT_EQ(fault.line, 4) << line;
    }
    EXPECT_TRUE(users("\n[Users]\n\n[End Users]\n", WifUsersResult::Read).empty());
    // Another section inside the block ends the reading and is reported.
    EXPECT_EQ(users("\n[Users]\n5\n[Files]\n6\n[End Users]\n", WifUsersResult::ForeignSection), std::vector<int>{5});
    // The ids of several blocks are joined in one list.
    EXPECT_EQ(users("\n[users]\n5\n[end users]\n[Users]\n6\n[End Users]\n", WifUsersResult::Read),
              (std::vector<int>{5, 6}));
    // A file cut short: no block at all, or one without its end.
    EXPECT_TRUE(users("\n[General]\nVersion=2026\n\n[Progress]\nBatch Nu", WifUsersResult::Missing).empty());
    // The cut last line still reads as id 1, which may be the start of a longer number. Only the
    // Unclosed result tells the caller not to rely on the list.
    EXPECT_EQ(users("\n[Users]\n5\n1", WifUsersResult::Unclosed), (std::vector<int>{5, 1}));
    // An end mark without a start does not count as a block.
    EXPECT_TRUE(users("\n[End Users]\n", WifUsersResult::Missing).empty());
}

TEST(WifBlocks, OneLineTexts)
{
    // The pair \r\n becomes one blank, not two, and a lone \r or \n becomes one as well.
    EXPECT_EQ(gsWifOneLine(L"first\r\nsecond\nthird\rfourth"), L"first second third fourth");
    // Joined to the text before it, [Progress] no longer stands on a line of its own, where it
    // would read as a section.
    EXPECT_EQ(gsWifOneLine(L"x\r\n[Progress]\r\nExit code=1"), L"x [Progress] Exit code=1");
    // Two line breaks give two blanks; they are neither merged nor trimmed.
    EXPECT_EQ(gsWifOneLine(L"\r\n\r\n"), L"  ");
    EXPECT_EQ(gsWifOneLine(L"plain"), L"plain");
}
