#include "Scenario.h"

namespace e2e {
namespace {

// Bad input: a damaged work instruction file, or one locked with a forged
// computer name. The station reports it and the vault is left as it was.
struct BadInput {
    const char* name;
    std::string (*damage)(const std::string& text);  // null: the file stays as written
    const wchar_t* lockOwner;                        // a forged lock naming this; null: no lock
    bool restart;                                    // the station restarts the file as remembered
    const char* said;                                // what the station's output must hold
    int code;
};

const char kEol[] = "\r\r\n";

// Cut in the middle of a line of [Progress]: no users, no files.
std::string Truncate(const std::string& text) { return text.substr(0, text.find("[Progress]") + 20); }
// The first file line with a sixth number, as a hand edit might leave it.
std::string EditFileLine(const std::string& text)
{
    std::string s = text;
    const size_t line = s.find(kEol, s.find("[Files]")) + 3;
    s.insert(s.find('=', line), " 7");
    return s;
}
// A section the format does not know inside the first list of files.
std::string ForeignSection(const std::string& text)
{
    std::string s = text;
    s.insert(s.find(kEol, s.find("[Files]")) + 3, std::string("[Comments]") + kEol + "checked=yes" + kEol);
    return s;
}

std::string Utf16WithZero(const std::wstring& name)
{
    std::string bytes;
    for (wchar_t c : name + L'\0') {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

const wchar_t kPathLikeOwner[] = L"..\\..\\EVIL-PC";
const wchar_t kPipeLikeOwner[] = L"\\\\EVIL\\pipe\\TravisoProgress";
const std::wstring kLongOwner(5000, L'A');
const char kNoFile[] = "box: Couldn't find any available work instruction files from the specified location.";

class BadInputTest : public ScenarioTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, StationReportsItAndTheVaultIsUnchanged)
{
    MakeVault(20, 31);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(0, Coordinate(1, 0)) << m_outputs;
    const std::vector<std::wstring> files = ListFiles(m_shared, L"*.wrkins");
    ASSERT_EQ(1u, files.size());
    const std::wstring path = m_shared + L"\\" + files[0];
    const std::wstring lock = m_shared + L"\\~&" + files[0];
    const BadInput& input = GetParam();
    if (input.damage) {
        const std::string text = input.damage(gsReadFileBytes(path));
        std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << text;
    }
    std::string lockBytes;
    if (input.lockOwner) {
        lockBytes = Utf16WithZero(input.lockOwner);
        std::ofstream(lock.c_str(), std::ios::binary) << lockBytes;
        ::SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    // The station's computer starts with a copy of this user's settings.
    if (input.restart)
        ::RegSetKeyValueW(HKEY_CURRENT_USER, m_rememberKey.c_str(), L"Work Instruction File", REG_SZ, path.c_str(),
                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    const std::string written = gsReadFileBytes(path);
    const std::int64_t versions = Scalar(L"SELECT COUNT(*) FROM Versions");

    const int code = RunStation(L"station", input.restart ? L" --restart" : L"");
    EXPECT_EQ(input.code, code) << m_outputs;
    EXPECT_NE(std::string::npos, m_outputs.find(input.said)) << m_outputs;
    EXPECT_EQ(std::string::npos, m_outputs.find("station: main log")) << "no run: " << m_outputs;
    EXPECT_EQ(written, gsReadFileBytes(path)) << "the work instruction file is left as it was";
    if (input.lockOwner)
        EXPECT_EQ(lockBytes, gsReadFileBytes(lock)) << "another computer's lock stays";
    else
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(lock.c_str())) << "the station released its lock";

    EXPECT_EQ(versions, Scalar(L"SELECT COUNT(*) FROM Versions")) << m_outputs;
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions WHERE Comment = ?", {KvdValue(std::wstring(kComment))}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(
        BadInput{"Truncated", &Truncate, nullptr, false,
                 "' is corrupted. Couldn't find the list of users to notify.", 1},
        BadInput{"HandEditedLine", &EditFileLine, nullptr, false, " is not a file line: '", 1},
        BadInput{"ForeignSection", &ForeignSection, nullptr, false,
                 ": section '[Comments]' inside a list of files.", 1},
        BadInput{"PathLikeLockOwner", nullptr, kPathLikeOwner, false, kNoFile, 0},
        BadInput{"OverLongLockOwner", nullptr, kLongOwner.c_str(), false, kNoFile, 0},
        BadInput{"ForgedLockOnRestart", nullptr, kPipeLikeOwner, true,
                 "box: Work instruction file is locked by other user.", 1}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// The coordinator's search by a CSV list of identifier pairs (document,
// folder): junk, unknown and repeated pairs select nothing of their own.
class IdListTest : public ScenarioTest {
protected:
    int CoordinateWithIds(const std::wstring& list)
    {
        return RunOn(0, L"coordinator", L"coordinate " + m_vault + L" " + Q(m_shared) + L" 1 0 " + Q(m_logs) +
                                       L" --comment " + Q(kComment) + L" --ids " + Q(list));
    }
    std::wstring WriteList(const std::string& utf8)
    {
        const std::wstring list = m_folder + L"\\ids.csv";
        std::ofstream(list.c_str(), std::ios::binary | std::ios::trunc) << "\xEF\xBB\xBF" << utf8;
        return list;
    }
    // The document ids of the file lines of the work instruction files.
    std::set<std::int64_t> DocumentsInFiles()
    {
        std::set<std::int64_t> ids;
        for (const std::wstring& name : ListFiles(m_shared, L"*.wrkins")) {
            std::istringstream in(gsReadFileBytes(m_shared + L"\\" + name));
            bool inFiles = false;
            for (std::string line; std::getline(in, line);) {
                line.erase(line.find_last_not_of("\r") + 1);
                if (!line.empty() && line[0] == '[')
                    inFiles = line == "[Files]";
                else if (inFiles && !line.empty())
                    ids.insert(std::stoll(line));
            }
        }
        return ids;
    }
};

TEST_F(IdListTest, JunkIsSkippedAndOnlyListedDocumentsAreSelected)
{
    MakeVault(20, 32);
    if (HasFatalFailure())
        return;
    // Three parts that reference nothing, so the analysis adds no other document.
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    for (const KvdRow& r : m_db->mvQuery(L"SELECT DocumentID, FolderID FROM Documents d WHERE NOT EXISTS (SELECT 1 "
                                         L"FROM XRefs x WHERE x.DocumentID = d.DocumentID) ORDER BY DocumentID LIMIT 3"))
        parts.emplace_back(giKvdInt(r[0]), giKvdInt(r[1]));
    ASSERT_EQ(3u, parts.size());
    auto pair = [&](int i) { return std::to_string(parts[i].first) + ";" + std::to_string(parts[i].second); };
    // A header, blank lines, a duplicate, a line of text, an unknown
    // document, a known one in a folder it is not in, and a last line
    // without a line break.
    const std::string list = "FileID;FolderID\r\n\r\n" + pair(0) + "\r\n\r\n" + pair(0) + "\r\nabc;def\r\n999999;1\r\n" +
                             std::to_string(parts[1].first) + ";999999\r\n" + pair(1) + ";x\r\n" + pair(2);
    const std::int64_t versions = Scalar(L"SELECT COUNT(*) FROM Versions");
    ASSERT_EQ(0, CoordinateWithIds(WriteList(list))) << m_outputs;
    EXPECT_NE(std::string::npos, m_outputs.find("coordinator: 3 documents found")) << m_outputs;
    EXPECT_EQ((std::set<std::int64_t>{parts[0].first, parts[1].first, parts[2].first}), DocumentsInFiles()) << m_outputs;
    EXPECT_EQ(versions, Scalar(L"SELECT COUNT(*) FROM Versions"));
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
}

TEST_F(IdListTest, ListsThatSelectNothingStopTheCoordinator)
{
    MakeVault(10, 33);
    if (HasFatalFailure())
        return;
    const struct {
        const char* name;
        const char* list;  // null: no file
        const char* said;
    } cases[] = {
        {"junk only", "FileID;FolderID\r\nnone;here\r\n\r\n999999;1\r\n", "box: Couldn't find any files with current search"},
        {"empty", "", "box: Couldn't find any files with current search"},
        {"missing", nullptr, "box: Could not read file data from '"},
    };
    const std::int64_t versions = Scalar(L"SELECT COUNT(*) FROM Versions");
    for (const auto& c : cases) {
        m_outputs.clear();
        const std::wstring list = c.list ? WriteList(c.list) : m_folder + L"\\missing.csv";
        EXPECT_EQ(1, CoordinateWithIds(list)) << c.name << m_outputs;
        EXPECT_NE(std::string::npos, m_outputs.find(c.said)) << c.name << m_outputs;
        EXPECT_TRUE(ListFiles(m_shared, L"*.wrkins").empty()) << c.name;
    }
    EXPECT_NE(std::string::npos, m_outputs.find("box: mbGetDataFromCSV() failed with error code 0x8000FFFF.")) << m_outputs;
    EXPECT_EQ(versions, Scalar(L"SELECT COUNT(*) FROM Versions"));
}

}  // namespace
}  // namespace e2e
