// A station stopped after the conversion of its first internal batch and
// before anything of it is checked in or replaced, by the user's cancel or by
// its process ending, in the modes 0, 3 and 4: the restart finishes the file,
// the vault then holds every selected version in the target release exactly
// once, and the logs of both runs count what the vault holds.
#include "Scenario.h"
#include <regex>

namespace e2e {
namespace {

struct Stop {
    int mode;
    const wchar_t* how;  // "cancel" or "exit"
};

void PrintTo(const Stop& s, std::ostream* os) { *os << "mode " << s.mode << " " << (s.how[0] == L'c' ? "cancel" : "exit"); }

class StopRestartTest : public ScenarioTest, public ::testing::WithParamInterface<Stop> {
protected:
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"TRV_E2E_STOP_BEFORE_ARCHIVE", nullptr);
        ScenarioTest::TearDown();
    }
    static int ExitCode(const std::wstring& wif)
    {
        return static_cast<int>(::GetPrivateProfileIntW(L"Progress", L"Exit code", -1, wif.c_str()));
    }
    // The run's main log and CSV log, as the stopped run left them (the
    // restart writes them anew).
    void KeepLogs(const std::wstring& base, const std::wstring& as)
    {
        ::CopyFileW((m_logs + L"\\" + base + L".log").c_str(), (m_folder + L"\\" + as + L".log").c_str(), FALSE);
        ::CopyFileW((m_logs + L"\\" + base + L"_CSVLogData.txt").c_str(), (m_folder + L"\\" + as + L".csv").c_str(),
                    FALSE);
    }
    // The "%d files successfully converted." count of a main log; 0 without a summary.
    static std::int64_t Completed(const std::string& log)
    {
        static const std::regex line("([0-9]+) files successfully converted\\.");
        std::int64_t n = 0;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
            n += std::stoll((*it)[1].str());
        return n;
    }
    // CSV result rows with the status "Completed" (UTF-16 after the byte-order mark).
    static std::int64_t CompletedRows(const std::string& bytes)
    {
        std::wstring text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
        std::int64_t n = 0;
        for (std::size_t at = 0; (at = text.find(L";Completed\r", at)) != std::wstring::npos; ++at)
            ++n;
        return n;
    }
};

