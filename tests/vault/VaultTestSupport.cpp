/*
 * Gives the vault tests a fixture that builds a generated vault in the temp folder for one test
 * and removes it afterwards. SetUp starts COM, creates and fills the vault and then opens a direct
 * database connection; TearDown undoes this in reverse. In between, a test can go through COM,
 * from mpoLogin to file objects by single or batch lookup, or query the database through Db. The
 * free functions turn files and versions into strings that are easy to compare.
 */
#include "VaultTestSupport.h"
#include <atomic>
#include <fstream>
#include <sstream>
#include "StrConv.h"

const wchar_t* const kTestAppId = L"0F4C2A9E-7B31-4D6A-9C85-2E1B7D3F6A40";

// A file that cannot be opened gives "<missing>" instead of an error. That includes a file another
// handle holds open for writing, since only read sharing is allowed.
std::wstring gsReadTextFile(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return L"<missing>";
    std::string data;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &n, nullptr) && n > 0)
        data.append(buffer, n);
    CloseHandle(h);
    // Decoding waits for the whole content, because a UTF-8 character may be split across two
    // 4096-byte blocks.
    return gsWiden(data, CP_UTF8);
}

// Replaces the whole content with the bytes as given; a read-only file or a short write returns
// false.
bool gbWriteTextFile(const std::wstring& path, const std::string& text)
{
    DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        return false;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) && n == text.size();
    CloseHandle(h);
    return ok;
}

// Builds number|comment|size|release, for example 2|b|-5|12000. Tests search for a comment between
// its two bars, so the separators must stay.
std::wstring gsVersionRow(IKvdVersion5* version)
{
    long number = 0, size = 0;
    Bstr comment, release;
    version->get_VersionNo(&number);
    version->get_Size(&size);
    version->get_Comment(comment.Put());
    version->get_LastSavedWith(release.Put());
    return std::to_wstring(number) + L"|" + comment.Str() + L"|" + std::to_wstring(size) + L"|" + release.Str();
}

std::vector<std::wstring> gvVersionRows(IKvdFile5* file)
{
    std::vector<std::wstring> rows;
    ComPtr<IKvdEnumeratorVersion5> versions;
    EXPECT_EQ(S_OK, file->GetEnumeratorVersion(versions.Put()));
    if (!versions)
        return rows;
    long count = 0;
    EXPECT_EQ(S_OK, versions->get_Count(&count));
    LONGLONG position = 0;
    EXPECT_EQ(S_OK, versions->GetFirstPosition(&position));
    while (position != 0) {
        ComPtr<IKvdVersion5> version;
        // A failed step may leave the position unchanged, so without the break the loop could run
        // forever.
        if (FAILED(versions->GetNext(&position, version.Put())) || !version) {
            ADD_FAILURE() << "GetNext failed after " << rows.size() << " versions";
            break;
        }
        rows.push_back(gsVersionRow(version.Get()));
    }
    EXPECT_EQ(static_cast<size_t>(count), rows.size()) << "the enumerator's count";
    return rows;
}

void VaultTest::SetUp()
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // The counter separates the tests of one process, the process ID separates processes running
    // at the same time.
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring name = L"TestVault" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
    m_folder = std::wstring(temp) + name;
    gvRemoveTree(m_folder);
    KvdCreateOptions create;
    create.msVaultName = name;
    create.msDataFolder = m_folder + L"\\data";
    create.msLocalViewFolder = m_folder + L"\\view";
    create.msLogin = L"tester";
    create.msFullName = L"Test User";
    VaultGenOptions gen;
    gen.muSeed = 7;
    gen.miDocuments = 60;
    gen.miFolders = 4;
    gen.mdLockedByOtherShare = 0;
    gen.mdOlderReferenceShare = 0;
    // Runs after the defaults, so a derived fixture can override them, and before anything is
    // generated.
    Configure(gen);
    try {
        m_view = gvCreateVault(create);
        m_generated = gvGenerateVault(m_view, gen);
        m_db = std::make_unique<KvdDatabase>(m_view.msDatabaseConnection);
    } catch (const ComError& e) {
        FAIL() << "vault set-up failed: " << gsNarrow(e.GetLabel());
    }
}

void VaultTest::TearDown()
{
    // The connection closes first, because Windows does not normally remove a file that is still
    // open.
    m_db.reset();
    gvDeleteVaultView(m_view.msVaultName);
    gvRemoveTree(m_folder);
    CoUninitialize();
}

