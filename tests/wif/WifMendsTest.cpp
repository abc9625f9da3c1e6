// A save never destroys the previous file; texts cannot break the file; a
// loaded file from a shared folder is checked before it is used.
#include "WifFakes.h"
#include <algorithm>
#include <cstring>
#include "wif/LogNamePart.h"
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"
#include <thread>

namespace {
const wchar_t kName[] = L"Upgrade 6512A3F0 Batch 1.wrkins";
}

// Provokes two failures at different points of the save, one in a list of files and one in the
// users block, and compares the bytes after both. The first good save supplies the content that
// has to survive.
TEST_F(WifFileTest, FailedSaveKeepsThePreviousFile)
{
    const std::wstring path = m_dir.File(kName);
    auto batches = MakeGoldenRun();
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave(batches));
    const std::string before = gsReadFileBytes(path);

    // A batch entry without a record: the block fails without a message.
    upgrade::FileVersion fv;
    fv.version = 1;
    // Document 999 was never added with AddFile, so the manager's map has no record for it.
    batches[1].emplace_back(999, fv);
    EXPECT_FALSE(WorkInstructionFile(m_mgr.get(), path).mbSave(batches));
    EXPECT_TRUE(m_messages.Texts().empty());
    EXPECT_EQ(gsReadFileBytes(path), before);

    // A user id the vault cannot give: the Users block fails with its cause.
    batches[1].pop_back();
    // Makes FakeWifVault::mhGetUserId fail. The entry for 999 is gone again, so the users are the
    // one cause left.
    m_vault->m_userError = E_ACCESSDENIED;
    EXPECT_FALSE(WorkInstructionFile(m_mgr.get(), path).mbSave(batches));
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(m_messages.Texts()[0].rfind(L"Failed to create work instruction file '" + path + L"'.\nCause: ", 0), 0u);
    EXPECT_EQ(gsReadFileBytes(path), before);

    // Nothing else is left behind in the folder.
    EXPECT_EQ(m_dir.Names(), std::vector<std::wstring>{kName});
}

TEST_F(WifFileTest, SaveIntoAMissingFolderIsReported)
{
    MakeGoldenRun();
    // The subfolder is never created, so no file can be created in it. The expected message has an
    // empty line after the path, where a failed user id gives a 'Cause: ' line.
    const std::wstring path = m_dir.File(L"missing\\") + kName;
    EXPECT_FALSE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(m_messages.Texts()[0].rfind(L"Failed to create work instruction file '" + path + L"'.\n\n", 0), 0u);
    EXPECT_TRUE(m_messages.Types()[0] & MB_ICONERROR);
}

// On Windows a reader that does not share delete access blocks the replacement of the file. The
// test covers both ends of the retry: a reader that leaves in time and one that stays.
TEST_F(WifFileTest, SaveWaitsForAReaderOfTheOldFile)
{
    gvSetWifMoveRetryDelay(50);
    const std::wstring path = m_dir.File(kName);
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave(MakeGoldenRun()));
    const std::string before = gsReadFileBytes(path);
    auto openReader = [&] {
        return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    };

    // The monitor reads single keys while a station saves: a short read is waited for.
    HANDLE reader = openReader();
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Closes the handle from another thread, because mbSave blocks this one while it waits.
    std::thread release([reader] {
        ::Sleep(20);
        ::CloseHandle(reader);
    });
    // The batch number marks the new content: MakeGoldenRun sets 1, so reading 2 back proves that
    // the file was replaced.
    m_mgr->m_currentBatch = 2;
    EXPECT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    release.join();
    EXPECT_EQ(WorkInstructionFile::miGetLastBatch(path), 2);
    EXPECT_TRUE(m_messages.Texts().empty());

    // A file held open for good: the save fails, the old file stays.
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave(MakeGoldenRun()));
    // The save above used the golden settings again, which put m_currentBatch back to 1, so the
    // file once more holds the bytes kept in before.
    reader = openReader();
    m_mgr->m_currentBatch = 3;
    EXPECT_FALSE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    ::CloseHandle(reader);
    EXPECT_EQ(gsReadFileBytes(path), before);
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(m_messages.Texts()[0].rfind(L"Failed to create work instruction file '" + path + L"'.\n\n", 0), 0u);
    gvSetWifMoveRetryDelay(200);
}

