// Commit of the real server against the stand-in vault: Unlatcher logs in by
// the vault's name and checks files in or undoes check-outs in its own process.
#include <gtest/gtest.h>
#include "Bstr.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "ServerActivation.h"
#include "TestVault.h"
#include "Unlatcher.h"

namespace {

// The -1 is neither S_OK nor S_FALSE, so a field that was never filled does not pass for an
// answer.
struct Result {
    long unlock = -1, undo = -1, version = -1;
};

class VaultCommitTest : public ::testing::Test {
protected:
    // Has to happen before the first activation, because a server takes these times from the
    // environment it is started with.
    static void SetUpTestSuite() { gvUseFastUnlatcher(); }

    // Makes a new vault and a new server object for each test, then gives the object the vault's
    // name and a comment. Nothing is logged in yet; that happens in Commit.
    void SetUp() override
    {
        m_vault = std::make_unique<TestVault>(L"Commit");
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(S_OK, ghCreateCheckInServer(unknown.Put()));
        ASSERT_EQ(S_OK, ::OleRun(unknown.Get()));
        m_helper = unknown.QueryTo<IBatchUnlockHelper>();
        ASSERT_EQ(S_OK, m_helper->put_Vault(Bstr(m_vault->Name()).Get()));
        ASSERT_EQ(S_OK, m_helper->put_Comment(Bstr(L"Upgraded by test").Get()));
    }
    void TearDown() override
    {
        // The server's object is released before its vault is deleted, so it does not outlive the
        // database it may have been working with.
        m_helper.Reset();
        m_vault.reset();
    }

    // The vault has six documents by default, so the index runs from 0 to 5; at() throws for
    // anything beyond.
    long Id(size_t i) const { return m_vault->DocumentIds().at(i); }
    Result Get(long id)
    {
        Result r;
        // The server leaves the version alone when there is none to report, so zero, set
        // beforehand, reads as no version.
        r.version = 0;
        EXPECT_EQ(S_OK, m_helper->GetFileResult(id, &r.unlock, &r.undo, &r.version));
        return r;
    }

    // Declared before the helper pointer, so it is destroyed after it and COM outlasts the last
    // release.
    ComInit m_com;
    std::unique_ptr<TestVault> m_vault;
    ComPtr<IBatchUnlockHelper> m_helper;
};

TEST_F(VaultCommitTest, EmptyCommitStillLogsIn)
{
    // Compared as a difference, since setting up the vault may have written login entries of its
    // own.
    int before = m_vault->Count(L"Login");
    EXPECT_EQ(S_OK, m_helper->Commit());
    EXPECT_EQ(before + 1, m_vault->Count(L"Login"));
}

TEST_F(VaultCommitTest, ChecksInAndUndoesAndKeepsResults)
{
    long a = Id(0), b = Id(1);
    m_vault->CheckOut(a);
    m_vault->CheckOut(b);
    ASSERT_EQ(S_OK, m_helper->UnlockFile(a));
    ASSERT_EQ(S_OK, m_helper->UndoLockFile(b));
    ASSERT_EQ(S_OK, m_helper->Commit());

    Result ra = Get(a), rb = Get(b);
    EXPECT_EQ(0, ra.unlock);
    EXPECT_EQ(0, ra.undo);
    // Every generated document starts with one version, so a successful check-in makes version 2.
    EXPECT_EQ(2, ra.version);
    EXPECT_EQ(0, rb.unlock);
    EXPECT_EQ(0, rb.undo);
    EXPECT_EQ(0, rb.version) << "undo only: no version";
    // The vault agrees.
    EXPECT_EQ(2, m_vault->LatestVersion(a));
    EXPECT_FALSE(m_vault->IsLocked(a));
    EXPECT_EQ(1, m_vault->LatestVersion(b));
    EXPECT_FALSE(m_vault->IsLocked(b));
}

// Two objects of the server: each commits only what was queued on it, with
// its own comment, and keeps only its own results.
TEST_F(VaultCommitTest, ObjectsAreIndependent)
{
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, ghCreateCheckInServer(unknown.Put()));
    ComPtr<IBatchUnlockHelper> other = unknown.QueryTo<IBatchUnlockHelper>();
    // Comparing the IUnknown pointers is COM's test for identity: the second activation must have
    // made an object of its own.
    ASSERT_NE(m_helper.QueryTo<IUnknown>().Get(), unknown.Get());
    ASSERT_EQ(S_OK, other->put_Vault(Bstr(m_vault->Name()).Get()));
    ASSERT_EQ(S_OK, other->put_Comment(Bstr(L"Upgraded by the other").Get()));
    long a = Id(0), b = Id(1);
    m_vault->CheckOut(a);
    m_vault->CheckOut(b);
    ASSERT_EQ(S_OK, m_helper->UnlockFile(a));
    ASSERT_EQ(S_OK, other->UnlockFile(b));

