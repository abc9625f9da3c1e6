// What one station writes, every other station reads the same; a damaged or
// hand-made file is refused with the corrupted-file message.
#include "WifFakes.h"
#include <cstring>
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"

namespace {

const wchar_t kName[] = L"Upgrade 6512A3F0 Batch 1.wrkins";

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

}  // namespace

// A text that the narrow code page cannot hold is refused before any file of
// the set is written, naming its field; texts at the code page's edge pass.
TEST_F(WifFileTest, TextsOutsideTheCodePageAreRefused)
{
    ASSERT_EQ(::GetACP(), 1252u) << "the cases below are chosen for the Western code page";
    const std::wstring outside[] = {L"\u4E2D", L"\u0100", L"\u2260", L"\u0394", L"\U0001F600"};
    const struct {
        const wchar_t* field;
        std::function<void(const std::wstring&)> set;
    } fields[] = {
        {L"Comment", [&](const std::wstring& t) { m_mgr->m_checkInComment = L"Upgrade " + t; }},
        {L"Location of log files", [&](const std::wstring& t) { m_mgr->mvSetLogFolder(L"C:\\Logs\\" + t); }},
        {L"Log file Prefix", [&](const std::wstring& t) { m_wizard.m_logPrefix = L"P" + t; }},
        {L"Log file Suffix", [&](const std::wstring& t) { m_wizard.m_logSuffix = t + L"S"; }},
        {L"Path to CSV file", [&](const std::wstring& t) { m_wizard.m_searchCriteria.csvPath = L"C:\\" + t + L".csv"; }},
        {L"Vault name", [&](const std::wstring& t) { m_vault->m_name = L"Vault " + t; }},
    };
    for (const auto& f : fields) {
        for (const std::wstring& text : outside) {
            m_mgr = std::make_unique<FakeUpgradeMgr>();
            m_vault->m_name = L"Engineering Vault";
            const auto batches = MakeGoldenRun();
            f.set(text);
            m_mgr->m_lots = {batches, batches};
            m_mgr->mvSetWorkInstructionSettings(m_dir.Path(), 2, false);
            m_messages.Clear();
            EXPECT_FALSE(m_mgr->mbCreateWorkInstructionFiles()) << f.field;
            EXPECT_TRUE(m_dir.Names().empty()) << f.field << ": no file of the set is written";
            ASSERT_EQ(m_messages.Texts().size(), 1u) << f.field;
            EXPECT_EQ(m_messages.Texts()[0].rfind(std::wstring(L"The text of '") + f.field + L"' holds characters", 0), 0u)
                << m_messages.Texts()[0];
            EXPECT_NE(m_messages.Texts()[0].find(text), std::wstring::npos) << "the text is shown";
        }
    }
    // The edge of the code page: every character it holds is written as it is.
    m_mgr = std::make_unique<FakeUpgradeMgr>();
    m_vault->m_name = L"Engineering Vault";
    m_messages.Clear();
    MakeGoldenRun();
    const std::wstring edge = L"\u20AC \u00FF \u0178 \u00A0x \u2030 \u0152 \u00C6 \u02DC \u0081";
    m_mgr->m_checkInComment = edge;
    m_wizard.m_logSuffix = L"\u00E9\u00FF";
    const std::wstring path = m_dir.File(kName);
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    EXPECT_TRUE(m_messages.Texts().empty());
    EXPECT_NE(gsReadFileBytes(path).find("\r\r\nComment=\x80 \xFF \x9F \xA0x \x89 \x8C \xC6 \x98 \x81\r\r\n"), std::string::npos);
    ASSERT_EQ(LoadFresh(path), 1);
    EXPECT_EQ(m_loaded->m_checkInComment, edge);
    EXPECT_EQ(m_loadedWizard->m_logSuffix, L"\u00E9\u00FF");
}