TEST_P(StopRestartTest, RestartFinishesAndTheLogsCountTheVault)
{
    const Stop stop = GetParam();
    const bool cancel = std::wstring(stop.how) == L"cancel";
    MakeVault(16, 60 + stop.mode);
    if (HasFatalFailure())
        return;
    const auto before = LatestVersions();
    ASSERT_EQ(0, Coordinate(1, stop.mode)) << m_outputs;
    const std::vector<std::wstring> names = ListFiles(m_shared, L"*.wrkins");
    ASSERT_EQ(1u, names.size());
    const std::wstring wif = m_shared + L"\\" + names[0];
    const std::wstring base = names[0].substr(0, names[0].size() - 7);

    ::SetEnvironmentVariableW(L"TRV_E2E_STOP_BEFORE_ARCHIVE", stop.how);
    const int stopped = RunStation(L"stopped", L" --one");
    ::SetEnvironmentVariableW(L"TRV_E2E_STOP_BEFORE_ARCHIVE", nullptr);
    ASSERT_NE(0, stopped) << m_outputs;
    ASSERT_NE(std::string::npos, m_outputs.find(cancel ? "station: cancelled before the archive step"
                                                       : "station: the process ends before the archive step"))
        << m_outputs;
    EXPECT_EQ(before, LatestVersions()) << "nothing was checked in";
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions WHERE Replaced > 0")) << "nothing was replaced";
    KeepLogs(base, L"stopped");

    if (cancel) {
        EXPECT_EQ(2, ExitCode(wif)) << m_outputs;
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks")) << "the cancel undid the check-outs";
        // Nothing is saved as converted: what was converted is converted again.
        static const std::regex converted("\\n[0-9]+ [0-9]+ [0-9]+ [01]=[23]\\r");
        const std::string saved = gsReadFileBytes(wif);
        EXPECT_FALSE(std::regex_search(saved, converted)) << saved;
        ASSERT_EQ(0, RunStation(L"restart", L" --restart")) << m_outputs;
    } else {
        // The administrator's part after a station died: its CAD ended, its
        // stale lock removed, its check-outs undone.
        EndCadProcesses();
        const std::wstring lock = m_shared + L"\\~&" + names[0];
        ASSERT_TRUE(::DeleteFileW(lock.c_str())) << "the dead station's lock stays";
        m_db->mlExecute(L"DELETE FROM Locks", {});
        ASSERT_EQ(0, RunStation(L"restart", L" --one")) << m_outputs;
    }
    EXPECT_EQ(1, ExitCode(wif)) << m_outputs;
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks")) << "no check-out is left";

    // Every selected version in the target release, each made or replaced once.
    const KvdValue release{std::wstring(kRelease)};
    std::int64_t upgraded = 0;
    if (stop.mode == 0) {
        const auto after = LatestVersions();
        for (const auto& [id, latest] : before) {
            const std::int64_t made = Scalar(L"SELECT COUNT(*) FROM Versions WHERE DocumentID = ? AND Comment = ?",
                                             {KvdValue(id), KvdValue(std::wstring(kComment))});
            EXPECT_LE(made, 1) << "document " << id << " got a version twice";
            EXPECT_EQ(latest + made, after.at(id)) << "document " << id;
            upgraded += made;
        }
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions v JOIN Documents d ON d.DocumentID = v.DocumentID AND "
                            L"v.Version = d.LatestVersion WHERE v.LastSavedWith <> ?",
                            {release}))
            << "every latest version is in the target release" << m_outputs;
    } else {
        EXPECT_EQ(before, LatestVersions()) << "no version is created";
        const std::wstring which = stop.mode == 3 ? L"" : L" AND v.Version = d.LatestVersion";
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions v JOIN Documents d ON d.DocumentID = v.DocumentID "
                            L"WHERE (v.Replaced > 1 OR v.LastSavedWith <> ?)" + which,
                            {release}))
            << "every version to overwrite is in the target release, replaced at most once" << m_outputs;
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions v JOIN Documents d ON d.DocumentID = v.DocumentID "
                            L"WHERE v.Version <> d.LatestVersion AND v.Replaced <> 0 AND ? = 4",
                            {KvdValue(static_cast<std::int64_t>(stop.mode))}))
            << "older versions stay as they were";
        upgraded = Scalar(L"SELECT COUNT(*) FROM Versions WHERE Replaced = 1");
    }
    EXPECT_GT(upgraded, 0);

    // The summaries of both runs count what the vault holds: the stopped run
    // none, the restart the rest.
    const std::string stoppedLog = gsReadFileBytes(m_folder + L"\\stopped.log");
    const std::string restartLog = gsReadFileBytes(m_logs + L"\\" + base + L".log");
    EXPECT_EQ(0, Completed(stoppedLog)) << stoppedLog;
    EXPECT_EQ(upgraded, Completed(stoppedLog) + Completed(restartLog)) << restartLog;
    EXPECT_EQ(upgraded, CompletedRows(gsReadFileBytes(m_folder + L"\\stopped.csv")) +
                            CompletedRows(gsReadFileBytes(m_logs + L"\\" + base + L"_CSVLogData.txt")));
    EXPECT_NE(std::string::npos, restartLog.find("Finished upgrading files.")) << restartLog;
}

INSTANTIATE_TEST_SUITE_P(Stops, StopRestartTest,
                         ::testing::Values(Stop{0, L"cancel"}, Stop{3, L"cancel"}, Stop{4, L"cancel"},
                                           Stop{0, L"exit"}, Stop{3, L"exit"}, Stop{4, L"exit"}));

}  // namespace
}  // namespace e2e