    // Only the first object commits here. File b is checked out and queued too, but on the other
    // object, so it has to stay locked and without a result.
    ASSERT_EQ(S_OK, m_helper->Commit());
    EXPECT_EQ(2, m_vault->LatestVersion(a));
    EXPECT_TRUE(m_vault->IsLocked(b)) << "the other object's file is not committed";
    EXPECT_EQ(0, Get(a).unlock);
    EXPECT_EQ(S_FALSE, Get(b).unlock);

    ASSERT_EQ(S_OK, other->Commit());
    EXPECT_EQ(2, m_vault->LatestVersion(b));
    EXPECT_EQ(L"Upgraded by test", m_vault->VersionComment(a, 2));
    EXPECT_EQ(L"Upgraded by the other", m_vault->VersionComment(b, 2));
    // The version starts at zero because the first query, for an id this object never handled,
    // does not supply one.
    long unlock = -1, undo = -1, version = 0;
    EXPECT_EQ(S_OK, other->GetFileResult(a, &unlock, &undo, &version));
    EXPECT_EQ(S_FALSE, unlock) << "the first object's result is its own";
    EXPECT_EQ(S_OK, other->GetFileResult(b, &unlock, &undo, &version));
    EXPECT_EQ(0, unlock);
    EXPECT_EQ(2, version);
}

TEST_F(VaultCommitTest, SecondCommitHandlesOnlyNewIds)
{
    long a = Id(0), c = Id(2);
    m_vault->CheckOut(a);
    m_vault->CheckOut(c);
    ASSERT_EQ(S_OK, m_helper->UnlockFile(a));
    ASSERT_EQ(S_OK, m_helper->Commit());
    ASSERT_EQ(S_OK, m_helper->UnlockFile(c));
    ASSERT_EQ(S_OK, m_helper->Commit());
    // Attempts are counted in the journal, so a single entry for a shows that the second Commit
    // did not take it up again.
    EXPECT_EQ(1, m_vault->Count(L"CheckIn", a));
    EXPECT_EQ(1, m_vault->Count(L"CheckIn", c));
    EXPECT_EQ(2, Get(a).version) << "results of the first Commit are kept";
    EXPECT_EQ(2, Get(c).version);
}

TEST_F(VaultCommitTest, FiveFailedCheckInsThenTheCheckOutIsUndone)
{
    long d = Id(3);
    m_vault->CheckOut(d);
    // The fault makes the next five check-ins of this document fail, which is as many as the
    // server tries before it gives up and undoes the check-out. With fewer faults a later attempt
    // would succeed, as the next test shows.
    gvKvdSetFault(m_vault->Db(), d, L"CheckIn", static_cast<HRESULT>(0x80040231), 5);
    ASSERT_EQ(S_OK, m_helper->UnlockFile(d));
    ASSERT_EQ(S_OK, m_helper->Commit()) << "a file's failure never fails Commit";
    Result r = Get(d);
    // The check-in's error is kept although the undo succeeded, so a caller sees both that the
    // file was not checked in and that it is no longer locked. The cast makes the unsigned
    // constant comparable with the signed result.
    EXPECT_EQ(static_cast<long>(0x80040231), r.unlock);
    EXPECT_EQ(0, r.undo);
    EXPECT_EQ(0, r.version);
    EXPECT_EQ(5, m_vault->Count(L"CheckIn", d));
    EXPECT_EQ(1, m_vault->LatestVersion(d));
    EXPECT_FALSE(m_vault->IsLocked(d));
}

TEST_F(VaultCommitTest, CheckInSucceedsOnALaterAttempt)
{
    long d = Id(3);
    m_vault->CheckOut(d);
    // Two faults are used up by the first two attempts and the third goes through, which gives
    // three journal entries and a result without a trace of the failures.
    gvKvdSetFault(m_vault->Db(), d, L"CheckIn", static_cast<HRESULT>(0x80040231), 2);
    ASSERT_EQ(S_OK, m_helper->UnlockFile(d));
    ASSERT_EQ(S_OK, m_helper->Commit());
    Result r = Get(d);
    EXPECT_EQ(0, r.unlock);
    EXPECT_EQ(2, r.version);
    EXPECT_EQ(3, m_vault->Count(L"CheckIn", d));
}

