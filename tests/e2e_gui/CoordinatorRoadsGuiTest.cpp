// The coordinator's road through every page of its wizard, on a generated
// vault: search by folder or by a CSV list, the version settings, the three
// settings pages dividing the work into three files in a network share, the
// analysis, the Finish page's Monitor and Continue; two agents take the other
// two files through their pages while the monitor started by the coordinator
// shows all three. Afterwards the vault is as the settings said and the logs
// agree with it.
#include <gtest/gtest.h>
#include <fstream>
#include "KvdStore.h"
#include "StationPrograms.h"
#include "UpgradeRoads.h"
#include "WizardResource.h"

namespace e2e {
namespace {

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

const std::wstring kSucceeded = L"The upgrade completed successfully.";

class CoordinatorRoadsTest : public StationProgramsTest {
protected:
    void SetUp() override
    {
        StationProgramsTest::SetUp();
        m_share = MakeShare();
    }
    // The roads of the coordinator (computer 0) and two agents (1 and 2),
    // each computer set up first; the work divided into three files.
    UpgradeRoadsOutcome RunRoads(const std::wstring& csvList, const RoadVersionSettings& version)
    {
        for (int station = 0; station <= 2; ++station)
            SetUpComputer(station);
        if (HasFatalFailure())
            return {};
        UpgradeRoadsPlan plan;
        plan.traviso = m_traviso;
        plan.vault = m_vault;
        plan.csvList = csvList;
        plan.version = version;
        plan.settings = {kComment, m_logs, 3, m_share};
        plan.coordinator = StationName(0);
        plan.agents = {StationName(1), StationName(2)};
        plan.outputFolder = m_folder + L"\\out";
        plan.runLimitMs = 300000;
        UpgradeRoadsOutcome out = goRunUpgradeRoads(plan);
        for (const std::wstring& error : out.errors)
            ADD_FAILURE() << Narrow(error);
        // The divided work logs into the share's "Logs" folder, which the
        // second settings page offers to make.
        const std::wstring logs = m_share + L"\\Logs";
        EXPECT_EQ(out.boxes[L"coordinator"],
                  (std::vector<std::wstring>{L"Log file path " + logs + L" doesn't exists. Do you want to create it?",
                                             kSucceeded}));
        for (const wchar_t* agent : {L"agent1", L"agent2"})
            EXPECT_EQ(out.boxes[agent], std::vector<std::wstring>{kSucceeded}) << Narrow(agent);
        m_logs = m_shared + L"\\Logs";
        EXPECT_EQ(out.files, SharedFiles());
        EXPECT_EQ(out.files.size(), 3u);
        // The monitor showed each file finished; the host it names (none for a
        // file whose run it never saw) is the computer that took the file.
        EXPECT_EQ(out.monitorRows.size(), out.files.size());
        std::set<std::wstring> computers;
        for (const auto& [file, computer] : out.taken)
            computers.insert(computer);
        for (const MonitorRow& row : out.monitorRows) {
            EXPECT_EQ(row[8], L"Finished") << Narrow(row[1]);
            EXPECT_TRUE(row[0].empty() || computers.count(row[0])) << Narrow(row[0]);
        }
        EXPECT_EQ(out.taken.size(), 3u) << "each file taken by one of the three";
        return out;
    }