TEST_F(WifFileTest, CommentWithLineBreaksStaysOnOneLine)
{
    MakeGoldenRun();
    // With its line breaks in the file, this text would read as a section and two further keys. A
    // CR LF pair is expected to become one space, not two, as in '2025 [Progress]'.
    m_mgr->m_checkInComment = L"Upgrade to 2025\r\n[Progress]\r\nExit code=1\nRevision tag=0";
    const std::wstring path = m_dir.File(kName);
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    const std::string saved = gsReadFileBytes(path);
    EXPECT_NE(saved.find("\r\r\nComment=Upgrade to 2025 [Progress] Exit code=1 Revision tag=0\r\r\n"), std::string::npos);
    // The coordinator works on with the comment every station reads.
    EXPECT_EQ(m_mgr->m_checkInComment, L"Upgrade to 2025 [Progress] Exit code=1 Revision tag=0");
    ASSERT_EQ(LoadFresh(path), 1);
    EXPECT_EQ(m_loaded->m_checkInComment, m_mgr->m_checkInComment);
    // The mode is still the golden 4 and the exit code below still 0, so neither 'Revision tag=0'
    // nor 'Exit code=1' from the comment was taken as a key.
    EXPECT_EQ(m_loaded->m_upgradeMode, UpgradeMode::OverwriteVersion);
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 0);
}

TEST_F(WifFileTest, LongTextsAreReadWhole)
{
    MakeGoldenRun();
    std::wstring comment;
    // The last part ends in a space, which the trimming removes; that is why the expectations
    // below drop one character.
    for (int i = 0; comment.size() < 1500; ++i)
        comment += L"part " + std::to_wstring(i) + L" of a long check-in comment; ";
    std::wstring folder = L"\\\\fileserver\\logs";
    // Grows by parts such as '\level17' and '\level25', the number being the length so far, until
    // 600 characters are reached. It remains an absolute network path, which the load requires.
    while (folder.size() < 600)
        folder += L"\\level" + std::to_wstring(folder.size());
    m_mgr->m_checkInComment = comment;
    m_mgr->mvSetLogFolder(folder);
    m_wizard.m_searchCriteria.csvPath = L"C:\\" + std::wstring(400, L'c') + L".csv";
    const std::wstring path = m_dir.File(kName);
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    ASSERT_EQ(LoadFresh(path), 1);
    // The profile functions trim values: the saving station's comment is trimmed alike.
    EXPECT_EQ(m_mgr->m_checkInComment, comment.substr(0, comment.size() - 1));
    comment.pop_back();
    EXPECT_EQ(m_loaded->m_checkInComment, comment);
    EXPECT_EQ(m_loaded->m_logFolder, folder);
    EXPECT_EQ(m_loadedWizard->m_searchCriteria.csvPath, m_wizard.m_searchCriteria.csvPath);
    EXPECT_EQ(WorkInstructionFile::msGetComment(path), comment);
}

TEST_F(WifFileTest, UnsafeLogNamesAndFoldersFailTheLoad)
{
    const struct {
        const char* line;
        const char* value;
        const wchar_t* reason;
    } cases[] = {
        {"Log file Prefix=P", "..\\..\\Windows\\x", L"Prefix contains invalid characters."},
        {"Log file Prefix=P", "a:b", L"Prefix contains invalid characters."},
        {"Log file Prefix=P", "...", L"Prefix contains invalid characters."},
        {"Log file Suffix=S", "x|y", L"Suffux contains invalid characters."},
        {"Log file Suffix=S", "x/y", L"Suffux contains invalid characters."},
        {"Location of log files=[VAULT_PATH]\\Logs", "[VAULT_PATH]\\..\\..\\Windows", L"must be an absolute path"},
        {"Location of log files=[VAULT_PATH]\\Logs", "C:\\Logs\\..", L"must be an absolute path"},
        {"Location of log files=[VAULT_PATH]\\Logs", "C:/Logs/../../x", L"must be an absolute path"},
        {"Location of log files=[VAULT_PATH]\\Logs", "Logs", L"must be an absolute path"},
        {"Location of log files=[VAULT_PATH]\\Logs", "C:Logs", L"must be an absolute path"},
        {"Location of log files=[VAULT_PATH]\\Logs", "\\Logs", L"must be an absolute path"},
        {"Location of log files=[VAULT_PATH]\\Logs", "\\\\.\\pipe\\x", L"must be an absolute path"},
        {"Location of log files=[VAULT_PATH]\\Logs", "\\\\server", L"must be an absolute path"},
    };
    const std::string golden = GoldenText();
    for (const auto& c : cases) {
        std::string line = c.line;
        // Keeps the key with its '=', so 'Log file Prefix=P' and the value 'a:b' make the line
        // 'Log file Prefix=a:b'.
        std::string key = line.substr(0, line.find('=') + 1);
        m_messages.Clear();
        const std::wstring path = WriteVariant(ReplaceOnce(golden, std::string(c.line) + "\n", key + c.value + "\n"));
        EXPECT_EQ(LoadFresh(path), 0) << c.value;
        ASSERT_EQ(m_messages.Texts().size(), 1u) << c.value;
        EXPECT_EQ(m_messages.Texts()[0].rfind(L"Work instruction file '" + path + L"' is corrupted. ", 0), 0u);
        EXPECT_NE(m_messages.Texts()[0].find(c.reason), std::wstring::npos) << c.value;
        EXPECT_TRUE(m_loaded->m_lots.empty());
        // The folder stays empty even in the cases where its own line is good and the prefix or
        // suffix is at fault.
        EXPECT_EQ(m_loaded->m_logFolder, L"");
    }
    // A refused prefix or suffix never reaches the wizard.
    m_messages.Clear();
    // The good prefix is already in the wizard when the suffix is refused, so a failed load can
    // leave the wizard partly filled.
    LoadFresh(WriteVariant(ReplaceOnce(golden, "Log file Suffix=S\n", "Log file Suffix=..\\x\n")));
    EXPECT_EQ(m_loadedWizard->m_logPrefix, L"P");
    EXPECT_EQ(m_loadedWizard->m_logSuffix, L"");
}

