// The Files page's selection against a stand-in vault: folder searches with
// the name pattern, state and variable conditions, overlapping and unknown
// folders, a vault failure part way, and the CSV lookup.
#include <algorithm>
#include <set>
#include "Bstr.h"
#include "KvdStore.h"
#include "VaultFixture.h"
#include "state/SearchSelection.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

std::int64_t Scalar(KvdDatabase& db, const std::wstring& sql, const std::vector<KvdValue>& params = {})
{
    return giKvdInt(db.mvScalar(sql, params));
}

class SearchSelectionTest : public VaultAnalysisTest {
protected:
    void SetUp() override
    {
        VaultAnalysisTest::SetUp();
        VaultGenOptions o;
        o.miDocuments = 60;
        o.miFolders = 6;
        o.mdSharedShare = 0;
        o.mdLockedByOtherShare = 0;
        mvMakeVault(&o);
    }
    void TearDown() override
    {
        // The search results own their records; the files map only names them.
        m_manager->m_recordsOwned = false;
        VaultAnalysisTest::TearDown();
    }
    // The local path of a vault folder.
    std::wstring Local(std::int64_t folderId)
    {
        std::wstring path = gsKvdText(m_db->mvScalar(L"SELECT Path FROM Folders WHERE FolderID = ?", {folderId}));
        while (!path.empty() && path.back() == L'\\')
            path.pop_back();
        return msRootPath() + path;
    }
    std::int32_t Run() { return giRunSelection(m_vault.Get(), m_criteria, *m_manager); }
    std::set<std::int32_t> Ids() const
    {
        std::set<std::int32_t> ids;
        for (const Record* r : m_manager->m_searchResults)
            ids.insert(r->documentId);
        return ids;
    }
    std::set<std::int32_t> IdsWhere(const std::wstring& where, const std::vector<KvdValue>& params = {})
    {
        std::set<std::int32_t> ids;
        for (const auto& row : m_db->mvQuery(L"SELECT d.DocumentID FROM Documents d WHERE d.Deleted = 0 AND " + where, params))
            ids.insert(static_cast<std::int32_t>(giKvdInt(row[0])));
        return ids;
    }

    SearchCriteria m_criteria;
};

TEST_F(SearchSelectionTest, OverlappingFoldersGiveEachFileOnceAndUnknownFoldersAreSkipped)
{
    // A subfolder that holds documents, searched alone and inside the root.
    const std::int64_t sub = Scalar(*m_db, L"SELECT FolderID FROM DocumentsInFolders WHERE FolderID <> 1 GROUP BY "
                                           L"FolderID ORDER BY COUNT(*) DESC LIMIT 1");
    m_criteria.folders = {{Local(1) + L"\\NoSuchFolder", true}, {Local(sub), false}, {Local(1), true}};
    const std::int32_t count = Run();
    EXPECT_EQ(count, m_manager->miGetSearchResultCount());
    EXPECT_EQ(Ids(), IdsWhere(L"1"));
    EXPECT_EQ(static_cast<std::int64_t>(Ids().size()), m_manager->miGetSearchResultCount()) << "each file once";
    EXPECT_TRUE(m_boxes.empty());

    // Without subfolders only the folder's own files.
    m_criteria.folders = {{Local(sub), false}};
    EXPECT_EQ(Run(), static_cast<std::int32_t>(IdsWhere(L"d.FolderID = ?", {sub}).size()));
    EXPECT_EQ(Ids(), IdsWhere(L"d.FolderID = ?", {sub}));

    // Only unknown folders: nothing searched, the earlier results go.
    m_criteria.folders = {{Local(1) + L"\\Gone", true}};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_manager->miGetSearchResultCount(), 0);
}

