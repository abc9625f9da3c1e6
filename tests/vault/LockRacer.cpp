// Test helper: logs in to a vault (as KORVID_USER), waits for a named event,
// (after setting the event "<event name>_ready_<user>"), then checks a file out. Exit code 0: checked out, 2: locked elsewhere
// (0x80040400), 1: anything else.
//   VaultLockRacer <vault name> <document id> <folder id> <event name> [checkin]
// With "checkin" it then writes a new local file and checks it in (exit code
// 0 when that succeeds).
#include <windows.h>
#include <cstdio>
#include <string>
#include "Bstr.h"
#include "ComPtr.h"
#include "KorvidVault.h"

namespace {

// Rewrites the local copy, then runs the batch unlock in its fixed order: comment, selection,
// Prepare, Commit. Returns the process exit code, 0 or 1. The caller must hold the check-out
// already.
int CheckIn(IKvdVault* vault, IKvdFile5* file, long id, long folder)
{
    Bstr path;
    file->GetLocalPath(folder, path.Put());
    HANDLE h = CreateFileW(path.CStr(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const char text[] = "VORTAN DOCUMENT 1\nType=Part\nRelease=8000\nRelease=99000\n";
    DWORD n = 0;
    // The size minus one keeps the string's terminating null out of the file.
    WriteFile(h, text, sizeof(text) - 1, &n, nullptr);
    // The handle was opened with share mode 0, so nobody else can open the file until it is closed
    // here; the check-in has to read it.
    CloseHandle(h);
    ComPtr<IKvdUtilityFactory> factory = ComPtr<IKvdVault>(vault).QueryTo<IKvdUtilityFactory>();
    ComPtr<IUnknown> u;
    factory->CreateUtility(KVD_UTIL_BATCHUNLOCK, u.Put());
    ComPtr<IKvdBatchUnlock> unlock = u.QueryTo<IKvdBatchUnlock>();
    IRecordInfo* info = nullptr;
    GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdSelItem), &info);
    SafeArray selection(SafeArrayCreateVectorEx(VT_RECORD, 0, 1, info));
    // The array took its own reference to the record description, so this one can go.
    info->Release();
    {
        SafeArrayData<KvdSelItem> data(selection.Get());
        data[0] = {id, folder};
    }
    SAFEARRAY* psa = selection.Get();
    VARIANT_BOOL goOn = VARIANT_FALSE;
    unlock->put_Comment(Bstr(L"from the second process").Get());
    unlock->SetSelection(vault, &psa);
    // Prepare can decline with a success code, so the flag is tested as well as the result.
    if (FAILED(unlock->Prepare(0, 1, 0, &goOn)) || !goOn)
        return 1;
    return SUCCEEDED(unlock->Commit(0, 0)) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5)
        return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int code = 1;
    {
        // The pointers live in this inner block so that they are released before CoUninitialize.
        ComPtr<IKvdVault> vault;
        ComPtr<IUnknown> object;
        if (SUCCEEDED(CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IKvdVault, vault.PutVoid())) &&
            SUCCEEDED(OleRun(vault.Get())) &&
            SUCCEEDED(vault->LoginEx(Bstr(L"0F4C2A9E-7B31-4D6A-9C85-2E1B7D3F6A40").Get(), Bstr(argv[1]).Get(), 0)) &&
            SUCCEEDED(vault->GetObject(KVD_OBJECT_FILE, _wtoi(argv[2]), object.Put()))) {
            ComPtr<IKvdFile5> file = object.TryQuery<IKvdFile5>();
            HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
            wchar_t user[64] = L"";
            GetEnvironmentVariableW(L"KORVID_USER", user, 64);
            HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(argv[4]) + L"_ready_" + user).c_str());
            if (ready) {
                // Signalled after log-in, file lookup and opening the start event, so that a
                // starter who waits for it knows that just the lock call is left to race.
                SetEvent(ready);
                CloseHandle(ready);
            }
            if (file && go) {
                // The wait ends after 30 seconds at the latest, and the lock is then tried anyway.
                WaitForSingleObject(go, 30000);
                HRESULT hr = file->LockFile(_wtoi(argv[3]), 0, 0);
                // Compared with S_OK exactly: another success code, such as S_FALSE, doesn't count
                // as checked out and gives 1.
                code = hr == S_OK ? 0 : hr == KVD_E_LOCKEDELSEWHERE ? 2 : 1;
                if (code == 0 && argc > 5 && std::wstring(argv[5]) == L"checkin")
                    code = CheckIn(vault.Get(), file.Get(), _wtoi(argv[2]), _wtoi(argv[3]));
                if (code == 1)
                    fwprintf(stderr, L"LockFile: 0x%08X\n", static_cast<unsigned>(hr));
            }
            if (go)
                CloseHandle(go);
        } else {
            fwprintf(stderr, L"VaultLockRacer: log-in failed\n");
        }
    }
    CoUninitialize();
    return code;
}
