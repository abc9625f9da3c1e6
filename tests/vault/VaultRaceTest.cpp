// Two processes check out the same file at the same moment: exactly one
// gets it, the other is told that it is locked elsewhere.
#include <string>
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
    std::wstring env;
    for (const wchar_t* p = GetEnvironmentStringsW(); *p; p += wcslen(p) + 1)
        if (_wcsnicmp(p, L"KORVID_", 7) != 0)
            env += std::wstring(p) + L'\0';
    env += L"KORVID_USER=" + user + L'\0';
    env += L"KORVID_COMPUTERNAME=PC-" + user + L'\0';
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

class VaultRace : public VaultTest {};

TEST_F(VaultRace, TwoProcessesCheckingOutOneFileExactlyOneWins)
{
    for (const wchar_t* u : {L"racer1", L"racer2"})
        Db().mlExecute(L"INSERT INTO Users(Login, FullName) VALUES(?, ?)", {std::wstring(u), std::wstring(u)});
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