TEST_F(SearchSelectionTest, NameStateAndVariableConditions)
{
    m_criteria.folders = {{Local(1), true}};
    m_criteria.fileNamePattern = L"%.vtnasm";
    Run();
    EXPECT_EQ(Ids(), IdsWhere(L"lower(d.Name) LIKE '%.vtnasm'"));
    ASSERT_FALSE(Ids().empty());

    m_criteria.fileNamePattern.clear();
    m_criteria.workflowStateId = 2;
    Run();
    EXPECT_EQ(Ids(), IdsWhere(L"d.StateID = 2"));

    const std::int64_t material = Scalar(*m_db, L"SELECT VariableID FROM Variables WHERE Name = 'Material'");
    m_criteria.workflowStateId = -1;
    m_criteria.variables[1] = {static_cast<std::int32_t>(material), L"Al*"};
    Run();
    EXPECT_EQ(Ids(), IdsWhere(L"EXISTS(SELECT 1 FROM VariableValues v WHERE v.DocumentID = d.DocumentID AND "
                              L"v.Version = d.LatestVersion AND v.VariableID = ? AND v.Value LIKE 'Al%')",
                              {material}));
    ASSERT_FALSE(Ids().empty());
}

TEST_F(SearchSelectionTest, TypedTextReachesTheVaultOnlyAsValues)
{
    const std::int64_t description = Scalar(*m_db, L"SELECT VariableID FROM Variables WHERE Name = 'Description'");
    mvSql(L"UPDATE Documents SET Name = ? WHERE DocumentID = 3", {std::wstring(L"o'brien; drop.vtnprt")});
    mvSql(L"DELETE FROM VariableValues WHERE DocumentID = 3 AND VariableID = ?", {description});
    mvSql(L"INSERT INTO VariableValues(DocumentID, Version, VariableID, Value) SELECT 3, LatestVersion, ?, ? FROM "
          L"Documents WHERE DocumentID = 3",
          {description, std::wstring(L"50% 'quoted'")});
    const std::int64_t documents = Scalar(*m_db, L"SELECT COUNT(*) FROM Documents");
    m_criteria.folders = {{Local(1), true}};

    for (const wchar_t* pattern : {L"x' OR '1'='1", L"%' OR 1=1 --", L"\"; DELETE FROM Documents; --"}) {
        m_criteria.fileNamePattern = pattern;
        EXPECT_EQ(Run(), 0) << testing::PrintToString(std::wstring(pattern));
    }
    m_criteria.fileNamePattern = L"o'brien%";
    Run();
    EXPECT_EQ(Ids(), std::set<std::int32_t>{3});

    m_criteria.fileNamePattern.clear();
    m_criteria.variables[0] = {static_cast<std::int32_t>(description), L"50% 'quoted'"};
    Run();
    EXPECT_EQ(Ids(), std::set<std::int32_t>{3});
    m_criteria.variables[0].value = L"' OR ''='";
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Scalar(*m_db, L"SELECT COUNT(*) FROM Documents"), documents);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SearchSelectionTest, AFailurePartWayLeavesTheResultsReadBeforeIt)
{
    m_criteria.folders = {{Local(1), true}};
    const std::int32_t all = Run();
    ASSERT_GT(all, 10);
    // The vault lists the root's files by folder path and name; fail the tenth.
    const std::int32_t tenth = static_cast<std::int32_t>(
        Scalar(*m_db, L"SELECT d.DocumentID FROM DocumentsInFolders df JOIN Documents d ON d.DocumentID = df.DocumentID "
                      L"JOIN Folders f ON f.FolderID = df.FolderID ORDER BY f.Path, d.Name LIMIT 1 OFFSET 9"));
    gvKvdSetFault(*m_db, tenth, L"SearchResult", static_cast<HRESULT>(0x80040E14), 1);
    const std::int32_t count = Run();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], L"GetNextResult() failed with error code 0x80040E14.");
    EXPECT_EQ(m_manager->miGetSearchResultCount(), 9) << "the nine results before the failure stay";
    EXPECT_EQ(count, 0) << "the manager reports no results of a failed search";
    EXPECT_EQ(Ids().count(tenth), 0u);

    // The fault is spent: the next search finds everything again.
    m_boxes.clear();
    EXPECT_EQ(Run(), all);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SearchSelectionTest, CsvPairsAndNoCriteria)
{
    const std::int64_t folder = Scalar(*m_db, L"SELECT FolderID FROM Documents WHERE DocumentID = 5");
    m_criteria.csvIdPairs = {{5, static_cast<std::int32_t>(folder)}, {7, 0}, {5, static_cast<std::int32_t>(folder)},
                             {99999, 0}};
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Ids(), (std::set<std::int32_t>{5, 7}));

    m_criteria.csvIdPairs.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_manager->miGetSearchResultCount(), 0) << "the list and the manager agree";
    EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