// Only the releases the program offers are taken from a file; the target of
// the manager stays unknown otherwise.
TEST_F(WifFileTest, ReleaseTheProgramDoesNotOfferFailsTheLoad)
{
    const std::string golden = GoldenText();
    // 2023 and 2027 are the nearest neighbours outside the accepted 2024 to 2026.
    for (const char* value : {"2023", "2027", "0", "1995"}) {
        m_messages.Clear();
        const std::wstring path = WriteVariant(ReplaceOnce(golden, "Version=2025\n", std::string("Version=") + value + "\n"));
        EXPECT_EQ(LoadFresh(path), 0) << value;
        ASSERT_EQ(m_messages.Texts().size(), 1u) << value;
        EXPECT_EQ(m_messages.Texts()[0], L"Work instruction file '" + path + L"' is corrupted. The target release " +
                                             std::wstring(value, value + strlen(value)) +
                                             L" is not one that this program upgrades to.");
        // The fake manager starts at -1, so this shows that the refused number was not stored. The
        // comment, which follows the release in the file, was not taken over either.
        EXPECT_EQ(m_loaded->miGetTargetVersion(), -1) << value;
        EXPECT_TRUE(m_loaded->m_checkInComment.empty()) << value;
    }
    for (const char* value : {"2024", "2026"}) {
        m_messages.Clear();
        EXPECT_EQ(LoadFresh(WriteVariant(ReplaceOnce(golden, "Version=2025\n", std::string("Version=") + value + "\n"))), 1);
        EXPECT_TRUE(m_messages.Texts().empty()) << value;
        EXPECT_EQ(m_loaded->miGetTargetVersion(), atoi(value));
    }
}

