/*
 * Gives station tests their shared steps: it starts Traviso under the environment of a named
 * computer and afterwards checks the result in the vault database, the work instruction files, the
 * logs and the CAD journal. MakeShare redirects m_shared, which the later file checks read, so it
 * has to run before files are written there. The two Expect methods belong after the stations'
 * runs, as they look for finished files and no remaining locks.
 */
#include "StationPrograms.h"
#include <algorithm>
#include "KvdStore.h"
#include "ProgramPath.h"

namespace e2e {

namespace {

// A CSV log as text: UTF-16LE after its mark, else 8-bit text.
std::wstring CsvText(const std::wstring& path)
{
    const std::string bytes = gsReadFileBytes(path);
    // The two mark bytes are skipped and the rest is taken as 16-bit units: 12 bytes give (12 - 2)
    // / 2 = 5 characters. Without the casts a signed char 0xFF would compare as -1.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    return std::wstring(bytes.begin(), bytes.end());
}

size_t Count(const std::wstring& text, const std::wstring& part)
{
    size_t n = 0;
    // The part must not be empty, since the search moves on by its length. Matches do not overlap:
    // "aa" is found once in "aaa".
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

}  // namespace

void StationProgramsTest::SetUp()
{
    ScenarioTest::SetUp();
    m_exe = gsUnixPathAsWindows(TRV_STATION_EXE);
    m_traviso = gsTravisoProgramPath();
}

void StationProgramsTest::TearDown()
{
    // A failed test keeps its share folder, so its files can still be examined.
    if (!m_shareFolder.empty() && !HasFailure())
        gvRemoveTree(m_shareFolder);
    ScenarioTest::TearDown();
}

std::wstring StationProgramsTest::MakeShare()
{
    wchar_t prefix[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    // The call gives 0 for an unset variable and the needed size when the buffer is too small;
    // neither leaves a usable path.
    if (n == 0 || n >= MAX_PATH) {
        ADD_FAILURE() << "no Wine prefix to share a folder in";
        return {};
    }
    std::wstring folder = L"Z:" + std::wstring(prefix);
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    for (const std::wstring& part : {std::wstring(L"dosdevices"), std::wstring(L"unc"), std::wstring(L"trv-e2e"), m_vault}) {
        folder += L"\\" + part;
        ::CreateDirectoryW(folder.c_str(), nullptr);
    }
    m_shareFolder = m_shared = folder;
    return L"\\\\trv-e2e\\" + m_vault;
}

void StationProgramsTest::SetUpComputer(int station)
{
    // A failed ASSERT leaves only this function, so callers check HasFatalFailure before going on.
    ASSERT_EQ(0, RunOn(station, L"computer-" + std::to_wstring(station), L"view " + m_vault + L" --csv")) << m_outputs;
}

std::unique_ptr<StationProcess> StationProgramsTest::StartTraviso(int station, const std::wstring& name,
                                                                  const std::wstring& arguments)
{
    const std::wstring computer = StationName(station);
    m_stations.insert(computer);
    return std::make_unique<StationProcess>(m_traviso, arguments, m_folder + L"\\out\\" + name + L".txt",
                                            gsStationEnvironment(computer));
}

void StationProgramsTest::ExpectEveryDocumentUpgradedOnce(const Versions& before,
                                                          const std::set<std::wstring>& computers)
{
    ExpectOneNewVersionEach(before);
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks")) << "no check-out is left";
    // A set, because one computer checks in many documents; the comparison fails for a missing
    // computer as well as for an unexpected one.
    std::set<std::wstring> seen;
    for (const KvdJournalEntry& e : gvKvdReadJournal(*m_db, L"CheckIn"))
        seen.insert(e.msComputer);
    EXPECT_EQ(computers, seen) << "the computers that checked in";
}

void StationProgramsTest::ExpectFinishedWithLogs(const std::vector<std::wstring>& files)
{
    std::wstring csv;
    for (const std::wstring& name : files) {
        const std::wstring path = m_shared + L"\\" + name;
        const std::string file(name.begin(), name.end());
        // The default -1 tells a missing file or entry apart from a stored exit code.
        EXPECT_EQ(1, static_cast<int>(::GetPrivateProfileIntW(L"Progress", L"Exit code", -1, path.c_str()))) << file;
        // Cuts the seven characters of ".wrkins", so "a.wrkins" leads to "a.log" and
        // "a_CSVLogData.txt". Names passed in must have that ending.
        const std::wstring base = name.substr(0, name.size() - 7);
        const std::string log = gsReadFileBytes(m_logs + L"\\" + base + L".log");
        EXPECT_NE(std::string::npos, log.find("Finished upgrading files.")) << file;
        EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
        const std::wstring csvPath = m_logs + L"\\" + base + L"_CSVLogData.txt";
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(csvPath.c_str())) << "the CSV log of " << file;
        csv += CsvText(csvPath);
    }
    EXPECT_TRUE(LockFiles().empty()) << "no work instruction file stays locked";
    // Each document's result row names it.
    for (const KvdRow& r : m_db->mvQuery(L"SELECT Name FROM Documents")) {
        const std::wstring name = gsKvdText(r[0]);
        EXPECT_GE(Count(csv, name), 1u) << "the CSV logs name " << std::string(name.begin(), name.end());
    }
    EXPECT_LE(Scalar(L"SELECT COUNT(*) FROM Documents"), Scalar(L"SELECT COUNT(*) FROM TRVTLogRows"));
}

std::vector<std::wstring> StationProgramsTest::SharedFiles() const
{
    std::vector<std::wstring> names = ListFiles(m_shared, L"*.wrkins");
    std::sort(names.begin(), names.end());
    return names;
}

size_t StationProgramsTest::SavesSoFar() const
{
    size_t n = 0;
    // The size test comes before the index, and each matching entry adds 1 through its bool value.
    for (const CadJournalEntry& e : gvReadCadJournal(m_journal))
        n += e.msCall == L"saved" && e.mvArgs.size() >= 2 && e.mvArgs[1] == L"1";
    return n;
}

}  // namespace e2e
