// Two processes check out the same file at the same moment: exactly one
// gets it, the other is told that it is locked elsewhere.
#include <string>
#include "ChildProcess.h"
#include "KvdStore.h"
#include "VaultTestSupport.h"

namespace {

std::wstring RacerPath()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    return dir.substr(0, dir.find_last_of(L'\\') + 1) + L"VaultLockRacer.exe";
}

HANDLE StartRacer(const std::wstring& user, const std::wstring& args)
{
    // Each racer is another user on another computer.
    std::wstring env = gsStationEnvironment(L"PC-" + user);
    env.pop_back();
    env += L"KORVID_USER=" + user + L'\0';
    env += L'\0';
    std::wstring cmd = L"\"" + RacerPath() + L"\" " + args;
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

}  // namespace

class VaultRace : public VaultTest {
protected:
    void AddRacers()
    {
        for (const wchar_t* u : {L"racer1", L"racer2"})
            Db().mlExecute(L"INSERT INTO Users(Login, FullName) VALUES(?, ?)", {std::wstring(u), std::wstring(u)});
    }
    // Another process, as racer1 on PC-racer1, checks the file out (and with
    // "checkin" in again); returns its exit code.
    DWORD RunRacer(const VaultGenDocument& doc, const std::wstring& mode)
    {
        std::wstring event = L"VaultRefresh" + std::to_wstring(GetCurrentProcessId());
        HANDLE go = CreateEventW(nullptr, TRUE, TRUE, event.c_str());
        HANDLE racer = StartRacer(L"racer1", m_view.msVaultName + L" " + std::to_wstring(doc.mlID) + L" " +
                                                 std::to_wstring(doc.mlFolderID) + L" " + event + L" " + mode);
        DWORD code = 9;
        if (racer && WaitForSingleObject(racer, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(racer, &code);
        if (racer)
            CloseHandle(racer);
        if (go)
            CloseHandle(go);
        return code;
    }
    static bool Locked(IKvdFile5* file)
    {
        VARIANT_BOOL locked = VARIANT_FALSE;
        EXPECT_EQ(S_OK, file->get_IsLocked(&locked));
        return locked != VARIANT_FALSE;
    }
    static long Version(IKvdFile5* file)
    {
        long version = 0;
        EXPECT_EQ(S_OK, file->get_CurrentVersion(&version));
        return version;
    }
    static std::wstring Holder(IKvdFile5* file)
    {
        Bstr computer, login;
        ComPtr<IKvdUser> user;
        EXPECT_EQ(S_OK, file->get_LockedOnComputer(computer.Put()));
        EXPECT_EQ(S_OK, file->get_LockedByUser(user.Put()));
        if (user)
            user->get_Name(login.Put());
        return login.Str() + L"@" + computer.Str();
    }
    static void Refresh(IKvdFile5* file)
    {
        ComPtr<IKvdRefresh> refresh = ComPtr<IKvdFile5>(file).QueryTo<IKvdRefresh>();
        ASSERT_TRUE(refresh);
        EXPECT_EQ(S_OK, refresh->Refresh());
    }
};

// A file object answers from the state it read; what another process changed
// shows after a refresh, after a lock check of this client, and in new objects.
TEST_F(VaultRace, FileObjectsSeeAnotherProcessesChangesWhenTheyReadAgain)
{
    AddRacers();
    const auto& doc = Document(1);
    long id = static_cast<long>(doc.mlID), folder = static_cast<long>(doc.mlFolderID);
    ComPtr<IKvdVault> vault = mpoLogin();
    ComPtr<IKvdFile5> file = mpoFile(vault.Get(), id);
    ComPtr<IKvdFile5> checker = mpoFile(vault.Get(), id);
    ASSERT_TRUE(file && checker);
    const long before = Version(file.Get());
    ASSERT_FALSE(Locked(file.Get()));

    // Checked out and in by the other process: a new version.
    ASSERT_EQ(0u, RunRacer(doc, L"checkin"));
    EXPECT_EQ(before, Version(file.Get())) << "answered from what the object read";
    Refresh(file.Get());
    EXPECT_EQ(before + 1, Version(file.Get()));
    // Its versions, read by a new enumerator, hold the other process's one.
    ComPtr<IKvdEnumeratorVersion5> versions;
    ComPtr<IKvdVersion5> latest;
    Bstr comment;
    long count = 0;
    ASSERT_EQ(S_OK, file->GetEnumeratorVersion(versions.Put()));
    EXPECT_TRUE(SUCCEEDED(versions->get_Count(&count)) && SUCCEEDED(versions->GetVersion(before + 1, latest.Put())) &&
                SUCCEEDED(latest->get_Comment(comment.Put())));
    EXPECT_EQ(before + 1, count);
    EXPECT_EQ(L"from the second process", comment.Str());

    // Checked out by the other process: this client's check-out is refused and
    // the object that tried it knows the holder at once; the other object after a refresh.
    ASSERT_EQ(0u, RunRacer(doc, L"lock"));
    EXPECT_FALSE(Locked(checker.Get())) << "answered from what the object read";
    EXPECT_EQ(KVD_E_LOCKEDELSEWHERE, checker->LockFile(folder, 0, 0));
    EXPECT_TRUE(Locked(checker.Get()));
    EXPECT_EQ(L"racer1@PC-racer1", Holder(checker.Get()));
    EXPECT_EQ(before + 1, Version(checker.Get()));
    Refresh(file.Get());
    EXPECT_TRUE(Locked(file.Get()));
    EXPECT_EQ(L"racer1@PC-racer1", Holder(file.Get()));
    EXPECT_TRUE(Locked(mpoFile(vault.Get(), id).Get())) << "a new object reads the state anew";
}

// A file of a batch lookup answers its versions from what the lookup read;
// another process's new version shows after a refresh.
TEST_F(VaultRace, BatchLookedUpFilesShowAnotherProcessesVersionAfterARefresh)
{
    AddRacers();
    const auto& doc = Document(1);
    const long id = static_cast<long>(doc.mlID);
    ComPtr<IKvdVault> vault = mpoLogin();
    const auto files = mvBatchFiles(vault.Get(), {id});
    ASSERT_TRUE(files.size() == 1 && files[0]);
    IKvdFile5* file = files[0].Get();
    const auto read = gvVersionRows(file);
    ASSERT_EQ(static_cast<size_t>(Version(file)), read.size());

    ASSERT_EQ(0u, RunRacer(doc, L"checkin"));
    EXPECT_EQ(read, gvVersionRows(file)) << "answered from what the lookup read";
    Refresh(file);
    const auto fresh = gvVersionRows(file);
    ASSERT_EQ(read.size() + 1, fresh.size());
    EXPECT_EQ(read, std::vector<std::wstring>(fresh.begin(), fresh.end() - 1));
    EXPECT_NE(std::wstring::npos, fresh.back().find(L"|from the second process|")) << gsNarrow(fresh.back());
}

TEST_F(VaultRace, TwoProcessesCheckingOutOneFileExactlyOneWins)
{
    AddRacers();
    for (int round = 0; round < 3; ++round) {
        const auto& doc = m_generated.mvDocuments[round];
        std::wstring event = L"VaultRace" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(round);
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        HANDLE ready[] = {CreateEventW(nullptr, TRUE, FALSE, (event + L"_ready_racer1").c_str()),
                          CreateEventW(nullptr, TRUE, FALSE, (event + L"_ready_racer2").c_str())};
        ASSERT_TRUE(go && ready[0] && ready[1]);
        std::wstring args = m_view.msVaultName + L" " + std::to_wstring(doc.mlID) + L" " + std::to_wstring(doc.mlFolderID) +
                            L" " + event;
        HANDLE a = StartRacer(L"racer1", args);
        HANDLE b = StartRacer(L"racer2", args);
        ASSERT_TRUE(a && b);
        // Both have logged in and wait on the event: let them go at once.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, ready, TRUE, 60000));
        SetEvent(go);
        HANDLE both[] = {a, b};
        ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, TRUE, 60000));
        DWORD ca = 9, cb = 9;
        GetExitCodeProcess(a, &ca);
        GetExitCodeProcess(b, &cb);
        CloseHandle(a);
        CloseHandle(b);
        CloseHandle(go);
        CloseHandle(ready[0]);
        CloseHandle(ready[1]);
        EXPECT_TRUE((ca == 0 && cb == 2) || (ca == 2 && cb == 0)) << "exit codes " << ca << " and " << cb;
        // The lock names the winner.
        auto lock = Db().mvQuery(L"SELECT u.Login, l.Computer FROM Locks l JOIN Users u ON u.UserID = l.UserID WHERE "
                                 L"l.DocumentID = ?",
                                 {doc.mlID});
        ASSERT_EQ(1u, lock.size());
        std::wstring winner = ca == 0 ? L"racer1" : L"racer2";
        EXPECT_EQ(winner, gsKvdText(lock[0][0]));
        EXPECT_EQ(L"PC-" + winner, gsKvdText(lock[0][1]));
        auto journal = gvKvdReadJournal(Db(), L"LockFile");
        size_t refused = 0;
        for (const auto& j : journal)
            refused += j.mlDocumentID == doc.mlID && j.mhResult == KVD_E_LOCKEDELSEWHERE;
        EXPECT_EQ(1u, refused);
    }
}

