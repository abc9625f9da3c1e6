// VaultHelper against the vault client stand-in: a real vault database,
// archive and local view, the vault object by class id and OleRun.
#include <gtest/gtest.h>
#include "SpMgr.h"
#include "VaultTestSupport.h"
#include "vault/VaultDatabase.h"
#include "vault/VaultHelper.h"

namespace {

// Logs a VaultHelper in to the generated vault before each test. Hooks record waits and message
// boxes, so retries take no real time and no box blocks the run. Tests cause failures through the
// Faults table and count operations through the Journal table of the vault's database.
class VaultHelperStandIn : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        VaultHelper::mvSetSleepHook([this](DWORD ms) { m_waits.push_back(ms); });
        VaultHelper::mvSetMessageBoxHook([this](HWND, const std::wstring& text, UINT) {
            m_boxes.push_back(text);
            return IDOK;
        });
        // A failed assertion here skips the test body, but TearDown still runs. The login message
        // shows the first box text, if there was one.
        ASSERT_TRUE(m_helper.mbCheckVaultVersion());
        ASSERT_TRUE(m_helper.mbLoginToVault(nullptr, m_view.msVaultName)) << (m_boxes.empty() ? L"" : m_boxes[0]).c_str();
    }
    void TearDown() override
    {
        // The logged-in helper is replaced while the vault still exists; the base class takes the
        // vault down last.
        m_helper = VaultHelper();
        VaultHelper::mvSetSleepHook(nullptr);
        VaultHelper::mvSetMessageBoxHook(nullptr);
        VaultTest::TearDown();
    }
    void Fault(long id, const wchar_t* operation, HRESULT hr, int times)
    {
        // Remaining holds how many times the fault is to strike. The code is stored as a signed
        // number, so 0x80040400 becomes -2147220480.
        Db().mlExecute(L"INSERT OR REPLACE INTO Faults(DocumentID, Operation, HResult, Remaining) VALUES(?, ?, ?, ?)",
                       {int64_t{id}, std::wstring(operation), int64_t{static_cast<long>(hr)}, int64_t{times}});
    }
    int64_t Calls(long id, const wchar_t* operation)
    {
        // Counts the journaled tries of an operation on one document, those hit by a fault
        // included.
        return giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM Journal WHERE Operation = ? AND DocumentID = ?",
                                      {std::wstring(operation), int64_t{id}}));
    }
    long Version(IKvdFile5* file)
    {
        // The result is not checked, so a failed call shows up as version 0.
        long v = 0;
        file->get_CurrentVersion(&v);
        return v;
    }
    bool Locked(IKvdFile5* file)
    {
        VARIANT_BOOL b = VARIANT_FALSE;
        file->get_IsLocked(&b);
        // VARIANT_TRUE is -1, so the comparison is with VARIANT_FALSE and not with 1.
        return b != VARIANT_FALSE;
    }
    std::wstring LocalPath(IKvdFile5* file, long folder)
    {
        Bstr path;
        file->GetLocalPath(folder, path.Put());
        return path.Str();
    }

    VaultHelper m_helper;
    std::vector<DWORD> m_waits;
    std::vector<std::wstring> m_boxes;
};

}  // namespace

