/*
 * Runs LogFile against real files in a temporary folder and compares the bytes on disk with the
 * text collected in the mirror string. The sleep, write and ask hooks stand in for waiting, disk
 * errors and the question to the user; they are static, so the fixture clears them after each
 * test. Where a test needs the finished file, an inner block or mvClose ends the log before the
 * bytes are read.
 */
#include <gtest/gtest.h>
#include <regex>
#include <vector>
#include "Lexara.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "util/LogFile.h"

namespace {

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records the waits asked for between retries. The lambda holds this, so TearDown must
        // clear the hook before the fixture is destroyed.
        LogFile::mvSetSleepHook([this](DWORD ms) { sleeps.push_back(ms); });
    }
    void TearDown() override
    {
        LogFile::mvSetAskHook(nullptr);
        LogFile::mvSetWriteHook(nullptr);
        LogFile::mvSetSleepHook(nullptr);
    }
    // The file bytes a text stream makes of a mirror text: narrow, LF -> CR LF.
    static std::string asFile(const std::wstring& mirror)
    {
        std::string out;
        for (wchar_t c : mirror) {
            // A CR already in the mirror is kept, so its "done\r\n" becomes "done\r\r\n" in the
            // file.
            if (c == L'\n')
                out += '\r';
            // The plain cast suits ASCII text only; code page conversion has its own test below.
            out += static_cast<char>(c);
        }
        return out;
    }
    static const std::regex& stamped()
    {
        // Matches a bracketed stamp of two parts with a space between, such as "[date time] ". The
        // match length lets a test cut the stamp off and compare the rest without knowing the
        // time.
        static const std::regex re(R"(^\[[^\]]+ [^\]]+\] )");
        return re;
    }

    // Outlives the LogFile locals of a test body, so their handles are gone before the folder
    // object is destroyed.
    TempFolder dir{L"trv-util"};
    std::vector<DWORD> sleeps;
};

