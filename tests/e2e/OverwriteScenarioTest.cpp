/*
 * Runs one scenario twice, with mode 3 and with mode 4. It builds a vault, notes its latest
 * versions and version count, has the work split into two work instruction files and runs two
 * stations on them. Then it compares the database, the CAD journal, the lock files and the logs
 * with what was noted. The notes must be taken before the stations run, because the later checks
 * rest on them.
 */
#include "Scenario.h"
#include <cwchar>
#include "KvdStore.h"

namespace e2e {
namespace {

// Overwrite modes with two stations: the archive versions are replaced in
// place (all versions in mode 3, the latest in mode 4), each exactly once,
// also the shared ones, and the vault-wide overwrite flag is not left set.
class OverwriteUpgradeTest : public ScenarioTest, public ::testing::WithParamInterface<int> {};

TEST_P(OverwriteUpgradeTest, TwoStationsReplaceVersionsInPlace)
{
    const int mode = GetParam();
    MakeVault(40, 27);
    // A fatal assertion inside MakeVault leaves only that function, so the test has to stop itself
    // here.
    if (HasFatalFailure())
        return;
    const auto before = LatestVersions();
    const std::int64_t versions = Scalar(L"SELECT COUNT(*) FROM Versions");
    // Without a document in two or more folders, the once-only checks below would pass without
    // trying the shared case.
    ASSERT_GT(Scalar(L"SELECT COUNT(*) FROM (SELECT DocumentID FROM DocumentsInFolders GROUP BY DocumentID HAVING "
                     L"COUNT(*) > 1)"),
              0)
        << "the vault has shared documents";

    ASSERT_EQ(0, Coordinate(2, mode)) << m_outputs;
    ASSERT_EQ(2u, ListFiles(m_shared, L"*.wrkins").size()) << m_outputs;
    for (int code : RunStations(2))
        EXPECT_EQ(0, code) << m_outputs;

    EXPECT_EQ(before, LatestVersions()) << "no version is created";
    EXPECT_EQ(versions, Scalar(L"SELECT COUNT(*) FROM Versions"));
    // Appended to queries that end in a WHERE condition and name the tables v and d. The first
    // query brackets its OR, since AND binds tighter and would otherwise restrict only the second
    // half.
    const std::wstring which = mode == 3 ? L"" : L" AND v.Version = d.LatestVersion";
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions v JOIN Documents d ON d.DocumentID = v.DocumentID WHERE "
                        L"(v.Replaced <> 1 OR v.LastSavedWith <> ?)" + which,
                        {KvdValue(std::wstring(kRelease))}))
        << "every version to overwrite is replaced exactly once" << m_outputs;
    // The run's comment is added to each overwritten version's comment once.
    for (const KvdRow& r : m_db->mvQuery(L"SELECT v.DocumentID, v.Version, v.Comment FROM Versions v JOIN Documents d "
                                         L"ON d.DocumentID = v.DocumentID WHERE v.Replaced > 0" + which)) {
        const std::wstring comment = gsKvdText(r[2]);
        const std::size_t at = comment.find(kComment);
        // find gives the first occurrence, so requiring it to end the text proves both presence
        // and singleness. After a three-character comment it starts at 3 and reaches the end; a
        // second copy behind it would leave text over and fail.
        EXPECT_TRUE(at != std::wstring::npos && at + std::wcslen(kComment) == comment.size())
            << "document " << giKvdInt(r[0]) << " version " << giKvdInt(r[1]) << ": '"
            << std::string(comment.begin(), comment.end()) << "'";
    }
    if (mode == 4) {
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions v JOIN Documents d ON d.DocumentID = v.DocumentID WHERE "
                            L"v.Version <> d.LatestVersion AND v.Replaced <> 0"))
            << "older versions stay as they were";
    }
    // A missing entry passes too, as does an empty value or 0.
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM DictionaryValues v JOIN Dictionaries d ON d.DictionaryID = "
                        L"v.DictionaryID WHERE d.Name = 'OverwriteStatus' AND v.Value NOT IN ('', '0')"))
        << "the overwrite flag is not left set";
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks")) << "no check-out is left";
    std::set<std::wstring> replacers;
    for (const KvdJournalEntry& e : gvKvdReadJournal(*m_db, L"Replace"))
        replacers.insert(e.msComputer);
    EXPECT_EQ((std::set<std::wstring>{StationName(1), StationName(2)}), replacers) << "two computers of their own";
    EXPECT_TRUE(LockFiles().empty()) << "no work instruction file stays locked";

    // The CAD saved each version to overwrite once, in whichever folder of
    // the document a station had it: shared documents are converted once.
    const auto paths = LocalPaths();
    // Counted per document, not per path, so saves made in different folders of a shared document
    // add up.
    std::map<std::int64_t, std::int64_t> saves;
    for (const CadJournalEntry& e : gvReadCadJournal(m_journal)) {
        if (e.msCall != L"saved" || e.mvArgs.size() < 2 || e.mvArgs[1] != L"1")
            continue;
        auto it = paths.find(Lower(e.mvArgs[0]));
        if (it != paths.end())
            ++saves[it->second];
    }
    for (const auto& [id, latest] : before)
        EXPECT_EQ(mode == 3 ? latest : 1, saves[id]) << "saves of document " << id;

    // Logs: each file finished without an error line.
    for (const std::wstring& name : ListFiles(m_shared, L"*.wrkins")) {
        // Cuts the seven characters of ".wrkins"; the log carries the same base name.
        const std::wstring base = name.substr(0, name.size() - 7);
        const std::string log = gsReadFileBytes(m_logs + L"\\" + base + L".log");
        EXPECT_NE(std::string::npos, log.find("Finished upgrading files.")) << std::string(base.begin(), base.end());
        EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
        EXPECT_EQ(std::string::npos, log.find("failed to unlock")) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, OverwriteUpgradeTest, ::testing::Values(3, 4));

}  // namespace
}  // namespace e2e
