// The fixture of the end-to-end scenarios: a generated vault, a shared folder
// for the work instruction files, the CAD stand-in's control file and journal,
// and the coordinator and station processes (trv_station.exe beside the test).
#pragma once
#include <gtest/gtest.h>
#include "TestFiles.h"
#include <windows.h>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "CadControl.h"
#include "ChildProcess.h"
#include "KvdDatabase.h"
#include "KvdSettings.h"
#include "ProcessStacks.h"
#include "ProcessTracker.h"
#include "Station.h"
#include "UniqueHandle.h"

namespace e2e {


inline constexpr wchar_t kRelease[] = L"19000";  // what the CAD stand-in's 2026 release saves
inline constexpr wchar_t kComment[] = L"Upgraded by the scenario";
inline constexpr DWORD kProcessLimitMs = 240 * 1000;

inline std::wstring Lower(std::wstring s)
{
    std::transform(s.begin(), s.end(), s.begin(), ::towlower);
    return s;
}

inline std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& pattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::wstring(fd.cFileName).rfind(L"~&", 0) != 0)
                names.push_back(fd.cFileName);
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
    }
    return names;
}

// The hidden lock files of a folder's work instruction files.
inline std::vector<std::wstring> LockFiles(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((folder + L"\\~&*.wrkins").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            names.push_back(fd.cFileName);
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
    }
    return names;
}

