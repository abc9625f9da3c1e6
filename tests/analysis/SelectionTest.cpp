// Search results from an identifier list, and the record tests of file type and filters.
#include <algorithm>
#include "AnalysisFixture.h"
#include "FakeVaultObjects.h"

namespace {

ComPtr<IKvdItemEnumerator> Items(std::initializer_list<FakeItem*> items)
{
    auto* list = new FakeItems();
    for (FakeItem* item : items)
        list->Add(item);
    ComPtr<IKvdItemEnumerator> result;
    result.Attach(list);
    return result;
}

}  // namespace

TEST_F(AnalysisTest, IdentifierListKeepsOneResultPerDocumentAndFolder)
{
    auto items = Items({new FakeItem(L"C:\\v\\A\\gear.vtnprt", 5, 2), new FakeItem(L"C:\\v\\B\\gear.vtnprt", 5, 3),
                        new FakeItem(L"C:\\v\\A\\gear.vtnprt", 5, 2), new FakeItem(L"C:\\v\\A\\base.vtnasm", 4, 2, 3),
                        new FakeItem(L"C:\\v\\A\\~$open.vtnprt", 6, 2), new FakeItem(L"C:\\v\\A\\notes.txt", 7, 2)});
    ASSERT_EQ(3, m_manager->miProcessSearchResults2(items.Get()));
    const auto& results = m_manager->m_searchResults;
    EXPECT_EQ(4, results[0]->documentId);
    EXPECT_EQ(3, results[0]->checkedInVersion);
    EXPECT_EQ(L"base.vtnasm", results[0]->name);
    EXPECT_EQ(L"C:\\v\\A", results[0]->folder);
    EXPECT_EQ(0u, results[0]->fileType) << "search results keep type 0";
    EXPECT_EQ(5, results[1]->documentId);
    EXPECT_EQ(2, results[1]->folderId);
    EXPECT_EQ(5, results[2]->documentId);
    EXPECT_EQ(3, results[2]->folderId);
    // The files map names only records that are still search results.
    for (const auto& item : m_manager->m_files)
        EXPECT_NE(results.end(), std::find(results.begin(), results.end(), item.second)) << item.first;
    EXPECT_EQ(2u, m_manager->m_files.size());
    m_manager->m_recordsOwned = false;  // the map's records belong to the search results
}

TEST_F(AnalysisTest, IdentifierListAppliesTheTypeFilterAndLowersExtensions)
{
    m_wizard.m_searchCriteria.fileNamePattern = L"%.vtnasm";
    auto items = Items({new FakeItem(L"C:\\v\\gear.VTNPRT", 1, 2), new FakeItem(L"C:\\v\\Base.VTNASM", 2, 2)});
    ASSERT_EQ(1, m_manager->miProcessSearchResults2(items.Get()));
    EXPECT_EQ(L"Base.vtnasm", m_manager->m_searchResults[0]->name);
    m_manager->m_recordsOwned = false;
    EXPECT_EQ(0, m_manager->miProcessSearchResults2(nullptr));
    EXPECT_TRUE(m_manager->m_searchResults.empty());
}

TEST_F(AnalysisTest, IdentifierListFailureShowsTheLabelAndKeepsEarlierRecords)
{
    auto* bad = new FakeItem(L"C:\\v\\b.vtnprt", 2, 2);
    bad->m_sizeResult = E_FAIL;
    auto items = Items({new FakeItem(L"C:\\v\\a.vtnprt", 1, 2), bad});
    EXPECT_EQ(0, m_manager->miProcessSearchResults2(items.Get()));
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(L"CUpgradeMgr::miProcessSearchResults2 failed with error code 0x80004005.", m_boxes[0]);
    EXPECT_EQ(1u, m_manager->m_searchResults.size());
    m_manager->m_recordsOwned = false;
}

TEST_F(AnalysisTest, FileTypesAndFilters)
{
    struct TypeCase {
        const wchar_t* name;
        int type;
    } types[] = {{L"a.VTNPRT", 1}, {L"a.prt", 1}, {L"x\\a.vtnasm", 2}, {L"a.Asm", 2}, {L"a.vtndrw", 3},
                 {L"a.DRW", 3},   {L"a.txt", 0}, {L"vtnprt", 0},       {L"dir.prt\\a", 0}};
    for (const TypeCase& c : types)
        EXPECT_EQ(c.type, m_manager->miGetFileType(c.name)) << c.name;

    struct FilterCase {
        const wchar_t* filter;
        bool match[4];  // types 0..3 for the selection filter
        bool batch[4];  // and for the batching filter
    } filters[] = {
        {L"", {true, true, true, true}, {true, true, true, true}},
        {L"%.vtnprt", {false, true, false, false}, {true, true, true, true}},
        {L"%.vtnasm", {false, false, true, false}, {false, false, true, false}},
        {L"%.vtndrw", {false, false, false, true}, {false, false, false, true}},
        {L"%.other", {false, false, false, false}, {false, false, false, false}},
    };
    for (const FilterCase& c : filters) {
        m_wizard.m_searchCriteria.fileNamePattern = c.filter;
        for (int type = 0; type < 4; ++type) {
            EXPECT_EQ(c.match[type], m_manager->mbMatchesTypeFilter(type)) << c.filter << " " << type;
            EXPECT_EQ(c.batch[type], m_manager->mbPassesBatchTypeFilter(type)) << c.filter << " " << type;
        }
    }
}

TEST_F(AnalysisTest, SearchResultLookups)
{
    auto items = Items({new FakeItem(L"C:\\v\\a.vtnprt", 8, 2), new FakeItem(L"C:\\v\\b.vtnprt", 3, 2)});
    ASSERT_EQ(2, m_manager->miProcessSearchResults2(items.Get()));
    m_manager->m_recordsOwned = false;
    CUpgradeMgr::_CONVFILEINFO* found = nullptr;
    ASSERT_TRUE(m_manager->mbFindSearchResult(8, found));
    EXPECT_EQ(1, m_manager->miGetSearchResultIndex(found));
    EXPECT_TRUE(m_manager->mbIsSearchResultInSet(found, {1, 5}));
    EXPECT_FALSE(m_manager->mbIsSearchResultInSet(found, {0}));
    EXPECT_FALSE(m_manager->mbFindSearchResult(99, found));
    EXPECT_EQ(nullptr, found);
    CUpgradeMgr::_CONVFILEINFO other;
    EXPECT_EQ(-1, m_manager->miGetSearchResultIndex(&other));

    found = m_manager->m_searchResults[0];
    found->placements.push_back({4, 1});
    m_manager->m_files[found->documentId] = found;
    EXPECT_TRUE(m_manager->mbHasBatchNumber(found->documentId, 4));
    EXPECT_FALSE(m_manager->mbHasBatchNumber(found->documentId, 5));
    EXPECT_FALSE(m_manager->mbHasBatchNumber(12345, 4));
}