// A value that begins and ends with a quote reads back unchanged; values that
// round-tripped before keep their bytes.
TEST_F(WifFileTest, QuotedTextsRoundTrip)
{
    const struct {
        const wchar_t* comment;
        const char* written;
    } cases[] = {
        {L"\"Release 2027\"", "\"\"Release 2027\"\""},
        {L"'Release 2027'", "\"'Release 2027'\""},
        {L"\"\"", "\"\"\"\""},
        {L"\"a\" and \"b\"", "\"\"a\" and \"b\"\""},
        {L"\"open", "\"open"},
        {L"close\"", "close\""},
        {L"\"", "\""},
        {L"'mixed\"", "'mixed\""},
        {L"Release \"2027\" final", "Release \"2027\" final"},
    };
    const std::wstring path = m_dir.File(kName);
    for (const auto& c : cases) {
        m_mgr = std::make_unique<FakeUpgradeMgr>();
        MakeGoldenRun();
        m_mgr->m_checkInComment = c.comment;
        m_wizard.m_searchCriteria.csvPath = std::wstring(L"\"") + L"C:\\Lists\\ids.csv\"";
        ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
        EXPECT_NE(gsReadFileBytes(path).find(std::string("\r\r\nComment=") + c.written + "\r\r\n"), std::string::npos)
            << c.written;
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(LoadFresh(path), 1) << c.written;
            EXPECT_EQ(m_loaded->m_checkInComment, c.comment) << round;
            EXPECT_EQ(m_loadedWizard->m_searchCriteria.csvPath, L"\"C:\\Lists\\ids.csv\"") << round;
            EXPECT_EQ(WorkInstructionFile::msGetComment(path), c.comment) << round;
            WorkInstructionFile::mvSetExitCode(path, 3);  // the profile functions' rewrite keeps the quotes
        }
    }
}

// Every number of the file is read strictly, and the mode must be one the
// program offers; a damaged one fails the load naming its line.
TEST_F(WifFileTest, DamagedNumbersFailTheLoad)
{
    const struct {
        const char* from;
        std::string to;
        const wchar_t* reason;
    } cases[] = {
        {"4711 52 3 1=2\n", "47x1 52 3 1=2\n", L"Line 51 is not a file line: '47x1 52 3 1=2'."},
        {"4711 52 3 1=2\n", "4711 52 3 1=2x\n", L"Line 51 is not a file line: '4711 52 3 1=2x'."},
        {"4712 52 1 0=1\n", "4712 52 1 7=1\n", L"Line 52 is not a file line: '4712 52 1 7=1'."},
        {"4713 60 2 0=0\n", "4713 60 2 0=8\n", L"Line 57 is not a file line: '4713 60 2 0=8'."},
        {"4713 60 2 0=0\n", "4713 60 99999 0=0\n", L"Line 57 is not a file line: '4713 60 99999 0=0'."},
        {"Version=2025\n", "Version=2O25\n", L"Line 3: 'Version=2O25' is not a valid value."},
        {"Revision tag=4\n", "Revision tag=5\n", L"Line 11: 'Revision tag=5' is not a valid value."},
        {"Revision tag=4\n", "Revision tag=-1\n", L"Line 11: 'Revision tag=-1' is not a valid value."},
        {"Revision tag=4\n", "Revision tag=4.0\n", L"Line 11: 'Revision tag=4.0' is not a valid value."},
        {"Automatic update of BOM=1\n", "Automatic update of BOM=one\n",
         L"Line 12: 'Automatic update of BOM=one' is not a valid value."},
        {"CSV file used=1\n", "CSV file used=1;\n", L"Line 9: 'CSV file used=1;' is not a valid value."},
        {"ParticipantPC=3\n", "ParticipantPC=3000000000\n", L"Line 21: 'ParticipantPC=3000000000' is not a valid value."},
        {"Batch Number=2\n", "Batch Number=2b\n", L"Line 37: 'Batch Number=2b' is not a valid value."},
        {"Exit code=0\n", "Exit code=9\n", L"Line 42: 'Exit code=9' is not a valid value."},
        {"5\n12\n", "5\n1 2\n", L"Line 46 is not a user id: '1 2'."},
        {"5\n12\n", "5x\n12\n", L"Line 45 is not a user id: '5x'."},
        {"Comment=Upgrade to 2025\n", "Comment=Upgrade to\r\r2025\n",
         L"Line 5: the text of 'Comment' is cut by a line break."},
        {"Log file Suffix=S\n", "Log file Suffix=S\r\rLog file=x\n",
         L"Line 8: the text of 'Log file Suffix' is cut by a line break."},
        {"Comment=Upgrade to 2025\n", std::string("Comment=Upgrade\0 to 2025\n", 25), L"Line 5 holds a zero byte."},
    };
    const std::string golden = GoldenText();
    for (const auto& c : cases) {
        m_messages.Clear();
        const std::wstring path = WriteVariant(ReplaceOnce(golden, c.from, c.to));
        EXPECT_EQ(LoadFresh(path), 0) << c.to;
        ASSERT_EQ(m_messages.Texts().size(), 1u) << c.to;
        EXPECT_EQ(m_messages.Texts()[0], L"Work instruction file '" + path + L"' is corrupted. " + c.reason);
        EXPECT_TRUE(m_loaded->m_lots.empty()) << c.to;
        EXPECT_FALSE(m_loaded->m_lotsLoaded) << c.to;
    }
    // Every mode the program offers loads.
    for (int mode = 0; mode <= 4; ++mode) {
        const std::string text = ReplaceOnce(golden, "Revision tag=4\n", "Revision tag=" + std::to_string(mode) + "\n");
        ASSERT_EQ(LoadFresh(WriteVariant(text)), 1) << mode;
        EXPECT_EQ(static_cast<int>(m_loaded->m_upgradeMode), mode);
    }
}

