// The CSV identifier list: its encodings, its record rules, reading the file.
#include <gtest/gtest.h>
#include <fstream>
#include "TempFolder.h"
#include "TestFiles.h"
#include "analysis/AnalysisUi.h"
#include "state/CsvIdList.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

Pairs Parse(const std::wstring& text)
{
    Pairs out;
    for (const CsvIdPair& p : gvParseCsvIdPairs(text))
        out.emplace_back(p.first, p.second);
    return out;
}

class CsvIdFileTest : public ::testing::Test {
protected:
    CsvIdFileTest()
    {
        gvSetAnalysisMessageBoxHook([this](HWND, const std::wstring& text, UINT) {
            m_boxes.push_back(text);
            return IDOK;
        });
    }
    ~CsvIdFileTest() override
    {
        gvSetAnalysisMessageBoxHook(nullptr);
    }
    std::wstring Write(const std::string& bytes)
    {
        const std::wstring path = m_folder + L"\\ids.csv";
        std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    TempFolder m_temp{L"trv-csvid"};
    const std::wstring m_folder = m_temp.Path();
    std::vector<std::wstring> m_boxes;
};

}  // namespace

TEST(CsvIdList, RecordRules)
{
    const struct {
        const wchar_t* text;
        Pairs pairs;
    } cases[] = {
        {L"12;34\n56;78;x\n", {{12, 34}, {56, 78}}},
        {L"FileID;Folder\n", {{0, 0}}},
        {L"7;\n8;9\n", {{7, 8}, {8, 9}}},  // an empty second field takes the next line's first number
        {L"12\n", {{0, 12}}},
        {L"1;2\n3\n", {{1, 2}}},           // no ";" after the first record's: it is the last
        {L"", {}},
        // Junk: blank lines are white space; text without digits gives 0 and,
        // before a line break, takes the next line's first number along.
        {L"\n\n1;2\n\n\n3;4\n\n", {{1, 2}, {3, 4}}},
        {L"1;2\nabc\n3;4\n", {{1, 2}, {0, 4}}},
        {L"x1;2y;\n -5 ; +6 ;\n", {{0, 2}, {-5, 6}}},
        {L"1;2\n1;2\n", {{1, 2}, {1, 2}}},  // duplicates stay for the vault's lookup
        // A last record without a line break counts.
        {L"1;2\n3;4", {{1, 2}, {3, 4}}},
        {L"5;6", {{5, 6}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.text), c.pairs) << testing::PrintToString(std::wstring(c.text));
}

std::wstring Decoded(const std::string& bytes)
{
    std::wstring text = L"<unchanged>";
    return gbDecodeCsvText(bytes, text) ? text : L"<refused>";
}

TEST(CsvIdList, EncodingsByByteOrderMark)
{
    const struct {
        std::string bytes;
        const wchar_t* text;
    } cases[] = {
        {"\xEF\xBB\xBF" "1;\xC3\xA9\r\n2", L"1;\u00e9\n2"},          // UTF-8 with its mark
        {"12;34\r\n56;\xC3\xA9\r\n", L"12;34\n56;\u00e9\n"},        // no mark: UTF-8, as the picker's filter says
        {std::string("\xFF\xFE" "1\0;\0\r\0\n\0", 10), L"1;\n"},   // UTF-16LE with its mark
        {std::string("\xFF\xFE" "=\xD8\0\xDE", 6), L"\U0001F600"},  // a surrogate pair
        {"7\r8", L"7\r8"},                                          // a lone CR stays
        {"", L""},
        {"\xEF\xBB\xBF", L""},
        // Not text in its encoding: refused rather than read as junk.
        {"1;2\r\n\xC3(\r\n", L"<refused>"},                          // a broken UTF-8 sequence
        {std::string("\xFE\xFF\x00" "1", 4), L"<refused>"},                           // a big-endian mark is no UTF-8
        {std::string("7\0\r\0" "8", 5), L"<refused>"},               // UTF-16 without its mark
        {std::string("\xFF\xFE" "1\0" "2", 5), L"<refused>"},         // an odd UTF-16 length
        {std::string("\xFF\xFE" "\0\xDC" "1\0", 6), L"<refused>"},   // a lone low surrogate
        {std::string("\xFF\xFE" "1\0" "\0\xD8", 6), L"<refused>"},   // a high surrogate at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decoded(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST_F(CsvIdFileTest, ReadsTheFileOrSaysItCannot)
{
    std::vector<CsvIdPair> pairs{{9, 9}};
    ASSERT_TRUE(gbGetDataFromCsv(Write("\xEF\xBB\xBF" "10;20\r\n30;40\r\n"), pairs));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].first, 30);
    EXPECT_EQ(pairs[1].second, 40);
    EXPECT_TRUE(m_boxes.empty());

    const std::wstring missing = m_folder + L"\\missing.csv";
    m_boxes.clear();
    EXPECT_FALSE(gbGetDataFromCsv(missing, pairs));
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(m_boxes, std::vector<std::wstring>{L"Could not read file data from '" + missing + L"' for upgrade."});

    // Plain UTF-8 without a mark, as a spreadsheet program saves it.
    ASSERT_TRUE(gbGetDataFromCsv(Write("501;7\r\n502;8\r\n"), pairs));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, 501);
    EXPECT_EQ(pairs[1].second, 8);

    // A file that is not text: the same refusal as an unreadable one, no pairs.
    m_boxes.clear();
    const std::wstring binary = Write("1;2\r\n\xFF\x01\r\n");
    EXPECT_FALSE(gbGetDataFromCsv(binary, pairs));
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(m_boxes, std::vector<std::wstring>{L"Could not read file data from '" + binary + L"' for upgrade."});

    // The Search page's Next: the reader's box, then its own; the criteria keep their mode.
    m_boxes.clear();
    SearchCriteria criteria;
    EXPECT_FALSE(gbTakeCsvIdList(missing, criteria));
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1], L"mbGetDataFromCSV() failed with error code 0x8000FFFF.");
    EXPECT_FALSE(criteria.csvMode);
    const std::wstring path = Write("\xEF\xBB\xBF" "1;2\n");
    ASSERT_TRUE(gbTakeCsvIdList(path, criteria));
    EXPECT_TRUE(criteria.csvMode);
    EXPECT_EQ(criteria.csvPath, path);
    EXPECT_EQ(criteria.csvIdPairs.size(), 1u);
}
