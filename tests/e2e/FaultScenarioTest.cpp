// Faults and restarts: a run whose CAD cannot start is saved and restarted
// from its remembered file; a station killed in the middle of a batch is taken
// again once its stale lock is removed; the CAD hanging, crashing and showing
// a dialog; vault operations failing. Afterwards nothing is lost or done twice,
// and every document left behind is named in the logs.
#include "Scenario.h"
#include <chrono>
#include <regex>
#include <thread>
#include "KvdStore.h"

namespace e2e {
namespace {

constexpr wchar_t kRememberValue[] = L"Work Instruction File";

class FaultScenarioTest : public ScenarioTest {
protected:
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"TRV_E2E_RUN_CONTROL", nullptr);
        ScenarioTest::TearDown();
    }

    std::vector<std::wstring> WorkInstructionFiles()
    {
        std::vector<std::wstring> paths;
        for (const std::wstring& name : ListFiles(m_shared, L"*.wrkins"))
            paths.push_back(m_shared + L"\\" + name);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    static int ExitCode(const std::wstring& wif)
    {
        return static_cast<int>(::GetPrivateProfileIntW(L"Progress", L"Exit code", -1, wif.c_str()));
    }
    static std::wstring LockFile(const std::wstring& wif)
    {
        const std::size_t slash = wif.find_last_of(L'\\');
        return wif.substr(0, slash + 1) + L"~&" + wif.substr(slash + 1);
    }
    static bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::optional<std::wstring> Remembered()
    {
        wchar_t value[MAX_PATH * 2];
        DWORD size = sizeof(value);
        if (::RegGetValueW(HKEY_CURRENT_USER, StationKey(1, m_rememberKey).c_str(), kRememberValue, RRF_RT_REG_SZ, nullptr, value,
                           &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(value);
    }
    std::string MainLog(const std::wstring& wif)
    {
        std::wstring name = wif.substr(wif.find_last_of(L'\\') + 1);
        return gsReadFileBytes(m_logs + L"\\" + name.substr(0, name.size() - 7) + L".log");
    }
    std::string AllLogs()
    {
        std::string text;
        for (const std::wstring& name : ListFiles(m_logs, L"*.log"))
            text += gsReadFileBytes(m_logs + L"\\" + name);
        return text;
    }
    // Documents that a summary lists with an error or as ignored, and those
    // that the excluded-files log names.
    std::set<std::int64_t> ReportedDocuments(const std::string& logs)
    {
        static const std::regex line("(Error found|File ignored) in <Batch no: -?[0-9]+> <DocID: ([0-9]+)>");
        std::set<std::int64_t> ids;
        for (std::sregex_iterator it(logs.begin(), logs.end(), line), end; it != end; ++it)
            ids.insert(std::stoll((*it)[2].str()));
        std::string excluded;
        for (const std::wstring& name : ListFiles(m_logs, L"*Excluded.log"))
            excluded += gsReadFileBytes(m_logs + L"\\" + name);
        std::transform(excluded.begin(), excluded.end(), excluded.begin(), ::tolower);
        for (const auto& [path, id] : LocalPaths())
            if (excluded.find(std::string(path.begin(), path.end())) != std::string::npos)
                ids.insert(id);
        return ids;
    }
    std::int64_t CommentedVersions(std::int64_t id)
    {
        return Scalar(L"SELECT COUNT(*) FROM Versions WHERE DocumentID = ? AND Comment = ?",
                      {KvdValue(id), KvdValue(std::wstring(kComment))});
    }
    bool InRelease(std::int64_t id, std::int64_t version)
    {
        return gsKvdText(m_db->mvScalar(L"SELECT LastSavedWith FROM Versions WHERE DocumentID = ? AND Version = ?",
                                        {KvdValue(id), KvdValue(version)})) == kRelease;
    }

    // New-version modes: each document has at most one new version, in the
    // target release with the comment; a document without one and a
    // check-out left behind are named in the logs. The documents left behind.
    std::set<std::int64_t> ExpectNothingLostOrDoubled(const std::map<std::int64_t, std::int64_t>& before)
    {
        const std::string logs = AllLogs();
        const std::set<std::int64_t> reported = ReportedDocuments(logs);
        const auto after = LatestVersions();
        std::set<std::int64_t> left;
        for (const auto& [id, latest] : before) {
            const std::int64_t created = CommentedVersions(id);
            EXPECT_LE(created, 1) << "document " << id << " got a version twice";
            if (created == 1) {
                EXPECT_EQ(latest + 1, after.at(id)) << "document " << id;
                EXPECT_TRUE(InRelease(id, after.at(id))) << "document " << id;
            } else {
                EXPECT_EQ(latest, after.at(id)) << "document " << id;
                left.insert(id);
                EXPECT_TRUE(reported.count(id)) << "document " << id << " not upgraded and not reported\n" << logs;
            }
        }
        for (const KvdRow& r : m_db->mvQuery(L"SELECT DocumentID FROM Locks"))
            EXPECT_TRUE(reported.count(giKvdInt(r[0]))) << "check-out of " << giKvdInt(r[0]) << " left, not reported";
        return left;
    }

    // A small vault and the document a case makes misbehave: a part kept in
    // one folder only that references nothing (0 when there is none).
    std::int64_t SmallVaultAndTarget(int seed)
    {
        MakeVault(24, seed);
        if (HasFatalFailure())
            return 0;
        return Scalar(
            L"SELECT d.DocumentID FROM Documents d WHERE (d.Name LIKE '%prt') AND NOT EXISTS (SELECT 1 FROM XRefs x "
            L"WHERE x.DocumentID = d.DocumentID AND x.Version = d.LatestVersion) AND (SELECT COUNT(*) FROM "
            L"DocumentsInFolders f WHERE f.DocumentID = d.DocumentID) = 1 ORDER BY d.DocumentID LIMIT 1");
    }
    // Adds a misbehaviour directive to the archive file of a document's latest version.
    void AddDirective(std::int64_t id, const std::wstring& directive)
    {
        std::wstring file = gsKvdText(m_db->mvScalar(
            L"SELECT v.ArchiveFile FROM Versions v JOIN Documents d ON d.DocumentID = v.DocumentID AND v.Version = "
            L"d.LatestVersion WHERE d.DocumentID = ?",
            {KvdValue(id)}));
        ASSERT_FALSE(file.empty());
        if (file.find(L':') == std::wstring::npos)
            file = m_view.msArchiveFolder + L"\\" + file;
        ASSERT_TRUE(Exists(file)) << std::string(file.begin(), file.end());
        std::ofstream out(file.c_str(), std::ios::binary | std::ios::app);
        const std::string line = "\r\nDirective=" + std::string(directive.begin(), directive.end()) + "\r\n";
        out << line;
    }
    // The CAD journal's calls of one kind.
    std::size_t JournalCount(const std::wstring& call)
    {
        std::size_t n = 0;
        for (const CadJournalEntry& e : gvReadCadJournal(m_journal))
            n += e.msCall == call;
        return n;
    }
};

// The CAD cannot start when the run begins: the run asks, saves its
// progress, is remembered; the restart completes it.
TEST_F(FaultScenarioTest, FailedRunIsRestartedFromItsRememberedFile)
{
    MakeVault(30, 41);
    if (HasFatalFailure())
        return;
    const auto before = LatestVersions();
    ASSERT_EQ(0, Coordinate(2, 0)) << m_outputs;
    const std::vector<std::wstring> files = WorkInstructionFiles();
    ASSERT_EQ(2u, files.size());

    ASSERT_EQ(0, RunStation(L"first", L" --one")) << m_outputs;
    const auto afterFirst = LatestVersions();
    std::wstring failed;
    for (const std::wstring& f : files)
        if (ExitCode(f) != 1)
            failed = f;
    ASSERT_FALSE(failed.empty()) << "one file is left";

    const std::wstring broken = m_folder + L"\\broken.txt";
    gbWriteCadControl(broken, {L"journal=" + m_journal, L"fail=Create:0x80080005:always"});
    ::SetEnvironmentVariableW(L"TRV_E2E_RUN_CONTROL", broken.c_str());
    EXPECT_EQ(1, RunStation(L"failing", L" --one")) << m_outputs;
    ::SetEnvironmentVariableW(L"TRV_E2E_RUN_CONTROL", nullptr);

    EXPECT_EQ(3, ExitCode(failed)) << "progress saved for a restart";
    EXPECT_EQ(failed, Remembered().value_or(L"")) << m_outputs;
    EXPECT_FALSE(Exists(LockFile(failed))) << "the failed run gave its lock back";
    EXPECT_EQ(afterFirst, LatestVersions()) << "the failed run changed nothing";
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
    const std::string failedLog = MainLog(failed);
    EXPECT_NE(std::string::npos, failedLog.find("Failed to start VORTAN.")) << failedLog;
    EXPECT_NE(std::string::npos, failedLog.find("The upgrade utility has terminated unexpectedly.")) << failedLog;

    EXPECT_EQ(0, RunStation(L"restart", L" --restart")) << m_outputs;
    EXPECT_EQ(1, ExitCode(failed)) << m_outputs;
    EXPECT_FALSE(Remembered()) << "a completed restart forgets the file";
    EXPECT_NE(std::string::npos, MainLog(failed).find("Continued earlier upgrade...")) << MainLog(failed);
    EXPECT_TRUE(ExpectNothingLostOrDoubled(before).empty()) << m_outputs;
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
}

// A station dies in the middle of a batch (with its CAD): its lock stays
// until an administrator removes it; then another station takes the file,
// recognises what is already in the target release and finishes the rest.
TEST_F(FaultScenarioTest, KilledStationIsTakenAgainAfterItsLockIsRemoved)
{
    MakeVault(32, 43);
    if (HasFatalFailure())
        return;
    const auto before = LatestVersions();
    ASSERT_EQ(0, Coordinate(1, 0)) << m_outputs;
    const std::vector<std::wstring> files = WorkInstructionFiles();
    ASSERT_EQ(1u, files.size());

    // Killed during the check-ins: some files have their new version, the
    // others are still checked out.
    auto checkedIn = [&] {
        return Scalar(L"SELECT COUNT(*) FROM Versions WHERE Comment = ?", {KvdValue(std::wstring(kComment))});
    };
    std::int64_t checkedInAtKill = 0;
    std::size_t savedAtKill = 0;
    {
        auto station = StartOn(1, L"killed", StationCommand(L""));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        while (std::chrono::steady_clock::now() < limit) {
            checkedInAtKill = checkedIn();
            savedAtKill = JournalCount(L"saved");
            if (checkedInAtKill > 0 && static_cast<std::int64_t>(savedAtKill) > checkedInAtKill)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The station ends with the scope (TerminateProcess).
        m_outputs += "--- killed station\n" + station->Output();
    }
    EndCadProcesses();
    ASSERT_GT(checkedInAtKill, 0) << m_outputs;
    ASSERT_LT(checkedIn(), static_cast<std::int64_t>(before.size())) << "killed before the end";
    ASSERT_NE(1, ExitCode(files[0]));

    // The stale lock stands: no station takes the file.
    ASSERT_TRUE(Exists(LockFile(files[0])));
    const std::size_t mark = m_outputs.size();
    EXPECT_EQ(0, RunStation(L"stale")) << m_outputs;
    EXPECT_EQ(std::string::npos, m_outputs.find("station: took", mark)) << m_outputs;

    ASSERT_TRUE(::DeleteFileW(LockFile(files[0]).c_str()));
    // The files the dead station left checked out on this computer are
    // ignored, and the station says which; without them nothing may be left.
    const auto lockedByTheDead = m_db->mvQuery(L"SELECT DocumentID FROM Locks");
    ASSERT_FALSE(lockedByTheDead.empty());
    const std::size_t retaken = m_outputs.size();
    const int code = RunStations(1).at(0);
    const std::string said = m_outputs.substr(retaken);
    EXPECT_NE(std::string::npos, said.find("checked out. They will be ignored")) << said;
    std::string saidLower = said;
    std::transform(saidLower.begin(), saidLower.end(), saidLower.begin(), ::tolower);
    const auto paths = LocalPaths();
    for (const KvdRow& r : lockedByTheDead) {
        bool named = false;
        for (const auto& [path, id] : paths)
            named |= id == giKvdInt(r[0]) && saidLower.find(std::string(path.begin(), path.end())) != std::string::npos;
        EXPECT_TRUE(named) << "document " << giKvdInt(r[0]) << " left checked out, not named\n" << said;
    }
    if (code != 0) {
        EXPECT_NE(std::string::npos, said.find("Nothing to Upgrade")) << said;
        EXPECT_FALSE(Exists(LockFile(files[0]))) << "the station gave the file back";
    }

    // The administrator undoes the dead station's check-outs; a station
    // finishes the file and creates no version twice.
    m_db->mlExecute(L"DELETE FROM Locks");
    if (ExitCode(files[0]) != 1)
        for (int again : RunStations(1))
            EXPECT_EQ(0, again) << m_outputs;
    EXPECT_EQ(1, ExitCode(files[0])) << m_outputs;
    const std::set<std::int64_t> left = ExpectNothingLostOrDoubled(before);
    if (code != 0)
        EXPECT_TRUE(left.empty()) << m_outputs;
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
}

// The CAD misbehaving on one document during a run.
struct CadFault {
    const char* name;
    const wchar_t* directive;  // in the document
    bool upgraded;             // the document is upgraded all the same
    const wchar_t* journal;    // a CAD journal call the fault leaves
};

void PrintTo(const CadFault& fault, std::ostream* out) { *out << fault.name; }

class CadFaultTest : public FaultScenarioTest, public ::testing::WithParamInterface<CadFault> {};

TEST_P(CadFaultTest, RunRecoversAndReportsTheDocument)
{
    const CadFault& fault = GetParam();
    const std::int64_t target = SmallVaultAndTarget(51);
    ASSERT_GT(target, 0) << m_outputs;
    AddDirective(target, fault.directive);
    if (HasFatalFailure())
        return;
    const auto before = LatestVersions();
    ASSERT_EQ(0, Coordinate(1, 0)) << m_outputs;
    for (int code : RunStations(1))
        EXPECT_EQ(0, code) << m_outputs;

    EXPECT_LE(1u, JournalCount(fault.journal));
    const std::set<std::int64_t> left = ExpectNothingLostOrDoubled(before);
    EXPECT_EQ(!fault.upgraded, left.count(target) == 1) << m_outputs;
    if (fault.upgraded)
        EXPECT_TRUE(left.empty()) << m_outputs;
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
    const std::string log = MainLog(WorkInstructionFiles().at(0));
    EXPECT_NE(std::string::npos, log.find("Finished upgrading files.")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CadFaultTest,
    ::testing::Values(CadFault{"Hang", L"hang=OpenDoc6", false, L"hang"},
                      CadFault{"Crash", L"crash=OpenDoc6", false, L"crash"},
                      CadFault{"Dialog", L"dialog=OpenDoc6:Vortan", true, L"dialog-closed"}),
    [](const ::testing::TestParamInfo<CadFault>& info) { return std::string(info.param.name); });

// A vault operation that keeps failing for one document.
struct VaultFault {
    const char* name;
    int mode;
    const wchar_t* operation;
};

void PrintTo(const VaultFault& fault, std::ostream* out) { *out << fault.name; }

class VaultFaultTest : public FaultScenarioTest, public ::testing::WithParamInterface<VaultFault> {};

TEST_P(VaultFaultTest, FailureIsReportedAndNothingIsLost)
{
    const VaultFault& fault = GetParam();
    const std::int64_t target = SmallVaultAndTarget(61);
    ASSERT_GT(target, 0) << m_outputs;
    gvKvdSetFault(*m_db, target, fault.operation, E_FAIL, -1);
    const auto before = LatestVersions();
    ASSERT_EQ(0, Coordinate(1, fault.mode)) << m_outputs;
    for (int code : RunStations(1))
        EXPECT_EQ(0, code) << m_outputs;
    EXPECT_LE(1, Scalar(L"SELECT COUNT(*) FROM Journal WHERE Operation = ? AND DocumentID = ? AND HResult <> 0",
                        {KvdValue(std::wstring(fault.operation)), KvdValue(target)}))
        << "the fault was met";

    const std::string logs = AllLogs();
    EXPECT_TRUE(ReportedDocuments(logs).count(target)) << logs;
    if (fault.mode < 3) {
        const std::set<std::int64_t> left = ExpectNothingLostOrDoubled(before);
        EXPECT_TRUE(left.count(target)) << m_outputs;
    } else {
        EXPECT_EQ(before, LatestVersions()) << "no version is created";
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions v JOIN Documents d ON d.DocumentID = v.DocumentID AND "
                            L"v.Version = d.LatestVersion WHERE d.DocumentID <> ? AND (v.Replaced <> 1 OR "
                            L"v.LastSavedWith <> ?)",
                            {KvdValue(target), KvdValue(std::wstring(kRelease))}))
            << "every other latest version is replaced once";
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions WHERE DocumentID = ? AND Replaced <> 0", {KvdValue(target)}));
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM DictionaryValues v JOIN Dictionaries d ON d.DictionaryID = "
                            L"v.DictionaryID WHERE d.Name = 'OverwriteStatus' AND v.Value NOT IN ('', '0')"));
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, VaultFaultTest,
                         ::testing::Values(VaultFault{"CheckOut", 0, L"LockFile"}, VaultFault{"CheckIn", 0, L"CheckIn"},
                                           VaultFault{"Replace", 4, L"Replace"}),
                         [](const ::testing::TestParamInfo<VaultFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
