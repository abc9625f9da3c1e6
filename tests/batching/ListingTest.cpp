/*
 * Checks what the user gets to read about the lots: the statistics, the batch list as text, and
 * the batch list written to a file or to the main log. The lots are filled by hand, and each
 * output is compared with literal text or bytes, so spacing, tabs and line ends are part of what
 * is held fixed. The encoding of the file depends on a registry value of the current user, and
 * writing can be made to fail through a hook. Both outlive a test, so the fixture resets them
 * around each one.
 */
#include "BatchingFixture.h"
#include "batching/WorkInstructionSet.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace {

class ListingTest : public BatchingTest {
protected:
    void SetUp() override
    {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"UseUTF16ForCSVExport");
    }
    void TearDown() override
    {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"UseUTF16ForCSVExport");
        // The hook is global; left in place, the failing one would break the file writing of later
        // tests.
        gvSetBatchListWriteHook(nullptr);
    }
    std::wstring Path() const { return m_folder + L"\\list.txt"; }
    // Two lots of two levels each; document 2 is shared.
    void TwoLotsOfTwoLevels()
    {
        Add(1, 2);
        Add(2, 1, 'a')->shared = true;
        Add(3, 1, 'd');
        // The last level is empty on purpose: it still takes number 4 and gets a header.
        manager.m_lots = {{{Entry(1, 1)}, {Entry(2, 1)}}, {{Entry(3, 1), Entry(1, 2)}, {}}};
    }

    static constexpr const wchar_t* kKey = L"Software\\Vortan\\Applications\\Korvid";
    // Must stay declared before m_folder, which is initialised from it.
    TempFolder m_temp{L"batching-listing"};
    const std::wstring m_folder = m_temp.Path();
};

TEST_F(ListingTest, StatisticsCountAVersionInTwoLotsOnce)
{
    Add(1, 1);
    Add(2, 1, 'a');
    Add(3, 2, 'd');
    // Eight entries but four distinct versions: 1.1, 2.1, 3.1 and 3.2. Two versions of one drawing
    // count as two. The lines per work instruction file count entries instead, so the second lot
    // shows 5 although 1.1 stands in it twice.
    manager.m_lots = {{{Entry(1, 1), Entry(3, 1)}, {Entry(2, 1)}},
                      {{Entry(3, 1), Entry(1, 1)}, {Entry(3, 2), Entry(2, 1), Entry(1, 1)}}};
    // Names are matched to lots by index, and only the file name without its folder is printed.
    manager.m_newWorkInstructionFiles = {L"C:\\wi\\Upgrade 1 Batch 1.wrkins", L"C:\\wi\\Upgrade 1 Batch 2.wrkins"};
    std::wstring text;
    std::vector<StatisticsRun::Format> formats;
    for (const auto& run : gvMakeStatistics(manager)) {
        text += run.text;
        formats.push_back(run.format);
    }
    EXPECT_EQ(text,
              L"Total number of VORTAN versions to update : 4\n"
              L"VORTAN Part file versions\t\t : 1\n"
              L"VORTAN Drawing file versions\t\t : 2\n"
              L"VORTAN Assembly file versions\t\t : 1\n"
              L"\n"
              L"Work instruction file name\t\t Number of files\n"
              L"Upgrade 1 Batch 1.wrkins                           3 files\n"
              L"Upgrade 1 Batch 2.wrkins                           5 files\n");
    // One run for each line of the text, the blank one included. Run 5 is the table heading in
    // bold, run 6 the first row beneath it.
    ASSERT_EQ(formats.size(), 8u);
    EXPECT_EQ(formats[5], StatisticsRun::kBold);
    EXPECT_EQ(formats[6], StatisticsRun::kRegular);
}

TEST_F(ListingTest, ListingNumbersLevelsAcrossLots)
{
    TwoLotsOfTwoLevels();
    std::wstring text;
    ASSERT_TRUE(manager.mbGetBatchListText(text));
    EXPECT_EQ(text,
              L"Batch 1:\r\n\r\nDocID: 1 <Batch no: 1>\tC:\\Vault\\F1\\D1.vtnprt\tVersion :1 \r\n\r\n"
              L"Batch 2:\r\n\r\nDocID: 2 <Batch no: 2>\tC:\\Vault\\F1\\D2.vtnasm\tVersion :1 \tShared\r\n\r\n"
              L"Batch 3:\r\n\r\nDocID: 3 <Batch no: 3>\tC:\\Vault\\F1\\D3.vtndrw\tVersion :1 \r\n"
              L"DocID: 1 <Batch no: 3>\tC:\\Vault\\F1\\D1.vtnprt\tVersion :2 \r\n\r\n"
              L"Batch 4:\r\n\r\n\r\n");
}