TEST_F(VaultRace, AProcessKilledDuringACheckInLeavesNoHalfMadeVersion)
{
    AddRacers();
    const auto& doc = Document(1);
    auto versionsBefore = Db().mvQuery(L"SELECT Version, ArchiveFile FROM Versions WHERE DocumentID = ? ORDER BY Version",
                                       {doc.mlID});
    gvKvdSetFault(Db(), doc.mlID, L"CheckInCrash", E_FAIL, 1);
    std::wstring event = L"VaultCrash" + std::to_wstring(GetCurrentProcessId());
    HANDLE go = CreateEventW(nullptr, TRUE, TRUE, event.c_str());
    HANDLE racer = StartRacer(L"racer1", m_view.msVaultName + L" " + std::to_wstring(doc.mlID) + L" " +
                                             std::to_wstring(doc.mlFolderID) + L" " + event + L" checkin");
    ASSERT_TRUE(go && racer);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(racer, 60000));
    DWORD code = 0;
    GetExitCodeProcess(racer, &code);
    CloseHandle(racer);
    CloseHandle(go);
    ASSERT_EQ(3u, code) << "the check-in did not reach the crash point";

    // No new version, no new references, the check-out still held by the racer.
    EXPECT_EQ(versionsBefore, Db().mvQuery(L"SELECT Version, ArchiveFile FROM Versions WHERE DocumentID = ? ORDER BY Version",
                                           {doc.mlID}));
    EXPECT_EQ(doc.miVersions, giKvdInt(Db().mvScalar(L"SELECT LatestVersion FROM Documents WHERE DocumentID = ?", {doc.mlID})));
    EXPECT_EQ(0, giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM XRefs WHERE DocumentID = ? AND Version > ?",
                                        {doc.mlID, int64_t{doc.miVersions}})));
    EXPECT_EQ(L"racer1", gsKvdText(Db().mvScalar(L"SELECT u.Login FROM Locks l JOIN Users u ON u.UserID = l.UserID WHERE "
                                                 L"l.DocumentID = ?",
                                                 {doc.mlID})));
    // The same station checks the file in afterwards.
    KvdStore station(m_view, L"racer1", L"PC-racer1");
    EXPECT_EQ(doc.miVersions + 1, station.mlCheckIn(doc.mlID, L"after the crash"));
    EXPECT_NE(std::wstring::npos, gsReadTextFile(m_view.msArchiveFolder + L"\\" +
                                                 gsKvdArchiveName(doc.mlID, doc.miVersions + 1, doc.msName))
                                      .find(L"Release=99000"));
}