// Lines the writer cannot make: counts that disagree with the file's own,
// a version listed as converted and as not converted.
TEST_F(WifFileTest, LinesTheWriterCannotMakeFailTheLoad)
{
    const std::string golden = GoldenText();
    const struct {
        std::string text;
        const wchar_t* reason;
    } cases[] = {
        {ReplaceOnce(golden, "4712 52 1 0=1\n", "4712 52 1 0=1\n4712 52 1 0=1\n"), L"The file holds 4 of its 3 file lines."},
        {ReplaceOnce(golden, "4712 52 1 0=1\n", ""), L"The file holds 2 of its 3 file lines."},
        {ReplaceOnce(ReplaceOnce(golden, "4713 60 2 0=0\n", "4713 60 2 0=0\n4711 52 3 0=0\n"), "File Number=3\n",
                     "File Number=4\n"),
         L"Line 58 lists document 4711 version 3 as not converted, an earlier line as converted."},
    };
    for (const auto& c : cases) {
        m_messages.Clear();
        const std::wstring path = WriteVariant(c.text);
        EXPECT_EQ(LoadFresh(path), 0) << Wide(c.text);
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        EXPECT_EQ(m_messages.Texts()[0], L"Work instruction file '" + path + L"' is corrupted. " + c.reason);
        EXPECT_TRUE(m_loaded->m_lots.empty());
    }
}

// A small hand-made file cannot ask for gigabytes: the versions its lines ask
// for are bounded by what a lot of that many lines can have, and a file
// larger than any work instruction file is not read.
TEST_F(WifFileTest, HandMadeFilesCannotExhaustMemory)
{
    std::string lines;
    const int kLines = 200;  // 200 x 32767 versions: some 400 MB of records
    for (int i = 1; i <= kLines; ++i)
        lines += std::to_string(10000 + i) + " 1 32767 0=0\n";
    std::string text = ReplaceOnce(GoldenText(), "4711 52 3 1=2\n4712 52 1 0=1\n", lines);
    text = ReplaceOnce(text, "File Number=3\n", "File Number=" + std::to_string(kLines + 1) + "\n");
    m_messages.Clear();
    const std::wstring path = WriteVariant(text);
    EXPECT_EQ(LoadFresh(path), 0);
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_NE(m_messages.Texts()[0].find(L"is corrupted. Line "), std::wstring::npos) << m_messages.Texts()[0];
    EXPECT_NE(m_messages.Texts()[0].find(L"asks for more versions of its documents than a lot of 201 file lines can have."),
              std::wstring::npos)
        << m_messages.Texts()[0];
    EXPECT_TRUE(m_loaded->m_lots.empty());

    // A few documents with long histories are what a lot may honestly hold.
    text = ReplaceOnce(GoldenText(), "4711 52 3 1=2\n", "4711 52 32767 1=2\n4714 52 30000 0=0\n");
    text = ReplaceOnce(text, "File Number=3\n", "File Number=4\n");
    m_messages.Clear();
    ASSERT_EQ(LoadFresh(WriteVariant(text)), 1) << (m_messages.Texts().empty() ? L"" : m_messages.Texts()[0]);
    EXPECT_EQ(m_loaded->m_searchResults[0]->versions.size(), 32767u);

    // A file larger than any the coordinator writes is refused unread.
    const std::wstring big = m_dir.File(L"big.wrkins");
    {
        HANDLE file = ::CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const std::string head = ToFileBytes(GoldenText());
        DWORD written = 0;
        ::WriteFile(file, head.data(), static_cast<DWORD>(head.size()), &written, nullptr);
        LARGE_INTEGER size;
        size.QuadPart = (256ll << 20) + 1;
        ::SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
        ::SetEndOfFile(file);
        ::CloseHandle(file);
    }
    m_messages.Clear();
    EXPECT_EQ(LoadFresh(big), 0);
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(m_messages.Texts()[0],
              L"Work instruction file '" + big + L"' is corrupted. The file is larger than any work instruction file.");
}