// The line count is tested before each level: a count already above 10000
// refuses the next level; a last level that goes past it still lists.
TEST_F(ListingTest, ListingOfMoreThanTenThousandLinesIsRefused)
{
    Add(1, 1);
    std::wstring text;
    // The header counts as one line: 1 + 9999 entries make 10000, which is not above the limit, so
    // the last level is still added.
    manager.m_lots = {{CUpgradeMgr::Batch(9999, Entry(1, 1)), {Entry(1, 1), Entry(1, 1)}}};
    EXPECT_TRUE(manager.mbGetBatchListText(text));  // 10000 lines before the last level
    EXPECT_NE(text.find(L"Batch 2:"), std::wstring::npos);
    // One entry more gives 10001. The call fails, but the text keeps the levels formed before the
    // refusal.
    manager.m_lots = {{CUpgradeMgr::Batch(10000, Entry(1, 1)), {Entry(1, 1)}}};
    EXPECT_FALSE(manager.mbGetBatchListText(text));  // 10001 lines before the second level
    EXPECT_NE(text.find(L"Batch 1:"), std::wstring::npos);
    EXPECT_EQ(text.find(L"Batch 2:"), std::wstring::npos);
}

TEST_F(ListingTest, BatchListFileBytes)
{
    TwoLotsOfTwoLevels();
    // Unlike the listing text, the file has no blank line after the entries of a level.
    const std::string body =
        "Batch 1:\r\n\r\nDocID: 1 <Batch no: 1>\tC:\\Vault\\F1\\D1.vtnprt\tVersion :1 \r\n"
        "Batch 2:\r\n\r\nDocID: 2 <Batch no: 2>\tC:\\Vault\\F1\\D2.vtnasm\tVersion :1 \tShared\r\n"
        "Batch 3:\r\n\r\nDocID: 3 <Batch no: 3>\tC:\\Vault\\F1\\D3.vtndrw\tVersion :1 \r\n"
        "DocID: 1 <Batch no: 3>\tC:\\Vault\\F1\\D1.vtnprt\tVersion :2 \r\n"
        "Batch 4:\r\n\r\n";
    ASSERT_EQ(manager.mhWriteBatchList(Path()), S_OK);
    EXPECT_EQ(gsReadFileBytes(Path()), "\xEF\xBB\xBF" + body);

    const DWORD one = 1;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"UseUTF16ForCSVExport", REG_DWORD, &one, sizeof(one)),
              ERROR_SUCCESS);
    // Written over the UTF-8 file of the first half; the exact comparison below also proves that
    // nothing of the old content remains.
    ASSERT_EQ(manager.mhWriteBatchList(Path()), S_OK);
    std::string utf16 = "\xFF\xFE";
    // The body is pure ASCII, so a zero byte after each character gives its little-endian UTF-16
    // form.
    for (char c : body) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(gsReadFileBytes(Path()), utf16);
}

// Without a path every header and entry line goes to the main log, unmirrored.
TEST_F(ListingTest, BatchListWithoutPathGoesToTheMainLog)
{
    TwoLotsOfTwoLevels();
    std::wstring mirror;
    manager.m_mainLog = std::make_unique<LogFile>(Path(), &mirror, false);
    ASSERT_TRUE(manager.m_mainLog->mbOpen());
    EXPECT_EQ(manager.mhWriteBatchList(L""), S_OK);
    // Closed before reading, so that the bytes on disk are complete.
    manager.m_mainLog->mvClose();
    const std::string log = gsReadFileBytes(Path());
    // The lines already carry CR LF and the log expands each LF once more, hence the doubled CR.
    // The bracket is the end of the log's own line prefix.
    EXPECT_NE(log.find("] Batch 3:\r\r\n\r\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] DocID: 1 <Batch no: 3>\tC:\\Vault\\F1\\D1.vtnprt\tVersion :2 \r\r\n"), std::string::npos);
    EXPECT_NE(log.find("Batch 4:"), std::string::npos);
    EXPECT_TRUE(mirror.empty());
}

TEST_F(ListingTest, BatchListFileFailuresLeaveNoFile)
{
    TwoLotsOfTwoLevels();
    EXPECT_EQ(manager.mhWriteBatchList(m_folder + L"\\missing\\list.txt"), static_cast<HRESULT>(0x8004020B));
    // Here the file can be created and only the write fails, which has its own error code; the
    // file already created must be gone afterwards.
    gvSetBatchListWriteHook([](HANDLE, const void*, DWORD) { return false; });
    EXPECT_EQ(manager.mhWriteBatchList(Path()), static_cast<HRESULT>(0x80040228));
    EXPECT_EQ(::GetFileAttributesW(Path().c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
