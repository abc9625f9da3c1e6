// Generates a vault and reads, for every document, what the analysis reads
// through the vault client (file object, lock state, name, current version,
// version enumerator with every version's comment), on 1, 2, 4 and 8 threads.
//   vaultread [documents]   (default 100000)
#include <windows.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>
#include "Bstr.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "KvdSettings.h"
#include "VaultGenerator.h"

namespace {

// Empties the folder before removing it, going down into subfolders first, because
// RemoveDirectoryW only removes empty directories. A path that does not exist is passed over, so
// it can be called after a vault creation that failed early.
void DeleteTree(const std::wstring& path)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = fd.cFileName, full = path + L"\\" + n;
            // Without this the recursion would enter the same folder again, or climb into its
            // parent.
            if (n == L"." || n == L"..")
                continue;
            // A file's attributes are reset before deletion, as DeleteFileW refuses read-only
            // files.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(full);
            else
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL), DeleteFileW(full.c_str());
        } while (FindNextFileW(h, &fd));
        // An open search holds the directory, so it is closed before the removal.
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

// Reads one document and gives up with false at the first call that fails. The wrappers release
// interfaces and strings on every way out. The values are mostly not looked at: fetching them is
// the work being timed.
bool ReadOne(IKvdVault* vault, long id)
{
    ComPtr<IUnknown> o;
    if (FAILED(vault->GetObject(KVD_OBJECT_FILE, id, o.Put())))
        return false;
    ComPtr<IKvdFile5> f = o.TryQuery<IKvdFile5>();
    VARIANT_BOOL locked;
    long version = 0, count = 0;
    Bstr name;
    ComPtr<IKvdEnumeratorVersion5> e;
    // The order matters: f is tested before it is used, and e is asked for its count only once
    // GetEnumeratorVersion has succeeded.
    if (!f || FAILED(f->get_IsLocked(&locked)) || FAILED(f->get_Name(name.Put())) ||
        FAILED(f->get_CurrentVersion(&version)) || FAILED(f->GetEnumeratorVersion(e.Put())) || FAILED(e->get_Count(&count)))
        return false;
    // Position 0 means the end, so an enumerator that gives no first position is not walked at
    // all.
    LONGLONG pos = 0;
    e->GetFirstPosition(&pos);
    while (pos) {
        ComPtr<IKvdVersion5> v;
        Bstr comment;
        if (FAILED(e->GetNext(&pos, v.Put())) || FAILED(v->get_Comment(comment.Put())))
            return false;
    }
    // Also checks the data: a document whose current version is 3 must list 3 versions, or it
    // counts as failed.
    return count == version;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    long documents = argc > 1 ? _wtol(argv[1]) : 100000;
    // This thread and the workers all join the multithreaded apartment, which is why one vault
    // pointer can be used from every thread without marshalling.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring name = L"VaultReadBench" + std::to_wstring(GetCurrentProcessId());
    std::wstring folder = std::wstring(temp) + name;
    int rc = 0;
    try {
        KvdCreateOptions c;
        c.msVaultName = name;
        c.msDataFolder = folder + L"\\data";
        c.msLocalViewFolder = folder + L"\\view";
        c.msLogin = L"bench";
        KvdViewSettings view = gvCreateVault(c);
        VaultGenOptions o;
        o.miDocuments = static_cast<int>(documents);
        // One folder for every 200 documents and one more, so there is at least one: 100,000
        // documents make 501.
        o.miFolders = static_cast<int>(documents / 200 + 1);
        o.meArchiveFiles = VaultGenOptions::ArchiveFiles::None;
        // Only the filling is timed; the vault has been created by now.
        auto t0 = std::chrono::steady_clock::now();
        gvGenerateVault(view, o);
        double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        wprintf(L"generated %ld documents in %.1f s\n", documents, gen);

        // Declared inside the try block, so the reference is released before CoUninitialize at the
        // end.
        ComPtr<IKvdVault> vault;
        if (FAILED(CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IKvdVault, vault.PutVoid())) ||
            FAILED(vault->LoginEx(Bstr(L"0F4C2A9E-7B31-4D6A-9C85-2E1B7D3F6A40").Get(), Bstr(name).Get(), 0)))
            throw ComError(E_FAIL, L"The vault client is not registered or the log-in failed.");
        for (unsigned threads : {1u, 2u, 4u, 8u}) {
            // Made anew for each thread count, so every round reads all documents from id 1 and
            // counts its own failures.
            std::atomic<long> next{1}, failed{0};
            auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> pool;
            for (unsigned t = 0; t < threads; ++t)
                pool.emplace_back([&] {
                    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                    // The atomic increment gives each id to exactly one thread. Each thread stops
                    // at its first id past the end, so with 100,000 documents and 8 threads the
                    // counter finishes at 100,009.
                    for (long id; (id = next++) <= documents;)
                        if (!ReadOne(vault.Get(), id))
                            ++failed;
                    CoUninitialize();
                });
            // The joins come before the time and the failure count are taken, so both cover the
            // whole round, thread start included.
            for (auto& t : pool)
                t.join();
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            wprintf(L"%u thread(s): %ld documents in %.2f s, %.0f documents/s, %ld failed\n", threads, documents, s,
                    documents / s, failed.load());
        }
        gvDeleteVaultView(name);
    } catch (const ComError& e) {
        fwprintf(stderr, L"vaultread: %ls\n", e.GetLabel().c_str());
        rc = 1;
    }
    DeleteTree(folder);
    CoUninitialize();
    return rc;
}
