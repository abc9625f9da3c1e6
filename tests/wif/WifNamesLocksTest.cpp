// Names, lock files, listing and the upgrade identifier.
#include "WifTestSupport.h"
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"
#include <algorithm>

namespace {

// Replaces the clock behind the name stamps with a constant for as long as the object lives, so a
// test can spell out the names it expects: 0x100 gives "Upgrade 100 Batch 1.wrkins". The clock is
// shared by the whole program, and the destructor sets it to null rather than to what was there
// before, so two of these must not overlap.
class WifClockFixed {
public:
    explicit WifClockFixed(std::int64_t now) { gvSetWifClock([now] { return now; }); }
    ~WifClockFixed() { gvSetWifClock(nullptr); }
};

// Creates an empty file or empties an existing one. The ASSERT ends only this helper, not the test
// that calls it, so a test goes on after a failed Touch, though it is marked as failed.
void Touch(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
}

// A lock file as another station leaves it: its name, one zero character.
void WriteForeignLock(const std::wstring& wifPath, const std::wstring& owner)
{
    // Adding a character, not a literal, makes the zero part of the counted content: "STATION7"
    // becomes 9 characters, or 18 bytes on disk.
    std::wstring content = owner + L'\0';
    const std::wstring lock = WorkInstructionFile::msGetLockFilePath(wifPath);
    WriteBytes(lock, std::string(reinterpret_cast<const char*>(content.data()), content.size() * sizeof(wchar_t)));
    ::SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace

TEST(WifNames, ShareOneStampAndNumberFromOne)
{
    TempFolder dir;
    WifClockFixed clock(0x6512A3F0);
    std::vector<std::wstring> names;
    // The folder is passed with two trailing backslashes, yet the names must equal those dir.File
    // builds, just as they do in the next test for a folder passed without any.
    ASSERT_TRUE(WorkInstructionFile::mbMakeUniqueNames(dir.Path() + L"\\\\", 3, true, names));
    EXPECT_EQ(names, (std::vector<std::wstring>{dir.File(L"Upgrade 6512A3F0 Batch 1.wrkins"),
                                                dir.File(L"Upgrade 6512A3F0 Batch 2.wrkins"),
                                                dir.File(L"Upgrade 6512A3F0 Batch 3.wrkins")}));
    // The identifier comes from the stamp alone, so all batches of one lot share it whatever their
    // number.
    for (const auto& name : names)
        EXPECT_EQ(WorkInstructionFile::msGetUpgradeId(name), L"TV_6512A3F0");
}

TEST(WifNames, ClashMovesAllNamesToTheNextStamp)
{
    TempFolder dir;
    WifClockFixed clock(0x100);
    // Only batch 2 of stamp 100 is taken. Batches 1 and 3 would be free, but a lot must keep one
    // stamp, so all three names have to move to 101.
    Touch(dir.File(L"Upgrade 100 Batch 2.wrkins"));
    std::vector<std::wstring> names;
    ASSERT_TRUE(WorkInstructionFile::mbMakeUniqueNames(dir.Path(), 3, true, names));
    ASSERT_EQ(names.size(), 3u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(names[n], dir.File(L"Upgrade 101 Batch " + std::to_wstring(n + 1) + L".wrkins"));
}

TEST(WifNames, NoCountGivesNoNames)
{
    TempFolder dir;
    // The old entry shows that the list is emptied even when no name is asked for, and that a
    // count of zero is a success.
    std::vector<std::wstring> names{L"stale"};
    EXPECT_TRUE(WorkInstructionFile::mbMakeUniqueNames(dir.Path(), 0, true, names));
    EXPECT_TRUE(names.empty());
}

TEST(WifNames, GivesUpAfterTwoHundredStamps)
{
    TempFolder dir;
    WifClockFixed clock(0x1000);
    // Occupies batch 1 of 200 stamps in a row, 0x1000 to 0x10C7 (0x1000 + 199). One taken name is
    // enough to spoil a stamp for the whole lot.
    for (std::int64_t stamp = 0x1000; stamp < 0x1000 + 200; ++stamp) {
        wchar_t name[64];
        // %I64X is the Microsoft runtime's format for a 64-bit number in upper-case hexadecimal,
        // the form the names use.
        swprintf(name, 64, L"Upgrade %I64X Batch 1.wrkins", stamp);
        Touch(dir.File(name));
    }
    std::vector<std::wstring> names;
    EXPECT_FALSE(WorkInstructionFile::mbMakeUniqueNames(dir.Path(), 2, true, names));
    // After a failure the list is not empty: it holds the name that clashed at the last stamp
    // tried. Callers must go by the return value, not by whether names came back.
    EXPECT_EQ(names, std::vector<std::wstring>{dir.File(L"Upgrade 10C7 Batch 1.wrkins")});

    // One more free stamp is enough.
    ::DeleteFileW(dir.File(L"Upgrade 10C7 Batch 1.wrkins").c_str());
    // The freed stamp is the last of the 200, so this also pins the end of the search: 0x10C7 must
    // still be tried.
    EXPECT_TRUE(WorkInstructionFile::mbMakeUniqueNames(dir.Path(), 2, true, names));
    EXPECT_EQ(names.front(), dir.File(L"Upgrade 10C7 Batch 1.wrkins"));
}

TEST(WifNames, UndividedWorkGoesToTheTemporaryFolder)
{
    WifClockFixed clock(0xABC);
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring expected = temp;
    // GetTempPathW returns a path that ends in a backslash, while the folder cut from the name
    // below stops before it.
    expected.pop_back();
    std::vector<std::wstring> names;
    // With the third argument false the folder argument must have no effect: a share is passed,
    // and the name still has to lie in the temporary folder.
    ASSERT_TRUE(WorkInstructionFile::mbMakeUniqueNames(L"\\\\server\\share", 1, false, names));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, names[0].rfind(L'\\')), expected);
}

TEST(WifNames, UpgradeIdentifier)
{
    // The stamp is whatever stands between "Upgrade " and " Batch ", put into upper case, so "ab"
    // gives TV_AB. A name without that frame, or with nothing between the two words, gives an
    // empty identifier. A folder in front is optional.
    const struct {
        const wchar_t* path;
        const wchar_t* id;
    } cases[] = {
        {L"C:\\share\\Upgrade 6512A3F0 Batch 3.wrkins", L"TV_6512A3F0"},
        {L"Upgrade 1F Batch 12.wrkins", L"TV_1F"},
        {L"\\\\srv\\s\\Upgrade ab Batch 1.wrkins", L"TV_AB"},
        {L"C:\\share\\notes.wrkins", L""},
        {L"C:\\share\\Upgrade  Batch 1.wrkins", L""},
        {L"C:\\share\\Upgrade 12 Lot 1.wrkins", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkInstructionFile::msGetUpgradeId(c.path), c.id) << c.path;
}

TEST(WifLocks, LockFilePathPutsMarkBeforeTheName)
{
    // The mark goes after the last backslash, so the lock file lies in the same folder as its work
    // file. Without a folder it simply starts the name.
    EXPECT_EQ(WorkInstructionFile::msGetLockFilePath(L"C:\\s\\Upgrade 6512A3F0 Batch 2.wrkins"),
              L"C:\\s\\~&Upgrade 6512A3F0 Batch 2.wrkins");
    EXPECT_EQ(WorkInstructionFile::msGetLockFilePath(L"x.wrkins"), L"~&x.wrkins");
}

TEST(WifLocks, LockHoldsThisComputerAndIsExclusive)
{
    TempFolder dir;
    CapturedMessages messages;
    const std::wstring path = dir.File(L"Upgrade 1 Batch 1.wrkins");
    const std::wstring lock = WorkInstructionFile::msGetLockFilePath(path);

    // Unlocking what was never locked counts as success and needs no lock file.
    EXPECT_TRUE(WorkInstructionFile::mbUnlock(path)) << "no lock file is unlocked";
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
    EXPECT_EQ(WorkInstructionFile::msGetLockOwner(path), L"");

    ASSERT_TRUE(WorkInstructionFile::mbLock(path));
    EXPECT_TRUE(WorkInstructionFile::mbIsLocked(path));
    EXPECT_TRUE(IsHidden(lock));
    const std::wstring me = WorkInstructionFile::msGetComputerName();
    ASSERT_FALSE(me.empty());
    // The length is one more than the name's, which takes in the zero that c_str() guarantees. The
    // comparison is on raw bytes, so a missing zero or another encoding would fail it.
    std::string expected(reinterpret_cast<const char*>(me.c_str()), (me.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(gsReadFileBytes(lock), expected);
    // The owner is returned with its closing zero as a counted character. Comparing it with a
    // plain computer name would therefore not match.
    EXPECT_EQ(WorkInstructionFile::msGetLockOwner(path), me + L'\0');
    EXPECT_TRUE(messages.Texts().empty());

    // The lock is not re-entrant: a second call is refused even on the computer that holds it,
    // with the same message another user would get.
    EXPECT_FALSE(WorkInstructionFile::mbLock(path));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], L"Work instruction file is locked by other user. Select another work instruction "
                                   L"file before continuing.");
    EXPECT_EQ(gsReadFileBytes(lock), expected) << "a refused lock leaves the lock file alone";

    EXPECT_TRUE(WorkInstructionFile::mbUnlock(path));
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
    EXPECT_TRUE(WorkInstructionFile::mbLock(path)) << "locking works again after unlocking";
    EXPECT_TRUE(WorkInstructionFile::mbUnlock(path));
}

TEST(WifLocks, LockInMissingFolderReportsTheCause)
{
    TempFolder dir;
    CapturedMessages messages;
    const std::wstring path = dir.File(L"missing\\Upgrade 1 Batch 1.wrkins");
    EXPECT_FALSE(WorkInstructionFile::mbLock(path));
    ASSERT_EQ(messages.Texts().size(), 1u);
    // rfind with position 0 tests only whether the text starts with the prefix. What follows
    // "Cause: " is left open.
    EXPECT_EQ(messages.Texts()[0].rfind(L"Couldn't lock work instruction file '" + path + L"'.\nCause: ", 0), 0u);
    EXPECT_TRUE(messages.Types()[0] & MB_ICONERROR);
}

TEST(WifLocks, AnotherStationsLockIsLeftAlone)
{
    TempFolder dir;
    CapturedMessages messages;
    const std::wstring path = dir.File(L"Upgrade 1 Batch 1.wrkins");
    WriteForeignLock(path, L"STATION7");
    EXPECT_EQ(WorkInstructionFile::msGetLockOwner(path), std::wstring(L"STATION7") + L'\0');
    // Unlocking a lock with another owner fails without a message and leaves the file in place, so
    // the caller has to look at the result.
    EXPECT_FALSE(WorkInstructionFile::mbUnlock(path));
    EXPECT_TRUE(WorkInstructionFile::mbIsLocked(path));
    EXPECT_TRUE(messages.Texts().empty());

    // An empty lock file (another station is creating it) is not ours either.
    WriteBytes(WorkInstructionFile::msGetLockFilePath(path), "");
    EXPECT_FALSE(WorkInstructionFile::mbUnlock(path));
    EXPECT_TRUE(WorkInstructionFile::mbIsLocked(path));

    // Our own name, in any case, is ours.
    std::wstring me = WorkInstructionFile::msGetComputerName();
    // Works in place on a counted length, so the string keeps its size. Ownership must not depend
    // on the case of the name.
    CharLowerBuffW(me.data(), static_cast<DWORD>(me.size()));
    WriteForeignLock(path, me);
    EXPECT_TRUE(WorkInstructionFile::mbUnlock(path));
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
}

TEST(WifLocks, OwnerIsUsedOnlyWhenItIsAComputerName)
{
    TempFolder dir;
    const std::wstring path = dir.File(L"Upgrade 1 Batch 1.wrkins");
    // Accepted are 1 to 15 letters, digits, hyphens or underscores: the name ending in O has 15
    // characters and passes, the one ending in P has 16 and does not. A backslash, dot or blank
    // rules a name out, which keeps paths and host addresses from being used as an owner.
    const struct {
        std::wstring owner;
        bool valid;
    } cases[] = {
        {L"STATION7", true},
        {L"ws-01_b", true},
        {L"ABCDEFGHIJKLMNO", true},
        {L"ABCDEFGHIJKLMNOP", false},
        {L"", false},
        {L"evil\\pipe\\x", false},
        {L"host.example", false},
        {L"a b", false},
        {L"..", false},
    };
    for (const auto& c : cases) {
        WriteForeignLock(path, c.owner);
        // A rejected owner reads as an empty string without the closing zero, the same answer as
        // for no lock file at all.
        EXPECT_EQ(WorkInstructionFile::msGetLockOwner(path), c.valid ? c.owner + L'\0' : L"") << c.owner;
    }
    // A lock file of odd length: the last byte is not a character.
    WriteBytes(WorkInstructionFile::msGetLockFilePath(path), std::string("A\0B\0\0\0x", 7));
    // The explicit length of 7 keeps the zeros inside the literal. Bytes 0 to 5 form A, B and the
    // closing zero; the x has no second byte and is dropped.
    EXPECT_EQ(WorkInstructionFile::msGetLockOwner(path), std::wstring(L"AB") + L'\0');
}

TEST(WifListing, AllOrOnlyAvailable)
{
    TempFolder dir;
    CapturedMessages messages;
    auto make = [&](const std::wstring& name, int exitCode) {
        WriteText(dir.File(name), L"\r\r\n[Progress]\r\r\nExit code=" + std::to_wstring(exitCode) + L"\r\r\n");
    };
    // Batch n gets exit code n - 1, so batches 1 to 5 cover codes 0 to 4. Of these only code 1,
    // batch 2, makes a file unavailable below.
    for (int code = 0; code <= 4; ++code)
        make(L"Upgrade 5 Batch " + std::to_wstring(code + 1) + L".wrkins", code);
    make(L"Upgrade 5 Batch 6.wrkins", 0);
    // Batch 6 has exit code 0 like batch 1, so the lock is the only thing that can keep it out of
    // the second listing.
    ASSERT_TRUE(WorkInstructionFile::mbLock(dir.File(L"Upgrade 5 Batch 6.wrkins")));
    make(L"~notes.wrkins", 0);                                   // visible "~" name: listed
    Touch(dir.File(L"~hidden.wrkins"), FILE_ATTRIBUTE_HIDDEN);  // hidden "~" name: a lock file
    Touch(dir.File(L"~&x.wrkins"));                              // "~&" name, even visible: a lock file
    Touch(dir.File(L"other.txt"));
    ::CreateDirectoryW(dir.File(L"folder.wrkins").c_str(), nullptr);

    // Takes its argument by value, so the listing itself is left as it was and the test does not
    // depend on the order in which files are found.
    auto sorted = [](std::vector<std::wstring> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<std::wstring> names;
    // Seven are the six batches and "~notes.wrkins". The locked batch counts here, while the
    // folder with the right extension does not.
    EXPECT_EQ(WorkInstructionFile::miListFiles(dir.Path(), names, false), 7);
    EXPECT_EQ(sorted(names), (std::vector<std::wstring>{L"Upgrade 5 Batch 1.wrkins", L"Upgrade 5 Batch 2.wrkins",
                                                        L"Upgrade 5 Batch 3.wrkins", L"Upgrade 5 Batch 4.wrkins",
                                                        L"Upgrade 5 Batch 5.wrkins", L"Upgrade 5 Batch 6.wrkins",
                                                        L"~notes.wrkins"}));
    // From the seven, batch 2 drops out for its exit code and batch 6 for its lock, which leaves
    // five. The list still holds the first result, so it must be replaced, not added to. A
    // trailing backslash makes no difference.
    EXPECT_EQ(WorkInstructionFile::miListFiles(dir.Path() + L"\\", names, true), 5);
    EXPECT_EQ(sorted(names), (std::vector<std::wstring>{L"Upgrade 5 Batch 1.wrkins", L"Upgrade 5 Batch 3.wrkins",
                                                        L"Upgrade 5 Batch 4.wrkins", L"Upgrade 5 Batch 5.wrkins",
                                                        L"~notes.wrkins"}));
    EXPECT_TRUE(WorkInstructionFile::mbUnlock(dir.File(L"Upgrade 5 Batch 6.wrkins")));

    std::vector<std::wstring> kept{L"kept"};
    // Both calls return 0 but treat the list differently: an empty folder name leaves it alone, a
    // folder that does not exist empties it.
    EXPECT_EQ(WorkInstructionFile::miListFiles(L"", kept, false), 0);
    EXPECT_EQ(kept, std::vector<std::wstring>{L"kept"});
    EXPECT_EQ(WorkInstructionFile::miListFiles(dir.File(L"none"), kept, false), 0);
    EXPECT_TRUE(kept.empty());
}