// A file cut short or edited by hand, which the writer cannot have made,
// fails the load with the "corrupted" message naming the fault, and hands
// no lot to the manager.
TEST_F(WifFileTest, DamagedFilesFailWithTheCorruptedMessage)
{
    const std::string golden = GoldenText();
    // The text up to the end of after, or up to extra bytes from its start.
    auto cut = [&](const std::string& after, size_t extra = std::string::npos) {
        // extra can shorten the kept part but not extend it past after: '[Progress]' has 10
        // characters, so an extra of 20 still ends right behind it. The first match counts, so
        // cutting at '[End_Files]' keeps one list of two. after must occur in the golden text.
        return golden.substr(0, golden.find(after) + std::min(extra, after.size()));
    };
    auto edit = [&](const char* from, const char* to) { return ReplaceOnce(golden, from, to); };
    const struct {
        const char* name;
        std::string text;
        std::wstring reason;
    } cases[] = {
        {"cut inside [Progress]", cut("[Progress]", 20), L"Couldn't find the list of users to notify."},
        {"cut after [Progress]", cut("Exit code=0\n"), L"Couldn't find the list of users to notify."},
        {"cut inside the users", cut("[Users]\n5\n1"), L"The file ends inside the list of users to notify."},
        {"cut inside a file line", cut("4712 52 1"), L"Line 52 is not a file line: '4712 52 1'."},
        {"cut inside a list of files", cut("4713 60 2 0=0\n"), L"The file ends inside a list of files."},
        {"cut after a list of files", cut("[End_Files]\n"), L"The file holds 1 of its 2 lists of files."},
        {"no users block", edit("[Users]\n5\n12\n\n[End Users]\n", ""), L"Couldn't find the list of users to notify."},
        {"section inside the users", edit("12\n", "12\n[Notes]\n"), L"Line 47: section '[Notes]' inside the list of users"},
        {"section inside a list", edit("4712 52 1 0=1\n", "[Notes]\n4712 52 1 0=1\n"),
         L"Line 52: section '[Notes]' inside a list of files."},
        {"hand-edited line", edit("4712 52 1 0=1\n", "4712 52 version 1 0=1\n"),
         L"Line 52 is not a file line: '4712 52 version 1 0=1'."},
        {"end of a list removed", edit("4712 52 1 0=1\n\n[End_Files]\n", "4712 52 1 0=1\n"),
         L"The file holds 1 of its 2 lists of files."},
        {"list removed", edit("[Files]\n4713 60 2 0=0\n\n[End_Files]\n", ""),
         L"The file holds 1 of its 2 lists of files."},
        {"long line", edit("4712 52 1 0=1\n", (std::string(200, '7') + " x\n").c_str()),
         L"Line 52 is not a file line: '" + std::wstring(80, L'7') + L"...'."},
    };
    for (const auto& c : cases) {
        m_messages.Clear();
        const std::wstring path = WriteVariant(c.text);
        EXPECT_EQ(LoadFresh(path), 0) << c.name;
        ASSERT_EQ(m_messages.Texts().size(), 1u) << c.name;
        EXPECT_EQ(m_messages.Texts()[0].rfind(L"Work instruction file '" + path + L"' is corrupted. ", 0), 0u) << c.name;
        // Searched for rather than compared whole, because some reasons hold just part of the
        // sentence, such as the one for '[Notes]' inside the users.
        EXPECT_NE(m_messages.Texts()[0].find(c.reason), std::wstring::npos) << c.name << ": " << m_messages.Texts()[0];
        EXPECT_TRUE(m_loaded->m_lots.empty()) << c.name;
        EXPECT_FALSE(m_loaded->m_lotsLoaded) << c.name;
    }
    // A section the format does not know, outside the blocks, is skipped; so
    // is a file written without its block count.
    for (const std::string& text : {edit("[Users]\n", "[Notes]\nseen=1\n\n[Users]\n"), edit("Batch Number=2\n", "")}) {
        m_messages.Clear();
        EXPECT_EQ(LoadFresh(WriteVariant(text)), 1) << text;
        EXPECT_TRUE(m_messages.Texts().empty());
        // One file is one lot, and its two '[Files]' lists are the lot's two batches. The second
        // text has no 'Batch Number' to check them against, yet both are loaded.
        ASSERT_EQ(m_loaded->m_lots.size(), 1u);
        EXPECT_EQ(m_loaded->m_lots[0].size(), 2u);
    }
}

TEST(WifLogFolderRule, AbsoluteWithoutParentParts)
{
    // Three starts are accepted: a drive letter with a separator, a network path with server and
    // share, and '[VAULT_PATH]'. After them a single '.' passes, while '..' and its variants '.. '
    // and '...' fail, because Windows can drop trailing dots and spaces from a path part. '\\?\'
    // is refused, as it opens a device path rather than naming a server.
    const struct {
        const wchar_t* folder;
        bool safe;
    } cases[] = {
        {L"C:\\Logs", true},
        {L"c:/logs/run 1", true},
        {L"C:\\", true},
        {L"\\\\server\\share", true},
        {L"\\\\server\\share\\Logs\\a.b", true},
        {L"[VAULT_PATH]", true},
        {L"[VAULT_PATH]\\Logs\\2025", true},
        {L"C:\\Logs\\.\\x", true},
        {L"C:\\Logs\\..", false},
        {L"C:\\Logs\\.. \\x", false},
        {L"C:\\Logs\\...\\x", false},
        {L"[VAULT_PATH]\\..", false},
        {L"\\\\server\\..\\x", false},
        {L"\\\\?\\C:\\Logs", false},
        {L"\\\\server\\", false},
        {L"1:\\Logs", false},
        {L"Logs\\C:\\x", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkInstructionFile::mbIsSafeLogFolder(c.folder), c.safe) << c.folder;
}

TEST(WifLogNameRule, PrefixAndSuffix)
{
    // A part may contain dots but not consist of them: 'run.2' and '.x' pass, '.' and '..' do not.
    // An empty part is valid, so a prefix or suffix can be left out. A slash, backslash or ':'
    // would make the name a path, and Windows does not allow the other refused characters in file
    // names.
    const struct {
        const wchar_t* part;
        bool valid;
    } cases[] = {
        {L"", true},       {L"P", true},      {L"run.2", true},   {L".x", true},       {L"x y", true},
        {L".", false},     {L"..", false},    {L"a/b", false},    {L"a\\b", false},    {L"a:b", false},
        {L"a*", false},    {L"a?", false},    {L"\"a\"", false},  {L"<a", false},      {L"a>", false},
        {L"a|b", false},   {L"a\rb", false},  {L"a\nb", false},   {L"a\vb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gbIsValidLogNamePart(c.part), c.valid) << c.part;
}