// A lock whose owner could not be written is not taken; a lock file left
// empty by such a failure can be removed by the station that made it.
TEST_F(WifFileTest, FailedLockWriteIsNotALock)
{
    const std::wstring path = m_dir.File(kName);
    WriteBytes(path, ToFileBytes(GoldenText()));
    const std::wstring lockPath = WorkInstructionFile::msGetLockFilePath(path);

    // The write fails; the lock file is removed again.
    gvSetWifLockWriter([](HANDLE, const void*, DWORD, DWORD* written) {
        *written = 0;
        ::SetLastError(ERROR_DISK_FULL);
        return false;
    });
    EXPECT_FALSE(WorkInstructionFile::mbLock(path));
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(m_messages.Texts()[0].rfind(L"Couldn't lock work instruction file '" + path + L"'.\nCause: ", 0), 0u);
    EXPECT_TRUE(m_messages.Types()[0] & MB_ICONERROR);
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));

    // A short write is a failed write too.
    gvSetWifLockWriter([](HANDLE file, const void* data, DWORD size, DWORD* written) {
        return ::WriteFile(file, data, size / 2, written, nullptr) != FALSE;
    });
    EXPECT_FALSE(WorkInstructionFile::mbLock(path));
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));

    // The write fails and the file cannot be removed at once (another process
    // holds it open): this station may still remove the empty lock file.
    HANDLE holder = INVALID_HANDLE_VALUE;
    gvSetWifLockWriter([&](HANDLE, const void*, DWORD, DWORD* written) {
        *written = 0;
        holder = ::CreateFileW(lockPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ::SetLastError(ERROR_NETNAME_DELETED);
        return false;
    });
    EXPECT_FALSE(WorkInstructionFile::mbLock(path));
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ::CloseHandle(holder);
    gvSetWifLockWriter(nullptr);
    EXPECT_TRUE(WorkInstructionFile::mbIsLocked(path)) << "the empty lock file stayed";
    EXPECT_EQ(WorkInstructionFile::msGetLockOwner(path), L"");
    EXPECT_TRUE(WorkInstructionFile::mbUnlock(path));
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
    m_messages.Clear();
    ASSERT_TRUE(WorkInstructionFile::mbLock(path));
    EXPECT_TRUE(m_messages.Texts().empty());
    EXPECT_EQ(WorkInstructionFile::msGetLockOwner(path), WorkInstructionFile::msGetComputerName() + L'\0');
    EXPECT_TRUE(WorkInstructionFile::mbUnlock(path));

    // An empty lock file this station did not make stays another's.
    WriteBytes(lockPath, "");
    EXPECT_FALSE(WorkInstructionFile::mbUnlock(path));
    EXPECT_TRUE(WorkInstructionFile::mbIsLocked(path));
    ::DeleteFileW(lockPath.c_str());
}