// Follows one document through check-out, edit, check-in, a fresh fetch and an undone check-out,
// with no retry and no message box along the way.
TEST_F(VaultHelperStandIn, CheckOutCheckInGetAndUndo)
{
    const VaultGenDocument& doc = Document(1);
    long id = static_cast<long>(doc.mlID), folder = static_cast<long>(doc.mlFolderID);
    ComPtr<IKvdFile5> file = m_helper.mpoGetFile(id);
    ASSERT_TRUE(file);
    long before = Version(file.Get());

    bool lockedElsewhere = true;
    ASSERT_TRUE(m_helper.mbCheckOutFile(id, folder, nullptr, true, &lockedElsewhere));
    EXPECT_TRUE(Locked(file.Get()));
    std::wstring path = LocalPath(file.Get(), folder);
    ASSERT_TRUE(gbWriteTextFile(path, "upgraded content\n")) << path.c_str();

    long after = 0;
    ASSERT_TRUE(m_helper.mbCheckInFile(id, L"upgraded by the helper", &after, nullptr, true));
    // A check-in adds exactly one version and reports its number.
    EXPECT_EQ(before + 1, after);
    EXPECT_FALSE(Locked(file.Get()));
    EXPECT_EQ(L"upgraded by the helper",
              gsKvdText(Db().mvScalar(L"SELECT Comment FROM Versions WHERE DocumentID = ? AND Version = ?",
                                      {int64_t{id}, int64_t{after}})));

    // The new version holds the local file's content: cleared and fetched again.
    ASSERT_TRUE(m_helper.mbClearLocalCacheForFile(path));
    // The local file has to be gone first. Otherwise the content read below could be the copy
    // written by this test and not the one from the archive.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
    ASSERT_TRUE(m_helper.mbGetFileCopy(id, folder, nullptr, after));
    EXPECT_EQ(L"upgraded content\n", gsReadTextFile(path));
    EXPECT_FALSE(m_helper.mbLocalVersionUnset(id, folder));

    // Undo leaves the version as it was; an undo of a file not checked out is silent success.
    ASSERT_TRUE(m_helper.mbCheckOutFile(id, folder, nullptr, false, nullptr));
    EXPECT_TRUE(m_helper.mbUndoCheckOut(id, nullptr));
    EXPECT_FALSE(Locked(file.Get()));
    // The version is compared with the number from the check-in, so an undo that created a version
    // would fail here.
    EXPECT_EQ(after, Version(file.Get()));
    EXPECT_TRUE(m_helper.mbUndoCheckOut(id, nullptr));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(m_waits.empty());
}

// Runs the retry limit for check-out and check-in. The steps build on each other: faults are used
// up before the next step, and the file checked out in the second step is the one checked in at
// the end.
TEST_F(VaultHelperStandIn, InjectedFailuresAreRetriedFiveTimes)
{
    const VaultGenDocument& doc = Document(1);
    long id = static_cast<long>(doc.mlID), folder = static_cast<long>(doc.mlFolderID);
    ComPtr<IKvdFile5> file = m_helper.mpoGetFile(id);

    Fault(id, L"LockFile", static_cast<HRESULT>(0x80040400), 5);
    // Starts as false, so the true expected below must come from the helper.
    bool lockedElsewhere = false;
    EXPECT_FALSE(m_helper.mbCheckOutFile(id, folder, nullptr, true, &lockedElsewhere));
    EXPECT_TRUE(lockedElsewhere);
    EXPECT_EQ(5, Calls(id, L"LockFile"));
    // Five tries give five waits of 1000 ms, so the helper also waits after the last failed try.
    EXPECT_EQ(std::vector<DWORD>(5, 1000), m_waits);
    EXPECT_EQ(1u, m_boxes.size());  // one code, reported once
    EXPECT_FALSE(Locked(file.Get()));

    // Two failures, then the check-out goes through.
    m_waits.clear();
    Fault(id, L"LockFile", E_FAIL, 2);
    ASSERT_TRUE(m_helper.mbCheckOutFile(id, folder, nullptr, true, nullptr));
    // Two waits mean that the third try succeeded.
    EXPECT_EQ(2u, m_waits.size());
    long version = Version(file.Get());

    // A preparation that declines five times checks nothing in.
    m_waits.clear();
    // The code 1 is S_FALSE, which FAILED() does not catch, so the helper has to look at the go-on
    // answer as well.
    Fault(id, L"Prepare", 1, 5);
    // An impossible version number, to show that the output is left alone when nothing is checked
    // in.
    long reported = -1;
    EXPECT_FALSE(m_helper.mbCheckInFile(id, L"x", &reported, nullptr, true));
    EXPECT_EQ(-1, reported);
    EXPECT_EQ(5u, m_waits.size());
    EXPECT_TRUE(Locked(file.Get()));
    EXPECT_EQ(version, Version(file.Get()));

    // Locked by another user twice, then checked in.
    m_waits.clear();
    Fault(id, L"CheckIn", static_cast<HRESULT>(0x80040215), 2);
    EXPECT_TRUE(m_helper.mbCheckInFile(id, L"x", &reported, nullptr, true));
    // Only the successful third try creates a version; the two failed ones leave no gap in the
    // numbers.
    EXPECT_EQ(version + 1, reported);
    EXPECT_EQ(2u, m_waits.size());
}

