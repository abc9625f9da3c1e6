// Whole upgrades in the new-version modes: a coordinator divides the work,
// three station processes run it with the CAD stand-in, the stand-in vault and
// Unlatcher; afterwards the vault, the CAD journal and the logs are compared.
#include "Scenario.h"
#include <cwchar>
#include "KvdStore.h"

namespace e2e {
namespace {

// One coordinator, three files, three stations at once, for each new-version mode.
class DividedUpgradeTest : public ScenarioTest, public ::testing::WithParamInterface<int> {};

TEST_P(DividedUpgradeTest, ThreeStationsUpgradeEveryDocumentOnce)
{
    const int mode = GetParam();
    MakeVault(45, 11 + mode);
    if (HasFatalFailure())
        return;
    const auto before = LatestVersions();
    const auto tagsBefore = RevisionTags();
    // The references of every latest version before the upgrade.
    std::vector<std::pair<std::int64_t, std::int64_t>> references;  // parent, child
    for (const KvdRow& r : m_db->mvQuery(L"SELECT x.DocumentID, x.RefDocumentID FROM XRefs x JOIN Documents d ON "
                                         L"d.DocumentID = x.DocumentID AND d.LatestVersion = x.Version"))
        references.emplace_back(giKvdInt(r[0]), giKvdInt(r[1]));

    ASSERT_EQ(0, Coordinate(3, mode)) << m_outputs;
    ASSERT_EQ(3u, ListFiles(m_shared, L"*.wrkins").size()) << m_outputs;
    const std::vector<int> codes = RunStations(3);
    for (int code : codes)
        EXPECT_EQ(0, code) << m_outputs;

    ExpectOneNewVersionEach(before);
    if (HasFatalFailure())
        return;
    const auto after = LatestVersions();
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks")) << "no check-out is left";

    // Each station ran as a computer of its own: the vault's check-outs and
    // check-ins came from the three, and each gave its file's lock back.
    const std::set<std::wstring> computers{StationName(1), StationName(2), StationName(3)};
    for (const wchar_t* operation : {L"LockFile", L"CheckIn"}) {
        std::set<std::wstring> seen;
        for (const KvdJournalEntry& e : gvKvdReadJournal(*m_db, operation))
            seen.insert(e.msComputer);
        EXPECT_EQ(computers, seen) << std::string(operation, operation + wcslen(operation));
    }
    EXPECT_TRUE(LockFiles().empty()) << "no work instruction file stays locked";

    // Revisions as the mode says.
    const auto tagsAfter = RevisionTags();
    for (const auto& [id, tags] : tagsBefore) {
        const auto& now = tagsAfter.at(id);
        std::wstring last;
        for (const auto& [tag, version] : tags)
            if (last.empty() || version >= tags.at(last))
                last = tag;
        if (mode == 0) {
            EXPECT_EQ(tags, now) << "document " << id << ": mode 0 leaves revisions alone";
        } else if (mode == 1) {
            EXPECT_EQ(tags.size(), now.size()) << "document " << id;
            EXPECT_EQ(after.at(id), now.at(last)) << "document " << id << ": the last revision moves to the new version";
        } else {
            EXPECT_EQ(tags.size() + 1, now.size()) << "document " << id << ": one revision more";
            bool onNew = false;
            for (const auto& [tag, version] : now)
                onNew |= tags.count(tag) == 0 && version == after.at(id);
            EXPECT_TRUE(onNew) << "document " << id << ": the new revision is on the new version";
        }
    }

    // No referenced document was saved after a document that references it.
    const auto paths = LocalPaths();
    std::map<std::int64_t, std::size_t> lastSave;
    std::size_t index = 0;
    for (const CadJournalEntry& e : gvReadCadJournal(m_journal)) {
        ++index;
        if (e.msCall != L"saved" || e.mvArgs.size() < 2 || e.mvArgs[1] != L"1")
            continue;
        auto it = paths.find(Lower(e.mvArgs[0]));
        if (it != paths.end())
            lastSave[it->second] = index;
    }
    EXPECT_EQ(before.size(), lastSave.size()) << "every document was saved by the CAD";
    for (const auto& [parent, child] : references)
        if (lastSave.count(parent) && lastSave.count(child))
            EXPECT_LT(lastSave[child], lastSave[parent]) << "document " << child << " saved after its parent " << parent;

    // Logs: every file finished, each main log says so, the CSV rows reached the database.
    for (const std::wstring& name : ListFiles(m_shared, L"*.wrkins")) {
        std::wstring base = name.substr(0, name.size() - 7);
        std::string log = gsReadFileBytes(m_logs + L"\\" + base + L".log");
        EXPECT_NE(std::string::npos, log.find("Finished upgrading files.")) << std::string(base.begin(), base.end());
        EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
        // The batch listing names each file version once.
        std::set<std::string> listed;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find("<Batch no: ");
            if (line.rfind("DocID: ", 0) != 0 || at == std::string::npos)
                continue;
            const std::string entry = line.substr(0, at) + line.substr(line.find('>', at));
            EXPECT_TRUE(listed.insert(entry).second) << "listed twice: " << line;
        }
        EXPECT_FALSE(listed.empty()) << log;
    }
    EXPECT_EQ(3u, ListFiles(m_logs, L"*_CSVLogData.txt").size()) << "one CSV log per work instruction file";
    EXPECT_LE(static_cast<std::int64_t>(before.size()), Scalar(L"SELECT COUNT(*) FROM TRVTLogRows"));
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(DISTINCT LogName) FROM TRVTLogRows") % 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, DividedUpgradeTest, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace e2e
