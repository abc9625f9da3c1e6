/*
 * Drives VaultHelper against a fake vault: a test queues failures in the fake, calls the helper,
 * then checks the answer, the calls the fake recorded, the waits, the log text and the message
 * boxes. The hooks are installed through static functions in SetUp and write into the fixture
 * until TearDown removes them, so the recordings pile up over a test unless it clears them. One
 * queued failure is used up by one call, so five entries make five attempts fail and a shorter
 * list lets a later attempt succeed.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <memory>
#include <sstream>
#include "FakeVault.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "util/LogFile.h"
#include "ApplicationId.h"
#include "vault/VaultHelper.h"

namespace {

// One recorded message box. The flags are kept so that a test can check the icon as well as the
// text.
struct Box {
    std::wstring text;
    UINT flags;
};

// Counts overlapping matches too, because the search resumes one character after the last hit:
// L"aa" is found twice in L"aaa". An exact count lets a test tell "reported once" from "reported
// at every attempt".
size_t Count(const std::wstring& text, const std::wstring& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::wstring::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// A fake vault, the two logs of a run in a private folder, and hooks that
// record waits and message boxes instead of sleeping and showing them.
class VaultHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_vault.Attach(new FakeVault);
        // The retries ask for a second each, so recording the time instead of sleeping keeps the
        // tests fast. The lambda holds this, which ties its life to the fixture's.
        VaultHelper::mvSetSleepHook([this](DWORD ms) { m_waits.push_back(ms); });
        VaultHelper::mvSetMessageBoxHook([this](HWND, const std::wstring& text, UINT flags) {
            m_boxes.push_back({text, flags});
            // Each box is answered with OK, so no test waits for a user.
            return IDOK;
        });
        VaultHelper::mvSetCreateVaultHook([this](IUnknown** out) {
            // A failing m_createResult stands for a vault object that cannot be made. Otherwise
            // the helper gets the same fake that the test holds in m_vault, so what it does there
            // can be inspected.
            if (FAILED(m_createResult))
                return m_createResult;
            return m_vault->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
        });
    }
    void TearDown() override
    {
        // The hooks captured this fixture and would write into a destroyed object if they stayed
        // installed after the test.
        VaultHelper::mvSetSleepHook(nullptr);
        VaultHelper::mvSetMessageBoxHook(nullptr);
        VaultHelper::mvSetCreateVaultHook(nullptr);
        // The logs go while their folder and m_mirror still exist, since the main log was given
        // the address of m_mirror.
        m_main.reset();
        m_second.reset();
    }

    // The step through IKvdVault names the one base from which the IUnknown pointer is taken.
    IUnknown* Vault() { return static_cast<IKvdVault*>(m_vault.Get()); }
    // Only the main log is given m_mirror, so its text can be read at any moment, while the second
    // log has to be read from disk by SecondLog. The fixture owns both logs and the helper gets
    // plain pointers: a second call destroys the logs handed to the first helper.
    VaultHelper WithLogs()
    {
        m_main = std::make_unique<LogFile>(m_dir + L"\\main.log", &m_mirror, false);
        m_second = std::make_unique<LogFile>(m_dir + L"\\errors.log", nullptr, false);
        EXPECT_TRUE(m_main->mbOpen());
        EXPECT_TRUE(m_second->mbOpen());
        return VaultHelper(Vault(), m_main.get(), m_second.get());
    }
    VaultHelper WithoutLogs() { return VaultHelper(Vault(), nullptr, nullptr); }
    // Needs WithLogs first, since m_second is null until then. The log is closed before its file
    // is read, so call this after the last line that the test wants to find there. Bytes are
    // widened one by one, which is right for ASCII text only.
    std::wstring SecondLog()
    {
        m_second->mvClose();
        std::string s = gsReadFileBytes(m_temp.File(L"errors.log"));
        return std::wstring(s.begin(), s.end());
    }

    TempFolder m_temp{L"trvvh"};
    // Initialised from m_temp, so it must stay declared after it.
    const std::wstring m_dir = m_temp.Path();
    ComPtr<FakeVault> m_vault;
    HRESULT m_createResult = S_OK;
    std::vector<DWORD> m_waits;
    std::vector<Box> m_boxes;
    std::wstring m_mirror;
    std::unique_ptr<LogFile> m_main, m_second;
};

// The literal is too large for a signed 32-bit HRESULT and therefore unsigned; the cast makes it
// negative, which is what FAILED tests for. This code makes a check-out set its locked flag.
constexpr HRESULT kLockedElsewhere = static_cast<HRESULT>(0x80040400);
// A check-in that fails with this code also names the holder of the lock.
constexpr HRESULT kLockedByOther = static_cast<HRESULT>(0x80040215);
// Undoing a check-out treats this code as success.
constexpr HRESULT kNotLocked = static_cast<HRESULT>(0x80040210);

}  // namespace

TEST_F(VaultHelperTest, CheckOutRetriesFiveTimesOneSecondApart)
{
    FakeFile& f = m_vault->AddFile(7, 3, L"bolt.vtnprt");
    // As many failures as there are attempts. A sixth attempt would find the list empty and
    // succeed, so the false answer also proves that the helper stops at five.
    f.lockFailures.assign(5, kLockedElsewhere);
    VaultHelper h = WithLogs();
    bool locked = false;
    EXPECT_FALSE(h.mbCheckOutFile(7, 3, nullptr, true, &locked));
    EXPECT_TRUE(locked);
    EXPECT_EQ(5u, f.lockCalls.size());
    EXPECT_EQ(std::vector<DWORD>(5, 1000), m_waits);  // the last failure waits too
    // The folder id, 3, comes first in the recorded lock call.
    EXPECT_EQ(3, f.lockCalls[0][0]);
    // Same code five times: the warning and the vault's text once; the closing error once.
    EXPECT_EQ(1u, Count(m_mirror, L"WARNING: Failed to check out file 'C:\\Vault\\bolt.vtnprt'. Reason:"));
    EXPECT_EQ(1u, Count(m_mirror, L"Vault error 80040400"));
    EXPECT_EQ(1u, Count(m_mirror, L"ERROR: Failed to check out file 'C:\\Vault\\bolt.vtnprt'."));
    std::wstring second = SecondLog();
    EXPECT_EQ(1u, Count(second, L"WARNING: Failed to check out file"));
    EXPECT_EQ(1u, Count(second, L"ERROR: Failed to check out file"));
    // With logs at hand the failure is reported there and no box interrupts the run.
    EXPECT_TRUE(m_boxes.empty());

    // Success on the third attempt.
    f.lockFailures = {E_FAIL, E_FAIL};
    m_waits.clear();
    // Starts as true to prove that a successful check-out resets the flag left by an earlier
    // failure.
    locked = true;
    EXPECT_TRUE(h.mbCheckOutFile(7, 3, nullptr, true, &locked));
    EXPECT_FALSE(locked);
    // One wait for each of the two failures and none after the success.
    EXPECT_EQ(2u, m_waits.size());
}

TEST_F(VaultHelperTest, CheckOutWithoutRetryFailsAtOnce)
{
    FakeFile& f = m_vault->AddFile(7, 3, L"bolt.vtnprt");
    // The second entry would make a wrongly repeated attempt fail as well, and it would show up in
    // lockCalls. The null pointer in the call below shows that the locked flag is optional.
    f.lockFailures = {E_FAIL, E_FAIL};
    VaultHelper h = WithoutLogs();
    EXPECT_FALSE(h.mbCheckOutFile(7, 3, nullptr, false, nullptr));
    EXPECT_EQ(1u, f.lockCalls.size());
    EXPECT_TRUE(m_waits.empty());
    // Without logs: the vault's text in a box, then the closing text 116.
    ASSERT_EQ(2u, m_boxes.size());
    // E_FAIL is 0x80004005, and the fake's error text carries the code in hex.
    EXPECT_EQ(L"Vault error 80004005", m_boxes[0].text);
    EXPECT_EQ(L"Failed to check out file 'C:\\Vault\\bolt.vtnprt'.", m_boxes[1].text);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), m_boxes[1].flags & MB_ICONMASK);
}

TEST_F(VaultHelperTest, CheckOutWithoutLogsShowsEveryDistinctCode)
{
    FakeFile& f = m_vault->AddFile(7, 3, L"bolt.vtnprt");
    // A code is compared with the one just before it, not with all earlier ones. The run E_FAIL,
    // E_FAIL, locked, E_FAIL, E_FAIL therefore gives boxes at attempts 1, 3 and 4, and E_FAIL is
    // shown twice.
    f.lockFailures = {E_FAIL, E_FAIL, kLockedElsewhere, E_FAIL, E_FAIL};
    VaultHelper h = WithoutLogs();
    EXPECT_FALSE(h.mbCheckOutFile(7, 3, nullptr, true, nullptr));
    // Three changes of code, no closing box with retry on.
    ASSERT_EQ(3u, m_boxes.size());
    EXPECT_EQ(L"Vault error 80004005", m_boxes[0].text);
    EXPECT_EQ(L"Vault error 80040400", m_boxes[1].text);
    EXPECT_EQ(L"Vault error 80004005", m_boxes[2].text);
}

TEST_F(VaultHelperTest, GetFileCopyRetriesThenReports)
{
    FakeFile& f = m_vault->AddFile(9, 2, L"frame.vtnasm");
    f.getCopyFailures.assign(5, E_FAIL);
    VaultHelper h = WithLogs();
    EXPECT_FALSE(h.mbGetFileCopy(9, 2, nullptr, 4));
    ASSERT_EQ(5u, f.getCopyCalls.size());
    // The 4 is the last argument of the call and the 2 is the folder id.
    EXPECT_EQ((std::vector<long>{4, 2, 1}), f.getCopyCalls[0]);
    // The null target reaches the vault as an empty path.
    EXPECT_EQ(L"", f.getCopyTargets[0]);
    EXPECT_EQ(5u, m_waits.size());
    // This message names the file alone, where the check-out message gives the full path.
    EXPECT_EQ(1u, Count(m_mirror, L"WARNING: Failed to get copy of file 'frame.vtnasm'. Reason:"));
    EXPECT_EQ(1u, Count(m_mirror, L"ERROR: Failed to get copy of file 'frame.vtnasm'."));

    // A single failure is absorbed by the second attempt.
    f.getCopyFailures = {E_FAIL};
    EXPECT_TRUE(h.mbGetFileCopy(9, 2, nullptr, 0));
}

TEST_F(VaultHelperTest, BatchUnlockWalksItemsFromLastToFirst)
{
    FakeFile& f = m_vault->AddFile(11, 5, L"asm.vtnasm");
    m_vault->unlockItems = 3;
    VaultHelper h = WithoutLogs();
    // The journal is compared as a whole, so the order counts: comment, selection of file 11 in
    // folder 5, preparation, one entry per item, commit. With three items the indexes run 2, 1, 0,
    // and only item 0, handled last, carries true.
    EXPECT_TRUE(h.mbRunBatchUnlock(&f, nullptr, L"upgraded", 1));
    EXPECT_EQ((std::vector<std::wstring>{L"Comment:upgraded", L"Selection:11,5", L"Prepare:1", L"Set:2:18:false",
                                         L"Set:1:18:false", L"Set:0:18:true", L"Commit"}),
              m_vault->unlock.calls);

    m_vault->unlock.calls.clear();
    // The last argument goes to the preparation and also changes the value set on the items: 1
    // gives 18, 6 gives 22. An empty comment is still passed on.
    EXPECT_TRUE(h.mbRunBatchUnlock(&f, nullptr, L"", 6));
    EXPECT_EQ((std::vector<std::wstring>{L"Comment:", L"Selection:11,5", L"Prepare:6", L"Set:2:22:false",
                                         L"Set:1:22:false", L"Set:0:22:true", L"Commit"}),
              m_vault->unlock.calls);

    // A declined preparation does nothing more.
    m_vault->unlock.calls.clear();
    m_vault->prepareAnswers = {false};
    EXPECT_FALSE(h.mbRunBatchUnlock(&f, nullptr, L"", 1));
    // Prepare is the last entry, so no item was set and nothing was committed.
    EXPECT_EQ(L"Prepare:1", m_vault->unlock.calls.back());
    // COM errors reach the caller.
    m_vault->commitFailures = {E_FAIL};
    // The declined answer is used up, so this run gets as far as the commit. The exception leaves
    // mbRunBatchUnlock uncaught; mbCheckInFile and mbUndoCheckOut are the ones that turn such an
    // error into false.
    EXPECT_THROW(h.mbRunBatchUnlock(&f, nullptr, L"", 1), ComError);
}

TEST_F(VaultHelperTest, CheckInGivesTheNewVersion)
{
    FakeFile& f = m_vault->AddFile(11, 5, L"asm.vtnasm");
    // Differs from the folder id 5 and from the initial 0, so the 4 can only have come from the
    // file.
    f.currentVersion = 4;
    VaultHelper h = WithLogs();
    long version = 0;
    EXPECT_TRUE(h.mbCheckInFile(11, L"done", &version, nullptr, false));
    EXPECT_EQ(4, version);
    EXPECT_TRUE(m_waits.empty());
    EXPECT_EQ(L"", m_mirror);
}

TEST_F(VaultHelperTest, CheckInLockedByAnotherUserNamesTheHolder)
{
    FakeFile& f = m_vault->AddFile(11, 5, L"asm.vtnasm");
    f.lockUser = gpoOwnFake<IKvdUser>(new StubUser(3, L"anna", L"Anna Berg"));
    f.lockComputer = L"WS-7";
    m_vault->commitFailures.assign(5, kLockedByOther);
    VaultHelper h = WithLogs();
    // An unlikely start value, to show that a failed check-in leaves the caller's version
    // untouched.
    long version = -5;
    EXPECT_FALSE(h.mbCheckInFile(11, L"done", &version, nullptr, false));
    EXPECT_EQ(-5, version);
    EXPECT_EQ(5u, m_waits.size());
    // Five failures with the same code: the warning, the vault's text and text 217 once.
    EXPECT_EQ(1u, Count(m_mirror, L"WARNING: Failed to check in file 'asm.vtnasm'. Reason:"));
    EXPECT_EQ(1u, Count(m_mirror, L"Vault error 80040215"));
    EXPECT_EQ(1u, Count(m_mirror, L"File 'asm.vtnasm' is locked by user anna on machine WS-7"));
    EXPECT_EQ(1u, Count(m_mirror, L"ERROR: Failed to check in file 'asm.vtnasm. File is not converted."));
    std::wstring second = SecondLog();
    // The holder of the lock is named in the main log only; the second log still gets the closing
    // error.
    EXPECT_EQ(0u, Count(second, L"is locked by user"));
    EXPECT_EQ(1u, Count(second, L"File is not converted."));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(VaultHelperTest, CheckInWhosePreparationDeclinesIsAFailure)
{
    m_vault->AddFile(11, 5, L"asm.vtnasm");
    // A declined preparation raises no COM error, yet it counts as a failed attempt and is retried
    // with the same waits.
    m_vault->prepareAnswers.assign(5, false);
    VaultHelper h = WithoutLogs();
    EXPECT_FALSE(h.mbCheckInFile(11, L"", nullptr, nullptr, false));
    EXPECT_EQ(5u, m_waits.size());
    // Looks at the last journal entry only, which belongs to the fifth attempt: it ended before a
    // commit.
    EXPECT_EQ(0u, Count(m_vault->unlock.calls.back(), L"Commit"));
    // Without logs: the reason once, then text 117.
    ASSERT_EQ(2u, m_boxes.size());
    EXPECT_EQ(L"Failed to check in file 'asm.vtnasm'.", m_boxes[1].text);

    // Quiet: no closing box; a later attempt that goes on succeeds.
    m_boxes.clear();
    // Two declines, then the third attempt goes through. The one box is the reason, shown once
    // because it did not change between the attempts.
    m_vault->prepareAnswers = {false, false};
    EXPECT_TRUE(h.mbCheckInFile(11, L"", nullptr, nullptr, true));
    EXPECT_EQ(1u, m_boxes.size());
}

TEST_F(VaultHelperTest, UndoCheckOut)
{
    FakeFile& f = m_vault->AddFile(11, 5, L"asm.vtnasm");
    (void)f;
    VaultHelper h = WithLogs();
    EXPECT_TRUE(h.mbUndoCheckOut(11, nullptr));
    // Entry 2 follows the comment and the selection. Undo uses the same batch unlock as a
    // check-in, but prepares it with 6.
    EXPECT_EQ(L"Prepare:6", m_vault->unlock.calls[2]);

    // Not checked out: success without a word.
    m_vault->commitFailures = {kNotLocked};
    EXPECT_TRUE(h.mbUndoCheckOut(11, nullptr));
    EXPECT_EQ(L"", m_mirror);

    // One queued error is enough for a failure, so undo makes a single attempt; a retry would have
    // found the list empty and succeeded.
    m_vault->commitFailures = {E_FAIL};
    EXPECT_FALSE(h.mbUndoCheckOut(11, nullptr));
    EXPECT_EQ(1u, Count(m_mirror, L"ERROR: Failed to undo check out for file 'asm.vtnasm'."));
    EXPECT_EQ(1u, Count(m_mirror, L"Vault error 80004005"));

    // A declined preparation is a failure too.
    m_vault->prepareAnswers = {false};
    EXPECT_FALSE(h.mbUndoCheckOut(11, nullptr));
    // Two in all, because m_mirror still holds the error of the call before.
    EXPECT_EQ(2u, Count(m_mirror, L"ERROR: Failed to undo check out"));
    EXPECT_TRUE(m_boxes.empty());

    VaultHelper quietHelper = WithoutLogs();
    m_vault->commitFailures = {E_FAIL};
    // The last argument decides about the closing box: false leaves only the vault's text.
    EXPECT_FALSE(quietHelper.mbUndoCheckOut(11, nullptr, false));
    ASSERT_EQ(1u, m_boxes.size());  // only the vault's text
    m_vault->commitFailures = {E_FAIL};
    EXPECT_FALSE(quietHelper.mbUndoCheckOut(11, nullptr, true));
    // One box from the call before plus two from this one. The closing text is at index 1, so here
    // it comes first, unlike in a check-out.
    ASSERT_EQ(3u, m_boxes.size());
    EXPECT_EQ(L"Failed to undo check out for file 'asm.vtnasm'.", m_boxes[1].text);
}

TEST_F(VaultHelperTest, MissingFileIsReportedByRouting)
{
    VaultHelper logged = WithLogs();
    EXPECT_FALSE(logged.mpoGetFile(99));
    EXPECT_EQ(1u, Count(m_mirror, L"Vault error 80040201"));
    EXPECT_TRUE(m_boxes.empty());
    // The file lookup fails before the first lock attempt, so even with retry on there is no wait.
    EXPECT_FALSE(logged.mbCheckOutFile(99, 1, nullptr, true, nullptr));
    EXPECT_TRUE(m_waits.empty());

    // Without logs a COM error of the file lookup shows nothing; a folder's shows a box.
    VaultHelper plain = WithoutLogs();
    EXPECT_FALSE(plain.mpoGetFile(99));
    EXPECT_TRUE(m_boxes.empty());
    m_vault->getObjectFailures = {E_FAIL};
    EXPECT_FALSE(plain.mpoGetFolder(4));
    EXPECT_EQ(1u, m_boxes.size());
    // The queued failure is used up, so the same folder is now found.
    EXPECT_TRUE(plain.mpoGetFolder(4));
}

TEST_F(VaultHelperTest, Dictionaries)
{
    VaultHelper h = WithLogs();
    // Neither 0 nor -1, so each check below proves that the call really wrote to value.
    long value = 5;
    // A key that does not exist reads as 0 with success.
    EXPECT_TRUE(h.mbReadDictionaryInt(L"TV_1F", 12, value, 3));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(h.mbMarkFileShared(L"TV_1F", 12, 1, 3));
    // The key joins the file id 12 and the last argument 3 with a dash, and the number is stored
    // as text. Reading builds the same key.
    EXPECT_EQ(L"1", m_vault->dictionaries[L"TV_1F"]->values[L"12-3"]);
    EXPECT_TRUE(h.mbReadDictionaryInt(L"TV_1F", 12, value, 3));
    EXPECT_EQ(1, value);

    // A dictionary that cannot be opened reads as -1 with failure.
    m_vault->dictionaryFailures = {E_ACCESSDENIED};
    value = 5;
    EXPECT_FALSE(h.mbReadDictionaryInt(L"TV_1F", 12, value, 3));
    EXPECT_EQ(-1, value);
    EXPECT_EQ(1u, Count(m_mirror, L"ERROR: Failed to open dictionary 'TV_1F'. Reason:"));
    // A failed read also gives -1.
    m_vault->dictionaries[L"TV_1F"]->failures = {E_FAIL};
    EXPECT_FALSE(h.mbReadDictionaryInt(L"TV_1F", 12, value, 3));
    EXPECT_EQ(-1, value);
    EXPECT_EQ(1u, Count(m_mirror, L"ERROR: Failed to read from Korvid dictionary 'TV_1F'. Reason:"));

    // The overwrite flag; a store that is not S_OK is no success.
    EXPECT_TRUE(h.mbGetOverwriteFlag(value));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(h.mbSetOverwriteFlag(1));
    EXPECT_EQ(L"1", m_vault->dictionaries[L"OverwriteStatus"]->values[L"OverwriteFlag"]);
    EXPECT_TRUE(h.mbGetOverwriteFlag(value));
    EXPECT_EQ(1, value);
    // S_FALSE passes SUCCEEDED, so the helper has to compare with S_OK to give false here.
    m_vault->dictionaries[L"OverwriteStatus"]->failures = {S_FALSE};
    EXPECT_FALSE(h.mbSetOverwriteFlag(0));
    m_vault->dictionaries[L"OverwriteStatus"]->failures = {E_FAIL};
    EXPECT_FALSE(h.mbSetOverwriteFlag(0));
    // Of the two stores that failed, only one logged this text.
    EXPECT_EQ(1u, Count(m_mirror, L"ERROR: Failed to set the overwrite flag, reason:"));
    m_vault->dictionaries[L"OverwriteStatus"]->failures = {E_FAIL};
    EXPECT_FALSE(h.mbMarkFileShared(L"OverwriteStatus", 12, 2, 1));
    EXPECT_EQ(1u, Count(m_mirror, L"ERROR: Failed to mark file with id '12' as shared. Reason:"));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(VaultHelperTest, IncreaseRevisions)
{
    // Failures tied to single ids. They do not stop the run: all three ids are handed over, the
    // answer is true, and files 8 and 9 come back in the list with their error texts.
    m_vault->revisionFailures = {{8, E_FAIL}, {9, kLockedByOther}};
    VaultHelper h = WithLogs();
    std::vector<std::pair<long, std::wstring>> failures;
    EXPECT_TRUE(h.mbIncreaseRevisions({7, 8, 9}, L"rev", failures));
    EXPECT_EQ((std::vector<long>{7, 8, 9}), m_vault->revisionIds);
    EXPECT_EQ((std::vector<std::pair<long, std::wstring>>{{8, L"Vault error 80004005"}, {9, L"Vault error 80040215"}}),
              failures);

    // A COM error is reported in the logs only, and the answer is false.
    VaultHelper plain = WithoutLogs();
    m_vault->revisionRunFailures = {E_FAIL};
    // Emptied so that the check below proves that a run failing as a whole adds no entries. The
    // caller then has only the false answer to go by.
    failures.clear();
    EXPECT_FALSE(plain.mbIncreaseRevisions({7}, L"rev", failures));
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(m_boxes.empty());
    m_vault->revisionRunFailures = {E_FAIL};
    EXPECT_FALSE(h.mbIncreaseRevisions({7}, L"rev", failures));
    EXPECT_EQ(1u, Count(m_mirror, L"Vault error 80004005"));
}

TEST_F(VaultHelperTest, LocalCache)
{
    m_vault->rootFolderId = 42;
    VaultHelper h = WithoutLogs();
    EXPECT_TRUE(h.mbClearLocalCache());
    EXPECT_TRUE(h.mbClearLocalCacheForFile(L"C:\\Vault\\a.vtnprt"));
    // Clearing everything works through the root folder, here 42, while a single file is given by
    // its path. Each selection is followed by its own run.
    EXPECT_EQ((std::vector<std::wstring>{L"Folder:3:42:-1", L"Run:0", L"Path:C:\\Vault\\a.vtnprt", L"Run:0"}),
              m_vault->cacheJournal);
    VaultHelper none;
    EXPECT_FALSE(none.mbClearLocalCache());
}

TEST_F(VaultHelperTest, UsersInTheVaultsOrder)
{
    m_vault->users = {gpoOwnFake<IKvdUser>(new StubUser(4, L"b", L"B")), gpoOwnFake<IKvdUser>(new StubUser(2, L"a", L"A"))};
    VaultHelper h = WithoutLogs();
    // Three empty entries beforehand, to show that the list is replaced and not appended to.
    std::vector<ComPtr<IKvdUser>> users(3);
    EXPECT_EQ(2, h.miGetAllUsers(users));
    ASSERT_EQ(2u, users.size());
    long id = 0;
    users[0]->get_ID(&id);
    // Id 4 stays ahead of id 2: the vault's order is kept, not sorted.
    EXPECT_EQ(4, id);
    EXPECT_TRUE(h.mpoGetLoggedInUser());

    m_vault->userFailures = {E_FAIL};
    // Shows a box and also throws, so the caller has to be ready for ComError instead of testing a
    // result.
    EXPECT_THROW(h.miGetAllUsers(users), ComError);
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(L"Vault error 80004005", m_boxes[0].text);

    VaultHelper none;
    EXPECT_THROW(none.miGetAllUsers(users), ComError);
    EXPECT_EQ(L"Failed to get IKvdUserMgr interface.", m_boxes.back().text);
}

TEST_F(VaultHelperTest, LoginPassesTheApplicationIdentifier)
{
    // Has no vault yet; a login fetches one through the create hook.
    VaultHelper h;
    EXPECT_TRUE(h.mbLoginToVault(nullptr, L"Demo"));
    ASSERT_EQ(1u, m_vault->loginAppIds.size());
    EXPECT_EQ(gszTravisoApplicationId, m_vault->loginAppIds[0]);
    EXPECT_EQ(36u, m_vault->loginAppIds[0].size());
    EXPECT_EQ(L"Demo", m_vault->loginNames[0]);
    EXPECT_TRUE(h.mpoGetVault());

    // Not logged in through the client: the reason, then the hint without an icon.
    m_vault->loginFailures = {static_cast<HRESULT>(0x80040226)};
    EXPECT_FALSE(h.mbLoginToVault(nullptr, L"Demo"));
    ASSERT_EQ(2u, m_boxes.size());
    EXPECT_EQ(L"Could not open the Korvid file vault.\nCause: Vault error 80040226", m_boxes[0].text);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), m_boxes[0].flags & MB_ICONMASK);
    EXPECT_EQ(L"Please log in to the vault from the task bar menu and press the Next button.", m_boxes[1].text);
    EXPECT_EQ(0u, m_boxes[1].flags & MB_ICONMASK);
    // The identifier is passed to the vault but must not appear in a text shown to the user.
    for (const auto& b : m_boxes)
        EXPECT_EQ(std::wstring::npos, b.text.find(gszTravisoApplicationId));

    m_boxes.clear();
    m_createResult = REGDB_E_CLASSNOTREG;
    EXPECT_FALSE(h.mbLoginToVault(nullptr, L"Demo"));
    // The helper held a vault from the earlier login; a failed creation leaves it with none.
    EXPECT_FALSE(h.mpoGetVault());
    ASSERT_EQ(1u, m_boxes.size());
    // Position 0 means that the box begins with this text; what follows it is left open.
    EXPECT_EQ(0u, m_boxes[0].text.find(L"Cannot create interface towards Korvid.\n"));
}

TEST_F(VaultHelperTest, VersionCheck)
{
    VaultHelper h;
    // No login is needed, as the helper obtains the vault object itself.
    EXPECT_TRUE(h.mbCheckVaultVersion());
    EXPECT_EQ((std::vector<long>{8, 0}), m_vault->versionChecks[0]);
    // This code means that the version is too old and gets the plain requirement text. Another
    // error, such as E_FAIL below, is reported with its cause.
    m_vault->versionFailures = {static_cast<HRESULT>(0x8004023E)};
    EXPECT_FALSE(h.mbCheckVaultVersion());
    m_vault->versionFailures = {E_FAIL};
    EXPECT_FALSE(h.mbCheckVaultVersion());
    ASSERT_EQ(2u, m_boxes.size());
    EXPECT_EQ(L"Vortan Korvid 2008 or later is required in order to use upgrader.", m_boxes[0].text);
    EXPECT_EQ(0u, m_boxes[0].flags & MB_ICONMASK);
    EXPECT_EQ(L"Could not verify Vortan Korvid version.\nCause: Vault error 80004005", m_boxes[1].text);
    // No vault object: false without a message.
    m_createResult = E_FAIL;
    EXPECT_FALSE(h.mbCheckVaultVersion());
    EXPECT_EQ(2u, m_boxes.size());
}

TEST_F(VaultHelperTest, ConstructionAndLocalVersion)
{
    // An object without the vault interface leaves the helper without a vault.
    auto notAVault = gpoOwnFake<IKvdFile5>(new FakeFile);
    // The constructor asks the object for the vault interface. Later calls then answer false
    // without a box.
    VaultHelper h(notAVault.Get(), nullptr, nullptr);
    EXPECT_FALSE(h.mpoGetVault());
    EXPECT_FALSE(h.mbCheckOutFile(1, 1, nullptr, true, nullptr));
    EXPECT_TRUE(m_boxes.empty());

    FakeFile& f = m_vault->AddFile(3, 1, L"p.vtnprt");
    VaultHelper v = WithoutLogs();
    f.localVersion = -1;
    EXPECT_TRUE(v.mbLocalVersionUnset(3, 1));
    f.localVersion = 2;
    EXPECT_FALSE(v.mbLocalVersionUnset(3, 1));
    f.localVersion = -1;
    // The version is still -1, which alone would give true, so the false answer comes from the
    // failed query.
    f.localVersionFailures = {E_FAIL};
    EXPECT_FALSE(v.mbLocalVersionUnset(3, 1));
    EXPECT_EQ(S_FALSE, v.mhGetObjectsBatch(nullptr, nullptr));
}