// Covers the helper's smaller services on one vault: stored flags, revisions, users and clearing
// the whole local cache.
TEST_F(VaultHelperStandIn, DictionariesRevisionsUsersAndCache)
{
    // Starts at 7 so that the 0 expected below must have been written by the helper: an entry not
    // yet set reads as 0, with success.
    long value = 7;
    EXPECT_TRUE(m_helper.mbGetOverwriteFlag(value));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(m_helper.mbSetOverwriteFlag(1));
    EXPECT_TRUE(m_helper.mbGetOverwriteFlag(value));
    EXPECT_EQ(1, value);
    // The variable still holds 1 from the flag above, so the 0 again proves that a missing entry
    // is written out as 0.
    EXPECT_TRUE(m_helper.mbReadDictionaryInt(L"TV_5A", 12, value, 2));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(m_helper.mbMarkFileShared(L"TV_5A", 12, 2, 2));
    EXPECT_TRUE(m_helper.mbReadDictionaryInt(L"TV_5A", 12, value, 2));
    EXPECT_EQ(2, value);

    const VaultGenDocument& doc = Document(2);
    long id = static_cast<long>(doc.mlID);
    ComPtr<IKvdFile5> file = m_helper.mpoGetFile(id);
    Bstr before, after;
    file->get_Revision(before.Put());
    std::vector<std::pair<long, std::wstring>> failures;
    EXPECT_TRUE(m_helper.mbIncreaseRevisions({id}, L"new revision", failures));
    EXPECT_TRUE(failures.empty());
    file->get_Revision(after.Put());
    // The same file object is asked before and after, so it must report the new revision without
    // being fetched again.
    EXPECT_NE(before.Str(), after.Str());

    std::vector<ComPtr<IKvdUser>> users;
    EXPECT_GE(m_helper.miGetAllUsers(users), 1);
    Bstr login;
    ComPtr<IKvdUser> me = m_helper.mpoGetLoggedInUser();
    ASSERT_TRUE(me);
    me->get_Name(login.Put());
    EXPECT_EQ(L"tester", login.Str());

    // The whole local view is cleared.
    long folder = static_cast<long>(doc.mlFolderID);
    // The file is fetched first, so that there is something on disk for the clearing to remove.
    ASSERT_TRUE(m_helper.mbGetFileCopy(id, folder, nullptr, 0));
    std::wstring path;
    {
        Bstr p;
        file->GetLocalPath(folder, p.Put());
        path = p.Str();
    }
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
    EXPECT_TRUE(m_helper.mbClearLocalCache());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
    EXPECT_TRUE(m_boxes.empty());
}

// Sends one batch with two procedures to the database found through the vault view's name, and
// compares both row counts with the generated data.
TEST_F(VaultHelperStandIn, DatabaseOfTheVaultViewAnswersTheAnalysisBatch)
{
    // The leading :: is needed because the fixture has a method named Db that hides the class.
    RefPtr<::Db> db = gpoOpenVaultDatabase(m_view.msVaultName);
    ASSERT_TRUE(db);
    const VaultGenDocument& assembly = Document(2);
    wchar_t sql[256];
    // Each number takes at most ten digits, so the text stays below 200 characters and fits the
    // buffer.
    swprintf(sql, 256,
             L"Set Transaction Isolation Level READ UNCOMMITTED\nExec KAZ_GetSimpleXRefs %u \n"
             L"Exec KAZ_GetVNLastSavedWithByVer %u, %u \nSet Transaction Isolation Level READ COMMITTED\n",
             static_cast<unsigned>(assembly.mlID), static_cast<unsigned>(assembly.mlID),
             static_cast<unsigned>(assembly.mlFolderID));
    SpResultPtr r;
    ASSERT_EQ(S_OK, db->mpoGetSp(nullptr)->mhExecute(sql, r, true, false));
    ASSERT_TRUE(r);
    int64_t refs = 0, versions = 0;
    // The first result set belongs to the first procedure: the isolation statement before it adds
    // none that would have to be skipped.
    while (r->mbNextRow())
        ++refs;
    // Moves on to the second procedure's rows, one for each version of the assembly.
    r->mvNextResultSet();
    while (r->mbNextRow()) {
        ++versions;
        EXPECT_FALSE(r->msGetStr(2).empty());
    }
    EXPECT_EQ(giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM XRefs WHERE DocumentID = ?", {assembly.mlID})), refs);
    EXPECT_EQ(assembly.miVersions, versions);
    // An unknown view name gives a null pointer, not an exception.
    EXPECT_FALSE(gpoOpenVaultDatabase(L"NoSuchVault"));
}