TEST_F(LogFileTest, StampsOnlyAtLineStartAndMirrorEqualsFile)
{
    std::wstring mirror;
    {
        LogFile log(dir.File(L"a.log"), &mirror, false);
        EXPECT_FALSE(log.mbIsOpen());
        ASSERT_TRUE(log.mbOpen());
        // The stamp is written here; without a line end the next piece continues the same line and
        // gets none.
        log.mvWrite(true, L"Checking out ");
        EXPECT_FALSE(log.mbIsAtLineStart());
        log.mvWriteLine(true, L"%s", L"done");
        EXPECT_TRUE(log.mbIsAtLineStart());
    }
    std::string bytes = gsReadFileBytes(dir.File(L"a.log"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(bytes, m, stamped())) << bytes;
    EXPECT_EQ("Checking out done\r\r\n", bytes.substr(m.length()));
    EXPECT_EQ(asFile(mirror), bytes);
    // The mirror keeps the single CR; the last 6 characters are "done" plus CR LF.
    EXPECT_EQ(L"done\r\n", mirror.substr(mirror.size() - 6));
}

TEST_F(LogFileTest, EmptyParagraphAtLineStartHasNoStamp)
{
    std::wstring mirror;
    {
        LogFile log(dir.File(L"a.log"), &mirror, false);
        ASSERT_TRUE(log.mbOpen());
        // A paragraph is its text plus two line ends. With no text there is nothing to stamp, and
        // only the line ends are left.
        log.mvWriteParagraph(true, L"");
    }
    EXPECT_EQ("\r\r\n\r\r\n", gsReadFileBytes(dir.File(L"a.log")));
    EXPECT_EQ(L"\r\n\r\n", mirror);
}

TEST_F(LogFileTest, OnlyMirroredWritesReachTheMirror)
{
    std::wstring mirror;
    LogFile log(dir.File(L"a.log"), &mirror, true);
    EXPECT_TRUE(log.mbIsVerbose());
    ASSERT_TRUE(log.mbOpen());
    log.mvWriteLine(false, L"file only %d", 1);
    log.mvWriteLineId(true, 12, L"both %d", 2);
    log.mvWriteParagraphId(false, 13, L"file only %d", 3);
    log.mvWriteId(true, 14, L"x=%d", 4);
    // Ends the line begun by "x=4". As the position is not a line start, the empty text adds just
    // the line end.
    log.mvWriteLine(true, L"");
    log.mvClose();
    EXPECT_FALSE(log.mbIsOpen());

    std::string bytes = gsReadFileBytes(dir.File(L"a.log"));
    EXPECT_EQ(std::string::npos, std::string(mirror.begin(), mirror.end()).find("file only"));
    EXPECT_NE(std::string::npos, bytes.find("] file only 1\r\r\n["));
    // The bracket after the two line ends is the stamp of "x=4": a paragraph leaves the log at a
    // line start.
    EXPECT_NE(std::string::npos, bytes.find("] file only 3\r\r\n\r\r\n["));
    EXPECT_NE(std::wstring::npos, mirror.find(L"] both 2\r\n["));
    EXPECT_NE(std::wstring::npos, mirror.find(L"] x=4\r\n"));
    // One stamp belongs to "both 2" and one to "x=4"; stamps of file-only lines stay out of the
    // mirror as well.
    EXPECT_EQ(2u, std::count(mirror.begin(), mirror.end(), L'['));
}

TEST_F(LogFileTest, NarrowCodePageWithoutByteOrderMark)
{
    if (::GetACP() != 1252)
        GTEST_SKIP() << "expected bytes are those of code page 1252";
    {
        LogFile log(dir.File(L"a.log"), nullptr, false);
        ASSERT_TRUE(log.mbOpen());
        log.mvWrite(false, L"");  // nothing at all for an empty piece
        // The stamp lands before this piece, since the empty one did not use up the line start.
        log.mvWrite(false, L"x");
        log.mvWriteLine(false, L" Gr\u00F6\u00DFe \u20AC");
    }
    std::string bytes = gsReadFileBytes(dir.File(L"a.log"));
    ASSERT_FALSE(bytes.empty());
    // The stamp's bracket as the very first byte shows that no byte order mark precedes it.
    EXPECT_EQ('[', bytes[0]);
    // The literal is split after \xDF because the following "e" would otherwise be read as another
    // hex digit. The euro sign is the single byte 0x80 in this code page.
    EXPECT_EQ(std::string("x Gr\xF6\xDF" "e \x80\r\r\n"), bytes.substr(bytes.find("] ") + 2));
}

TEST_F(LogFileTest, OpenReplacesAnOldFileAndAppendKeepsIt)
{
    gbWriteFileBytes(dir.File(L"a.log"), "old content\r\n");
    {
        LogFile log(dir.File(L"a.log"), nullptr, false);
        // Without an argument the opening replaces what the file held.
        ASSERT_TRUE(log.mbOpen());
        log.mvWriteLine(false, L"new");
    }
    std::string bytes = gsReadFileBytes(dir.File(L"a.log"));
    EXPECT_EQ(std::string::npos, bytes.find("old content"));

    // Two stations share one excluded log: both append while open.
    LogFile first(dir.File(L"a.log"), nullptr, false);
    LogFile second(dir.File(L"a.log"), nullptr, false);
    // Shared appending lets the second object open the file while the first still has it. Every
    // write must go to the current end, or "three" would overwrite "two".
    ASSERT_TRUE(first.mbOpen(LogFile::Opening::AppendShared));
    ASSERT_TRUE(second.mbOpen(LogFile::Opening::AppendShared));
    first.mvWriteLine(false, L"one");
    second.mvWriteLine(false, L"two");
    first.mvWriteLine(false, L"three");
    first.mvClose();
    second.mvClose();
    bytes = gsReadFileBytes(dir.File(L"a.log"));
    size_t n = bytes.find("] new\r\r\n"), one = bytes.find("] one"), two = bytes.find("] two"),
           three = bytes.find("] three");
    ASSERT_NE(std::string::npos, n);
    ASSERT_NE(std::string::npos, three);
    // With "three" known to be found, the rising chain also proves that "one" and "two" were
    // found.
    EXPECT_LT(n, one);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
}

TEST_F(LogFileTest, OthersMayReadButNotWriteTheOpenLog)
{
    LogFile log(dir.File(L"a.log"), nullptr, false);
    ASSERT_TRUE(log.mbOpen());
    log.mvWriteLine(false, L"visible");
    // The line can be read while the log is still open, so it has reached the file without a
    // close.
    EXPECT_NE(std::string::npos, gsReadFileBytes(dir.File(L"a.log")).find("visible"));
    // This handle itself tolerates other readers and writers, so the refusal comes from the
    // sharing mode of the open log.
    HANDLE w = ::CreateFileW(dir.File(L"a.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, w);
    if (w != INVALID_HANDLE_VALUE)
        ::CloseHandle(w);
}

TEST_F(LogFileTest, CreationFailureAsksAndYesGoesOnWithoutTheFile)
{
    std::wstring asked;
    LogFile::mvSetAskHook([&](const std::wstring& q) { asked = q; return true; });
    std::wstring path = dir.File(L"missing folder\\a.log");
    std::wstring mirror;
    LogFile log(path, &mirror, false);
    // True means "go on", not "file open": after a yes the caller continues, and mbIsOpen tells
    // that there is no file.
    EXPECT_TRUE(log.mbOpen());
    EXPECT_FALSE(log.mbIsOpen());
    EXPECT_EQ(0u, asked.find(L"Failed to create the log file '" + path +
                             L"'. Do you want to continue without a log?\n\n"));
    EXPECT_GT(asked.size(), asked.find(L"\n\n") + 2);  // the system's error text follows

    // Without a file the line state is still tracked, so the two pieces share one stamp in the
    // mirror.
    log.mvWrite(true, L"a");
    log.mvWriteLine(true, L"b");
    EXPECT_TRUE(std::regex_search(mirror, std::wregex(LR"(^\[[^\]]+\] ab\r\n$)"))) << mirror;

    LogFile::mvSetAskHook([](const std::wstring&) { return false; });
    LogFile refused(path, nullptr, false);
    EXPECT_FALSE(refused.mbOpen());
    EXPECT_FALSE(refused.mbIsOpen());
}

TEST_F(LogFileTest, FailedWritesAreRetriedThenDropped)
{
    int failuresLeft = 2;
    int calls = 0;
    LogFile::mvSetWriteHook([&](HANDLE h, const char* data, DWORD size, DWORD* written) {
        // Fails as long as failuresLeft is above zero, then passes the data on to the real file.
        ++calls;
        if (failuresLeft > 0) {
            --failuresLeft;
            *written = 0;
            return false;
        }
        return ::WriteFile(h, data, size, written, nullptr) != FALSE;
    });
    LogFile log(dir.File(L"a.log"), nullptr, false);
    ASSERT_TRUE(log.mbOpen());
    log.mvWriteLine(false, L"kept");
    // Two failures and one success make 3 calls, so stamp, text and line end go out together in
    // one write. A wait follows each failure.
    EXPECT_EQ(3, calls);
    EXPECT_EQ((std::vector<DWORD>{1000, 1000}), sleeps);

    // Always failing: five attempts in all, then the text is lost; the line
    // state has moved on, so the next line is stamped again.
    failuresLeft = 1000;
    calls = 0;
    sleeps.clear();
    log.mvWriteLine(false, L"lost");
    EXPECT_EQ(LogFile::kWriteAttempts, calls);
    // One wait fewer than attempts: after the last failure nothing is left to wait for.
    EXPECT_EQ(std::vector<DWORD>(LogFile::kWriteAttempts - 1, LogFile::kRetryDelayMs), sleeps);
    EXPECT_TRUE(log.mbIsAtLineStart());

    failuresLeft = 0;
    log.mvWriteLine(false, L"after");
    log.mvClose();
    std::string bytes = gsReadFileBytes(dir.File(L"a.log"));
    // The bracket straight after "kept" is the stamp of "after", so the lost line left no partial
    // bytes between them.
    EXPECT_NE(std::string::npos, bytes.find("] kept\r\r\n["));
    EXPECT_EQ(std::string::npos, bytes.find("lost"));
    EXPECT_NE(std::string::npos, bytes.find("] after\r\r\n"));
}

TEST_F(LogFileTest, PartlyWrittenTextIsCompletedNotRepeated)
{
    bool failed = false;
    LogFile::mvSetWriteHook([&](HANDLE h, const char* data, DWORD size, DWORD* written) {
        // The first write puts 4 bytes in the file, reports them in written and still returns
        // failure. The retry has to continue at byte 5; starting over would repeat the opening
        // bracket.
        if (!failed && size > 4) {
            failed = true;
            ::WriteFile(h, data, 4, written, nullptr);
            return false;
        }
        return ::WriteFile(h, data, size, written, nullptr) != FALSE;
    });
    {
        LogFile log(dir.File(L"a.log"), nullptr, false);
        ASSERT_TRUE(log.mbOpen());
        log.mvWriteLine(false, L"whole line");
    }
    std::string bytes = gsReadFileBytes(dir.File(L"a.log"));
    EXPECT_EQ(1u, std::count(bytes.begin(), bytes.end(), '['));
    // "] whole line" plus CR CR LF is 2 + 10 + 3 = 15 bytes, so the line is complete and ends the
    // file.
    EXPECT_EQ(bytes.size() - 15, bytes.find("] whole line\r\r\n"));
    EXPECT_EQ(1u, sleeps.size());
}

TEST_F(LogFileTest, ParagraphArgsUsesTheTranslatedText)
{
    std::wstring mirror;
    LogFile log(dir.File(L"a.log"), &mirror, false);
    ASSERT_TRUE(log.mbOpen());
    // %1 becomes 50 and %2 becomes the text "%1", which is not expanded a second time; the doubled
    // percent sign stays doubled.
    log.mvWriteParagraphArgs(true, 4711, L"Progress %1%% of %2", L"50", L"%1");
    EXPECT_TRUE(std::regex_search(mirror, std::wregex(LR"(^\[[^\]]+\] Progress 50%% of %1\r\n\r\n$)"))) << mirror;

    // With a string file loaded, the translation of the id is written.
    ::CreateDirectoryW(dir.File(L"DE").c_str(), nullptr);
    gbWriteFileBytes(dir.File(L"DE\\Traviso.txt"), "TS||4711=Fortschritt %1%% von %2\r\n");
    // Language, folder and default file are global state. They are put back after the write, or
    // later tests would log German text.
    gvInitStrDll(L"", L"", L"DE", L"", L"");
    gvSetStringFolder(dir.Path());
    gvPushDefaultFile(L"Traviso");
    mirror.clear();
    log.mvWriteParagraphArgs(true, 4711, L"Progress %1%% of %2", L"3", L"9");
    gvPopDefaultFile();
    gvSetStringFolder(L"");
    gvInitStrDll(L"", L"", L"GB", L"", L"");
    EXPECT_NE(std::wstring::npos, mirror.find(L"] Fortschritt 3%% von 9\r\n\r\n")) << mirror;
}

}  // namespace