TEST_F(VaultCommitTest, DeclinedPrepareIsAFailureNotAnOldVersion)
{
    long e = Id(4), f = Id(5);
    m_vault->CheckOut(e);
    m_vault->CheckOut(f);
    // e: the check-in's prepare declines, the undo goes through.
    gvKvdSetFault(m_vault->Db(), e, L"Prepare", S_FALSE, 1);
    // f: an undo whose prepare declines.
    gvKvdSetFault(m_vault->Db(), f, L"Prepare", S_FALSE, 1);
    ASSERT_EQ(S_OK, m_helper->UnlockFile(e));
    ASSERT_EQ(S_OK, m_helper->UndoLockFile(f));
    ASSERT_EQ(S_OK, m_helper->Commit());
    Result re = Get(e), rf = Get(f);
    // S_FALSE counts as success to FAILED(), so a declined prepare has to be turned into an error,
    // or version 1 could be reported as newly checked in. The single fault was used up here, so
    // the error also shows that the check-in was not tried again.
    EXPECT_EQ(E_ABORT, re.unlock);
    EXPECT_EQ(0, re.undo);
    EXPECT_EQ(0, re.version);
    EXPECT_FALSE(m_vault->IsLocked(e));
    EXPECT_EQ(1, m_vault->LatestVersion(e));
    // For a file queued only for undo there is no further fallback, so the check-out stays in
    // place.
    EXPECT_EQ(E_ABORT, rf.undo);
    EXPECT_TRUE(m_vault->IsLocked(f)) << "nothing was undone";
}

TEST_F(VaultCommitTest, IdQueuedBothWaysEndsWithTheCheckInResult)
{
    long a = Id(0);
    m_vault->CheckOut(a);
    // The check-in is queued first on purpose, to show that the order of these calls does not put
    // it ahead of the undo.
    ASSERT_EQ(S_OK, m_helper->UnlockFile(a));
    ASSERT_EQ(S_OK, m_helper->UndoLockFile(a));
    ASSERT_EQ(S_OK, m_helper->Commit());
    Result r = Get(a);
    // The undo ran first, so the check-in found nothing checked out.
    EXPECT_EQ(KVD_E_NOTLOCKED, r.unlock);
    EXPECT_EQ(1, m_vault->LatestVersion(a));
}

// A file this user has checked out on another computer: its item's state
// (property 32) says so, and the server leaves the item as the preparation
// made it (the vault refuses to mark it): the result is the commit's own
// answer, not the refused marking's, and the check-out stays.
TEST_F(VaultCommitTest, AnItemCheckedOutOnAnotherComputerIsLeftAsPrepared)
{
    long a = Id(0);
    m_vault->CheckOut(a);
    // The lock made above is moved to another computer directly in the database. The user stays
    // the same, so only the computer name sets it apart from a check-out the server may complete.
    m_vault->Db().mlExecute(L"UPDATE Locks SET Computer = 'ELSEWHERE-PC' WHERE DocumentID = ?",
                            {KvdValue(static_cast<std::int64_t>(a))});
    ASSERT_EQ(S_OK, m_helper->UnlockFile(a));
    ASSERT_EQ(S_OK, m_helper->Commit());
    EXPECT_EQ(KVD_E_LOCKEDBYOTHER, Get(a).unlock);
    EXPECT_TRUE(m_vault->IsLocked(a)) << "the other computer's check-out stays";
    EXPECT_EQ(1, m_vault->LatestVersion(a));
}

TEST_F(VaultCommitTest, LoginFailureReturnsItsCodeAndWritesNoResult)
{
    long a = Id(0);
    m_vault->CheckOut(a);
    // Replaces the name given in SetUp; the login in Commit goes by the name set last.
    ASSERT_EQ(S_OK, m_helper->put_Vault(Bstr(L"NoSuchVaultAnywhere").Get()));
    ASSERT_EQ(S_OK, m_helper->UnlockFile(a));
    HRESULT hr = m_helper->Commit();
    EXPECT_TRUE(FAILED(hr));
    Result r = Get(a);
    // S_FALSE is the answer for an id not handled yet, so a failed login is not mistaken for a
    // failed file.
    EXPECT_EQ(S_FALSE, r.unlock);
    EXPECT_EQ(S_FALSE, r.undo);
    EXPECT_TRUE(m_vault->IsLocked(a));

    // The ids stay queued: a Commit that can log in handles them.
    ASSERT_EQ(S_OK, m_helper->put_Vault(Bstr(m_vault->Name()).Get()));
    ASSERT_EQ(S_OK, m_helper->Commit());
    // Id a was queued only once, before the failed Commit, so version 2 can only come from that
    // entry.
    EXPECT_EQ(2, Get(a).version);
}

}  // namespace