    std::wstring m_share;
};

// Search by folder (the whole vault), new versions whose last revision moves
// to them: every document gets one new version from one of the three.
TEST_F(CoordinatorRoadsTest, FolderSearchNewVersionsDividedAmongThree)
{
    MakeVault(36, 81);
    if (HasFatalFailure())
        return;
    const Versions before = LatestVersions();
    const auto tagsBefore = RevisionTags();
    RoadVersionSettings version;
    version.revision = IDC_VS_MOVE_REVISION;
    const UpgradeRoadsOutcome out = RunRoads(L"", version);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(out.listed, Scalar(L"SELECT COUNT(*) FROM (SELECT DocumentID, FolderID FROM Documents UNION SELECT "
                                 L"DocumentID, FolderID FROM DocumentsInFolders)"))
        << "the Files page lists every document in each of its folders";
    EXPECT_TRUE(out.sideBySide) << "the monitor saw the stations run at once";

    ExpectEveryDocumentUpgradedOnce(before, {StationName(0), StationName(1), StationName(2)});
    ExpectFinishedWithLogs(out.files);
    // The last revision of each document moved to its new version.
    const auto tagsAfter = RevisionTags();
    const Versions after = LatestVersions();
    for (const auto& [id, tags] : tagsBefore) {
        std::wstring last;
        for (const auto& [tag, v] : tags)
            if (last.empty() || v >= tags.at(last))
                last = tag;
        EXPECT_EQ(after.at(id), tagsAfter.at(id).at(last)) << "document " << id;
    }
}

// Search by a CSV list of documents that reference nothing and that nothing
// references, overwriting their latest versions: those are replaced in place,
// each once, the rest of the vault is untouched.
TEST_F(CoordinatorRoadsTest, CsvListOverwritesTheLatestVersionsOfTheListed)
{
    MakeVault(40, 82);
    if (HasFatalFailure())
        return;
    const Versions before = LatestVersions();
    const std::int64_t versions = Scalar(L"SELECT COUNT(*) FROM Versions");
    std::vector<std::pair<std::int64_t, std::int64_t>> listed;  // document, folder
    for (const KvdRow& r : m_db->mvQuery(L"SELECT DocumentID, FolderID FROM Documents d WHERE NOT EXISTS (SELECT 1 "
                                         L"FROM XRefs x WHERE x.DocumentID = d.DocumentID OR x.RefDocumentID = "
                                         L"d.DocumentID) ORDER BY DocumentID LIMIT 6"))
        listed.emplace_back(giKvdInt(r[0]), giKvdInt(r[1]));
    ASSERT_EQ(listed.size(), 6u);
    const std::wstring csv = m_folder + L"\\ids.csv";
    {
        std::ofstream out(csv.c_str(), std::ios::binary);
        out << "FileID;FolderID\r\n";
        for (const auto& [document, folder] : listed)
            out << document << ";" << folder << "\r\n";
    }
    RoadVersionSettings version;
    version.overwrite = true;
    version.variant = IDC_VS_LATEST;
    const UpgradeRoadsOutcome out = RunRoads(csv, version);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(out.listed, 6);

    EXPECT_EQ(before, LatestVersions()) << "no version is created";
    EXPECT_EQ(versions, Scalar(L"SELECT COUNT(*) FROM Versions"));
    for (const auto& [document, folder] : listed) {
        EXPECT_EQ(1, Scalar(L"SELECT COUNT(*) FROM Versions WHERE DocumentID = ? AND Version = ? AND Replaced = 1 AND "
                            L"LastSavedWith = ?",
                            {KvdValue(document), KvdValue(before.at(document)), KvdValue(std::wstring(kRelease))}))
            << "document " << document << ": its latest version replaced once";
        const std::wstring comment = gsKvdText(m_db->mvScalar(
            L"SELECT Comment FROM Versions WHERE DocumentID = ? AND Version = ?",
            {KvdValue(document), KvdValue(before.at(document))}));
        EXPECT_EQ(comment.size() - comment.rfind(kComment), std::wstring(kComment).size()) << Narrow(comment);
    }
    EXPECT_EQ(6, Scalar(L"SELECT COUNT(*) FROM Versions WHERE Replaced <> 0")) << "only the listed ones, once";
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
    std::set<std::wstring> replacers;
    for (const KvdJournalEntry& e : gvKvdReadJournal(*m_db, L"Replace"))
        replacers.insert(e.msComputer);
    std::set<std::wstring> ran;
    for (const auto& [file, computer] : out.taken)
        ran.insert(computer);
    EXPECT_EQ(ran, replacers) << "each file's documents replaced by the computer that ran it";
    for (const std::wstring& name : out.files) {
        const std::wstring base = name.substr(0, name.size() - 7);
        const std::string log = gsReadFileBytes(m_logs + L"\\" + base + L".log");
        EXPECT_NE(std::string::npos, log.find("Finished upgrading files.")) << Narrow(base);
        EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
    }
    EXPECT_TRUE(LockFiles().empty());
}

}  // namespace
}  // namespace e2e