// One station process: started with its output in a file of the folder.
class StationProcess {
public:
    // An environment block (gsStationEnvironment) makes it run as that station.
    StationProcess(const std::wstring& exe, const std::wstring& arguments, const std::wstring& output,
                   const std::wstring& environment = L"")
        : m_output(output), m_process(goStartWithOutput(exe, arguments, output, environment)),
          m_startError(m_process ? 0 : ::GetLastError())
    {
    }
    ~StationProcess()
    {
        if (m_process && ::WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT)
            ::TerminateProcess(m_process.Get(), 99);
    }
    // The exit code; -1 when it did not start or end in time (then its
    // threads' stacks are added to its output and it is ended).
    int Wait()
    {
        if (!m_process)
            return -1;
        if (::WaitForSingleObject(m_process.Get(), kProcessLimitMs) != WAIT_OBJECT_0) {
            SaveStacks();
            ::TerminateProcess(m_process.Get(), 99);
            return -1;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(m_process.Get(), &code);
        return static_cast<int>(code);
    }
    // The process id, 0 when it did not start.
    DWORD Id() const { return m_process ? ::GetProcessId(m_process.Get()) : 0; }
    std::string Output() const
    {
        if (!m_process)
            return "--- it did not start: error " + std::to_string(m_startError) + "\n";
        const std::wstring stacks = m_output + L".stacks.txt";
        if (::GetFileAttributesW(stacks.c_str()) == INVALID_FILE_ATTRIBUTES)
            return gsReadFileBytes(m_output);
        return gsReadFileBytes(m_output) + "--- it did not end; the threads' stacks are in " +
               std::string(stacks.begin(), stacks.end()) + "\n";
    }

private:
    // Its threads' stacks and those of the processes it started (what it
    // waits for may be its CAD application's or its check-in server's).
    void SaveStacks() { gvSaveProcessStacks(::GetProcessId(m_process.Get()), m_output + L".stacks.txt"); }

    std::wstring m_output;
    UniqueHandle m_process;
    DWORD m_startError;
};

class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH], module[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        ::GetModuleFileNameW(nullptr, module, MAX_PATH);
        m_exe = module;
        m_exe = m_exe.substr(0, m_exe.find_last_of(L'\\')) + L"\\trv_station.exe";
        static int counter = 0;
        // Process ids come round again under Wine, and a failed scenario keeps its
        // folder: the start time keeps the names of two runs apart.
        const std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter) + L"_" +
                                 std::to_wstring(::GetTickCount64() % 1000000);
        m_folder = std::wstring(temp) + L"trv-e2e-" + tag;
        // Computer names of at most 15 characters, apart across the test processes.
        m_stationPrefix = L"E" + std::to_wstring(::GetCurrentProcessId() % 100000) + L"-" + std::to_wstring(counter);
        m_vault = L"TrvE2E" + tag;
        for (const wchar_t* sub : {L"", L"\\shared", L"\\logs", L"\\out"})
            ::CreateDirectoryW((m_folder + sub).c_str(), nullptr);
        m_shared = m_folder + L"\\shared";
        m_logs = m_folder + L"\\logs";
        m_rememberKey = L"Software\\Traviso\\E2E\\" + tag;
        // The stations inherit these: short CAD waits, the CAD journal, their own remembered file.
        ::SetEnvironmentVariableW(L"TRV_E2E_SHORT_WAITS", L"1");
        ::SetEnvironmentVariableW(L"TRV_E2E_REMEMBER_KEY", m_rememberKey.c_str());
        m_control = m_folder + L"\\control.txt";
        m_journal = m_folder + L"\\journal.txt";
        gbWriteCadControl(m_control, {L"journal=" + m_journal});
        gvSetCadControlPath(m_control);
    }
    void TearDown() override
    {
        gvSetCadControlPath(L"");
        m_db.reset();
        gvDeleteVaultView(m_vault);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_rememberKey.c_str());
        const bool keep = ::testing::Test::HasFailure();
        for (const std::wstring& station : m_stations) {
            gvRemoveStationRegistry(station);
            if (!keep)
                gvRemoveTree(gsGetStationTempFolder(station));
        }
        if (!keep)
            gvRemoveTree(m_folder);
        else
            std::wcout << L"scenario files kept in " << m_folder << std::endl;
    }

    // The computer name of a station: 0 is the coordinator's computer, 1 and on the stations'.
    std::wstring StationName(int station) const
    {
        return m_stationPrefix + L"-" + (station == 0 ? std::wstring(L"C") : std::to_wstring(station));
    }
    // The local view folder of a station's computer.
    std::wstring LocalView(int station) const { return m_folder + L"\\view-" + StationName(station); }
    // A driver process on a station's own computer: its name, its registry,
    // its temporary folder and its own local view of the vault.
    std::unique_ptr<StationProcess> StartOn(int station, const std::wstring& name, const std::wstring& arguments)
    {
        const std::wstring computer = StationName(station);
        if (m_stations.insert(computer).second)
            gvRemoveStationRegistry(computer);  // a computer of an earlier run that ended early
        return std::make_unique<StationProcess>(m_exe, arguments + L" --view " + Q(LocalView(station)),
                                                m_folder + L"\\out\\" + name + L".txt", gsStationEnvironment(computer));
    }
    int RunOn(int station, const std::wstring& name, const std::wstring& arguments)
    {
        auto p = StartOn(station, name, arguments);
        const int code = p->Wait();
        m_outputs += "--- " + std::string(name.begin(), name.end()) + "\n" + p->Output();
        return code;
    }
    // One station's road (station 1 unless another is named) until no file is
    // left to take; its user has the CSV log switched on, as the coordinator's.
    int RunStation(const std::wstring& name, const std::wstring& extra = L"", int station = 1)
    {
        return RunOn(station, name, StationCommand(extra));
    }
    std::wstring StationCommand(const std::wstring& extra) const
    {
        return L"station " + m_vault + L" " + Q(m_shared) + L" --csv" + extra;
    }

    // Runs one driver command to its end; its output is added to m_outputs.
    int Run(const std::wstring& name, const std::wstring& arguments)
    {
        StationProcess p(m_exe, arguments, m_folder + L"\\out\\" + name + L".txt");
        int code = p.Wait();
        m_outputs += "--- " + std::string(name.begin(), name.end()) + "\n" + p.Output();
        return code;
    }
    static std::wstring Q(const std::wstring& s) { return L"\"" + s + L"\""; }

    void MakeVault(int documents, int seed)
    {
        ASSERT_EQ(0, Run(L"makevault", L"makevault " + m_vault + L" " + Q(m_folder + L"\\vault") + L" --documents " +
                                           std::to_wstring(documents) + L" --seed " + std::to_wstring(seed)))
            << m_outputs;
        std::optional<KvdViewSettings> view = goReadVaultView(m_vault);
        ASSERT_TRUE(view);
        m_view = *view;
        m_db = std::make_unique<KvdDatabase>(m_view.msDatabaseConnection);
    }
    int Coordinate(int files, int mode)
    {
        return RunOn(0, L"coordinator", L"coordinate " + m_vault + L" " + Q(m_shared) + L" " + std::to_wstring(files) + L" " +
                                       std::to_wstring(mode) + L" " + Q(m_logs) + L" --comment " + Q(kComment) +
                                       L" --csv");
    }
    // Stations 1 to count started at once, each on its own computer taking
    // files until none is left; their exit codes.
    std::vector<int> RunStations(int count, const std::wstring& extra = L"")
    {
        std::vector<std::unique_ptr<StationProcess>> stations;
        for (int i = 1; i <= count; ++i)
            stations.push_back(StartOn(i, L"station-" + std::to_wstring(i), StationCommand(extra)));
        std::vector<int> codes;
        for (auto& s : stations) {
            codes.push_back(s->Wait());
            m_outputs += "--- station\n" + s->Output();
        }
        return codes;
    }

    std::vector<std::wstring> LockFiles() const { return e2e::LockFiles(m_shared); }

    std::int64_t Scalar(const std::wstring& sql, const std::vector<KvdValue>& params = {})
    {
        return giKvdInt(m_db->mvScalar(sql, params));
    }
    // Document id -> its latest version.
    std::map<std::int64_t, std::int64_t> LatestVersions()
    {
        std::map<std::int64_t, std::int64_t> latest;
        for (const KvdRow& r : m_db->mvQuery(L"SELECT DocumentID, LatestVersion FROM Documents"))
            latest[giKvdInt(r[0])] = giKvdInt(r[1]);
        return latest;
    }
    // Every document of before (id -> latest version) has exactly one new
    // version, in the target release, with the comment.
    void ExpectOneNewVersionEach(const std::map<std::int64_t, std::int64_t>& before)
    {
        const auto after = LatestVersions();
        ASSERT_EQ(before.size(), after.size());
        for (const auto& [id, latest] : before) {
            EXPECT_EQ(latest + 1, after.at(id)) << "document " << id;
            EXPECT_EQ(1, Scalar(L"SELECT COUNT(*) FROM Versions WHERE DocumentID = ? AND Comment = ?",
                                {KvdValue(id), KvdValue(std::wstring(kComment))}))
                << "document " << id;
            EXPECT_EQ(kRelease, gsKvdText(m_db->mvScalar(L"SELECT LastSavedWith FROM Versions WHERE DocumentID = ? "
                                                         L"AND Version = ?",
                                                         {KvdValue(id), KvdValue(after.at(id))})))
                << "document " << id;
        }
    }
    // Document id -> (tag -> version).
    std::map<std::int64_t, std::map<std::wstring, std::int64_t>> RevisionTags()
    {
        std::map<std::int64_t, std::map<std::wstring, std::int64_t>> tags;
        for (const KvdRow& r : m_db->mvQuery(L"SELECT DocumentID, Tag, Version FROM RevisionTags"))
            tags[giKvdInt(r[0])][gsKvdText(r[1])] = giKvdInt(r[2]);
        return tags;
    }
    // Local path (lower case) of every document in every folder it is in, in
    // the local view of every computer that ran.
    std::map<std::wstring, std::int64_t> LocalPaths()
    {
        std::map<std::wstring, std::int64_t> paths;
        const auto rows = m_db->mvQuery(L"SELECT d.DocumentID, f.Path, d.Name FROM Documents d JOIN Folders f ON "
                                        L"f.FolderID = d.FolderID UNION SELECT d.DocumentID, f.Path, d.Name FROM "
                                        L"DocumentsInFolders x JOIN Documents d ON d.DocumentID = x.DocumentID "
                                        L"JOIN Folders f ON f.FolderID = x.FolderID");
        for (const std::wstring& station : m_stations)
            for (const KvdRow& r : rows)
                paths[Lower(m_folder + L"\\view-" + station + gsKvdText(r[1]) + gsKvdText(r[2]))] = giKvdInt(r[0]);
        return paths;
    }
    // Ends the CAD processes the CAD journal names (a dead station leaves its CAD running).
    void EndCadProcesses()
    {
        // By id and creation time: the id of a CAD that ended may be another program's process now.
        ProcessTracker cads;
        std::set<std::pair<DWORD, ULONGLONG>> seen;
        for (const CadJournalEntry& e : gvReadCadJournal(m_journal))
            if (seen.insert({e.miPid, e.mullCreated}).second)
                cads.mvTrack(e.miPid, e.mullCreated);
        cads.mvEndAll(99);
    }
    // The key below HKEY_CURRENT_USER that a station's computer sees as its own.
    std::wstring StationKey(int station, const std::wstring& subkey) const
    {
        return gsGetStationRegistryKey(StationName(station)) + L"\\" + subkey;
    }

    std::wstring m_exe, m_folder, m_vault, m_shared, m_logs, m_rememberKey, m_control, m_journal, m_stationPrefix;
    std::set<std::wstring> m_stations;  // the computers that ran
    std::string m_outputs;
    KvdViewSettings m_view;
    std::unique_ptr<KvdDatabase> m_db;
};

}  // namespace e2e