// A failed creation gives an empty pointer. A failed login is recorded as a test failure, but the
// vault object is still returned.
ComPtr<IKvdVault> VaultTest::mpoLogin()
{
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid());
    EXPECT_EQ(S_OK, hr) << "is KorvidVault.dll registered (scripts/register)?";
    if (FAILED(hr))
        return {};
    EXPECT_EQ(S_OK, OleRun(unknown.Get()));
    ComPtr<IKvdVault> vault = unknown.QueryTo<IKvdVault>();
    EXPECT_EQ(S_OK, vault->LoginEx(Bstr(kTestAppId).Get(), Bstr(m_view.msVaultName).Get(), 0));
    return vault;
}

ComPtr<IKvdFile5> VaultTest::mpoFile(IKvdVault* vault, long id)
{
    ComPtr<IUnknown> o;
    EXPECT_EQ(S_OK, vault->GetObject(KVD_OBJECT_FILE, id, o.Put()));
    return o ? o.QueryTo<IKvdFile5>() : ComPtr<IKvdFile5>();
}

// The result has one slot per ID, in the same order; a slot stays empty if no file object arrived
// for it.
std::vector<ComPtr<IKvdFile5>> VaultTest::mvBatchFiles(IKvdVault* vault, const std::vector<long>& ids)
{
    std::vector<ComPtr<IKvdFile5>> files(ids.size());
    IRecordInfo* info = nullptr;
    EXPECT_EQ(S_OK, GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdObjectRef), &info));
    if (!info)
        return files;
    SafeArray refs(SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(ids.size()), info));
    // The array keeps its own reference to the record info, so the local one can go.
    info->Release();
    {
        SafeArrayData<KvdObjectRef> data(refs.Get());
        for (size_t i = 0; i < ids.size(); ++i)
            data[i] = {KVD_OBJECT_FILE, ids[i]};
    }
    SAFEARRAY* psa = refs.Get();
    SafeArray objects;
    EXPECT_EQ(S_OK, vault->GetObjects(&psa, objects.Put()));
    if (!objects.Get() || objects.Count() != static_cast<LONG>(ids.size()))
        return files;
    SafeArrayData<VARIANT> data(objects.Get());
    for (size_t i = 0; i < ids.size(); ++i)
        if (data[i].vt == VT_UNKNOWN && data[i].punkVal)
            files[i] = ComPtr<IUnknown>(data[i].punkVal).QueryTo<IKvdFile5>();
    return files;
}

// Sets the comment and selection, then runs Prepare, marks the items and commits, returning the
// first checked failure. S_FALSE means that Prepare declined, and nothing is committed. goOnOut is
// written only after Prepare has succeeded.
HRESULT VaultTest::mhBatchUnlock(IKvdVault* vault, long id, long folder, const std::wstring& comment, long flags,
                                 VARIANT_BOOL* goOnOut)
{
    auto unlock = mpoUtility<IKvdBatchUnlock>(vault, KVD_UTIL_BATCHUNLOCK);
    HRESULT hr = unlock->put_Comment(Bstr(comment).Get());
    if (FAILED(hr))
        return hr;
    IRecordInfo* info = nullptr;
    hr = GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdSelItem), &info);
    if (FAILED(hr))
        return hr;
    SafeArray selection(SafeArrayCreateVectorEx(VT_RECORD, 0, 1, info));
    info->Release();
    {
        SafeArrayData<KvdSelItem> data(selection.Get());
        data[0] = {id, folder};
    }
    SAFEARRAY* psa = selection.Get();
    if (FAILED(hr = unlock->SetSelection(vault, &psa)))
        return hr;
    VARIANT_BOOL goOn = VARIANT_FALSE;
    if (FAILED(hr = unlock->Prepare(0, flags, 0, &goOn)))
        return hr;
    if (goOnOut)
        *goOnOut = goOn;
    if (!goOn)
        return S_FALSE;
    ComPtr<IKvdBatchUnlockItemList> list;
    if (FAILED(hr = unlock->GetItemList(KVD_ITEMLIST_FILES, list.Put())))
        return hr;
    long count = 0;
    list->get_Count(&count);
    for (long i = count - 1; i >= 0; --i) {
        ComPtr<IKvdBatchUnlockItem> item;
        list->GetItem(i, item.Put());
        // Only index 0 gets true: with three items, 2 and 1 receive false before 0 receives true.
        Variant value(i == 0);
        item->SetProperty((flags & 1) ? KVD_PROP_CHECKIN : KVD_PROP_UNDO, value.Ref());
    }
    return unlock->Commit(0, 0);
}

KvdDatabase& VaultTest::Db()
{
    return *m_db;
}

// Returns the first match as a reference into m_generated, so it must not outlive the fixture.
// Throws when nothing matches.
const VaultGenDocument& VaultTest::Document(int type, int minVersions) const
{
    for (const auto& d : m_generated.mvDocuments)
        if (d.miType == type && d.miVersions >= minVersions)
            return d;
    throw std::runtime_error("no such document in the generated vault");
}
