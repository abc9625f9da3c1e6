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
    UpgradeRoadsOutcome RunRoads(const std::wstring& csvList, const RoadVersionSettings& version,
                                 const std::vector<std::wstring>& notify = {})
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
        plan.settings = {kComment, m_logs, 3, m_share, notify};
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
        // The monitor showed each file finished on the computer that took it
        // (also a run that ended between two of its passes).
        EXPECT_EQ(out.monitorRows.size(), out.files.size());
        for (const MonitorRow& row : out.monitorRows) {
            EXPECT_EQ(row[8], L"Finished") << Narrow(row[1]);
            const auto taken = out.taken.find(row[1]);
            EXPECT_EQ(row[0], taken == out.taken.end() ? L"<not taken>" : taken->second) << Narrow(row[1]);
        }
        EXPECT_EQ(out.taken.size(), 3u) << "each file taken by one of the three";
        EXPECT_EQ(out.notifyListed, notify);
        return out;
    }

    // Every station's run told each user to notify that it started and that
    // it completed; no other notification was queued.
    void ExpectNotified(const UpgradeRoadsOutcome& out, const std::vector<std::wstring>& logins)
    {
        EXPECT_EQ(Scalar(L"SELECT COUNT(*) FROM Notifications"),
                  static_cast<std::int64_t>(2 * logins.size() * out.taken.size()));
        for (const std::wstring& login : logins)
            for (const auto& [file, computer] : out.taken) {
                std::vector<std::wstring> events;
                for (const KvdRow& r : m_db->mvQuery(
                         L"SELECT n.EventText, n.Computer, n.Code, n.Detail, n.Product FROM Notifications n JOIN Users u "
                         L"ON u.UserID = n.UserID WHERE u.Login = ? AND n.WorkInstruction = ? ORDER BY n.NotificationID",
                         {KvdValue(login), KvdValue(file)})) {
                    events.push_back(gsKvdText(r[0]));
                    EXPECT_EQ(gsKvdText(r[1]), computer) << Narrow(file);
                    EXPECT_EQ(giKvdInt(r[2]), -1);
                    EXPECT_EQ(gsKvdText(r[3]), L" ");
                    EXPECT_EQ(gsKvdText(r[4]), L"Vortan Korvid");
                }
                EXPECT_EQ(events, (std::vector<std::wstring>{L"File version upgrade process started",
                                                             L"File version upgrade process completed "}))
                    << Narrow(login) << " " << Narrow(file);
            }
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
    const std::vector<std::wstring> notify = {L"designer2", L"checker"};
    const UpgradeRoadsOutcome out = RunRoads(L"", version, notify);
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(out.brokenWarning.shown) << "new versions break no assembly";
    ExpectNotified(out, notify);
    EXPECT_EQ(out.listed, Scalar(L"SELECT COUNT(*) FROM (SELECT DocumentID, FolderID FROM Documents UNION SELECT "
                                 L"DocumentID, FolderID FROM DocumentsInFolders)"))
        << "the Files page lists every document in each of its folders";
    // The runs here may follow one another on a busy machine; the agents' road
    // test holds each conversion long enough to show them side by side.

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

// Search by a CSV list, overwriting the latest versions: four documents that
// reference nothing and that nothing references, and two parts that reference
// nothing but are used by assemblies or drawings left out of the list (ones
// that nothing uses and that use only such parts). The Version settings page
// warns of those; as the warning offers, they are upgraded too. The listed
// and the warned-of are replaced in place, each once; nothing else is touched.
TEST_F(CoordinatorRoadsTest, CsvListOverwritesTheListedAndTheParentsTheyWouldBreak)
{
    MakeVault(40, 82);
    if (HasFatalFailure())
        return;
    const Versions before = LatestVersions();
    const std::int64_t versions = Scalar(L"SELECT COUNT(*) FROM Versions");
    std::vector<std::pair<std::int64_t, std::int64_t>> listed;  // document, folder
    for (const KvdRow& r : m_db->mvQuery(L"SELECT DocumentID, FolderID FROM Documents d WHERE NOT EXISTS (SELECT 1 "
                                         L"FROM XRefs x WHERE x.DocumentID = d.DocumentID OR x.RefDocumentID = "
                                         L"d.DocumentID) ORDER BY DocumentID LIMIT 4"))
        listed.emplace_back(giKvdInt(r[0]), giKvdInt(r[1]));
    ASSERT_EQ(listed.size(), 4u);
    // The latest versions that use a document.
    const std::wstring usedBy = L"FROM XRefs x JOIN Documents a ON a.DocumentID = x.DocumentID AND a.LatestVersion = "
                                L"x.Version AND a.Deleted = 0 ";
    // Parts that reference nothing, whose users nothing uses and use only
    // documents that reference nothing.
    std::vector<std::int64_t> parts;
    for (const KvdRow& r : m_db->mvQuery(
             L"SELECT d.DocumentID, d.FolderID FROM Documents d WHERE d.Name LIKE '%.vtnprt' AND NOT EXISTS (SELECT 1 "
             L"FROM XRefs y WHERE y.DocumentID = d.DocumentID) AND EXISTS (SELECT 1 " + usedBy +
             L"WHERE x.RefDocumentID = d.DocumentID) AND NOT EXISTS (SELECT 1 " + usedBy +
             L"WHERE x.RefDocumentID = d.DocumentID AND (EXISTS (SELECT 1 FROM XRefs u WHERE u.RefDocumentID = "
             L"a.DocumentID) OR EXISTS (SELECT 1 FROM XRefs o JOIN XRefs oo ON oo.DocumentID = o.RefDocumentID "
             L"WHERE o.DocumentID = a.DocumentID AND o.Version = a.LatestVersion))) ORDER BY d.DocumentID LIMIT 2")) {
        listed.emplace_back(giKvdInt(r[0]), giKvdInt(r[1]));
        parts.push_back(giKvdInt(r[0]));
    }
    ASSERT_EQ(parts.size(), 2u);
    std::set<std::int64_t> parents;
    std::set<std::wstring> parentNames;
    std::int64_t warned = 0;  // (assembly, part) pairs
    for (std::int64_t part : parts)
        for (const KvdRow& r : m_db->mvQuery(L"SELECT DISTINCT a.DocumentID, a.Name " + usedBy +
                                             L"WHERE x.RefDocumentID = ?", {KvdValue(part)})) {
            parents.insert(giKvdInt(r[0]));
            parentNames.insert(gsKvdText(r[1]));
            ++warned;
        }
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

    // The warning counts and lists the assemblies that the parts would break.
    ASSERT_TRUE(out.brokenWarning.shown);
    EXPECT_EQ(out.brokenWarning.message.rfind(L"The selection of files to upgrade contains " + std::to_wstring(warned) +
                                                  L" files that are referenced by assemblies or drawings",
                                              0),
              0u)
        << Narrow(out.brokenWarning.message);
    std::set<std::wstring> shown;
    for (const std::vector<std::wstring>& row : out.brokenWarning.rows)
        shown.insert(row[0]);
    EXPECT_EQ(out.brokenWarning.rows.size(), static_cast<size_t>(warned));
    EXPECT_EQ(shown, parentNames);

    EXPECT_EQ(before, LatestVersions()) << "no version is created";
    EXPECT_EQ(versions, Scalar(L"SELECT COUNT(*) FROM Versions"));
    std::set<std::int64_t> upgraded(parents);
    for (const auto& [document, folder] : listed)
        upgraded.insert(document);
    for (std::int64_t document : upgraded) {
        EXPECT_EQ(1, Scalar(L"SELECT COUNT(*) FROM Versions WHERE DocumentID = ? AND Version = ? AND Replaced = 1 AND "
                            L"LastSavedWith = ?",
                            {KvdValue(document), KvdValue(before.at(document)), KvdValue(std::wstring(kRelease))}))
            << "document " << document << ": its latest version replaced once";
        const std::wstring comment = gsKvdText(m_db->mvScalar(
            L"SELECT Comment FROM Versions WHERE DocumentID = ? AND Version = ?",
            {KvdValue(document), KvdValue(before.at(document))}));
        EXPECT_EQ(comment.size() - comment.rfind(kComment), std::wstring(kComment).size()) << Narrow(comment);
    }
    // Besides those, only what the warned-of parents reference may be replaced.
    std::set<std::int64_t> reach(upgraded);
    for (std::vector<std::int64_t> next(parents.begin(), parents.end()); !next.empty();) {
        const std::int64_t document = next.back();
        next.pop_back();
        for (const KvdRow& r : m_db->mvQuery(L"SELECT DISTINCT RefDocumentID FROM XRefs WHERE DocumentID = ?",
                                             {KvdValue(document)}))
            if (reach.insert(giKvdInt(r[0])).second)
                next.push_back(giKvdInt(r[0]));
    }
    for (const KvdRow& r : m_db->mvQuery(L"SELECT DocumentID, Version FROM Versions WHERE Replaced <> 0")) {
        EXPECT_TRUE(reach.count(giKvdInt(r[0]))) << "document " << giKvdInt(r[0]) << " version " << giKvdInt(r[1]);
        EXPECT_EQ(1, Scalar(L"SELECT Replaced FROM Versions WHERE DocumentID = ? AND Version = ?", {r[0], r[1]}));
    }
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
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Notifications")) << "no user to notify was chosen";
}

}  // namespace
}  // namespace e2e
