// The vault client through real COM activation against a generated vault.
#include <algorithm>
#include <set>
#include <thread>
#include "CadDocument.h"
#include "KvdStore.h"
#include "StrConv.h"
#include "VaultTestSupport.h"

namespace {

std::wstring Str(const Bstr& b) { return b.Str(); }

// The result starts at -1, so a failed call can't pass for a real version number. The EXPECT
// records the failure but lets the calling test go on.
long CurrentVersion(IKvdFile5* f)
{
    long v = -1;
    EXPECT_EQ(S_OK, f->get_CurrentVersion(&v));
    return v;
}

// Compares with VARIANT_FALSE because a COM true is -1, not 1.
bool IsLocked(IKvdFile5* f)
{
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ(S_OK, f->get_IsLocked(&b));
    return b != VARIANT_FALSE;
}

std::wstring LocalPath(IKvdFile5* f, long folder)
{
    Bstr p;
    EXPECT_EQ(S_OK, f->GetLocalPath(folder, p.Put()));
    return p.Str();
}

// A missing file yields INVALID_FILE_ATTRIBUTES, which has all bits set and would pass the bit
// test as read-only; the first condition rules that out. The result is therefore false for a
// missing file too, so a false answer alone doesn't prove that the file exists.
bool ReadOnly(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// Builds the bytes of a CAD document last saved with the given release. The release goes last in
// the history, after 8000, and the check-in test expects to read that last entry back as the
// version's LastSavedWith.
std::string CadText(CadDocType type, const std::wstring& release, std::vector<std::wstring> refs = {})
{
    CadDocument d;
    d.meType = type;
    d.mvHistory = {L"8000", release};
    d.mvReferences = std::move(refs);
    return gsFormatCadDocument(d);
}

// GetErrorInfo hands over the thread's error object and clears it, so this must be called right
// after the failing call and on the same thread. A second call in a row returns an empty text.
std::wstring ErrorDescription()
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info)
        return {};
    Bstr text;
    info->GetDescription(text.Put());
    return text.Str();
}

}  // namespace

// Fixture that adds a logged-in connection to the generated vault of the base class. Tests act
// through COM on m_vault and check the outcome behind its back, by SQL through Db() and by reading
// the archive and local files.
class VaultClient : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, not this one, so it has to
        // be asked for here before logging in to a vault that may not exist.
        if (HasFatalFailure())
            return;
        m_vault = mpoLogin();
        ASSERT_TRUE(m_vault);
    }
    void TearDown() override
    {
        // Released before the base class tears the vault down; left to the destructor, the
        // connection would outlive the vault it works on.
        m_vault = nullptr;
        VaultTest::TearDown();
    }
    // Full path of the archive file that holds one version. The name is read from the database on
    // every call, so after a version is replaced the same arguments can give another path; a test
    // that needs the old one must fetch it first.
    std::wstring Archive(long doc, long version)
    {
        return m_view.msArchiveFolder + L"\\" +
               gsKvdText(Db().mvScalar(L"SELECT ArchiveFile FROM Versions WHERE DocumentID = ? AND Version = ?",
                                       {int64_t{doc}, int64_t{version}}));
    }
    // Puts a lock straight into the database, as if designer1 had checked the document out on
    // STATION-B. It bypasses the client, so no journal entry or local file arises from a
    // check-out. The INSERT takes its user from a SELECT: were there no designer1, no row would be
    // added and no error raised.
    void LockAsOtherUser(long doc)
    {
        Db().mlExecute(L"INSERT OR REPLACE INTO Locks(DocumentID, UserID, Computer, FolderID, LocalPath) SELECT ?, "
                       L"UserID, 'STATION-B', 1, 'C:\\elsewhere\\x' FROM Users WHERE Login = 'designer1'",
                       {int64_t{doc}});
    }
    ComPtr<IKvdVault> m_vault;
};

// Reads the properties of the logged-in vault, then checks what a connection without log-in can
// list, and last how folder paths resolve.
TEST_F(VaultClient, DescribesItselfAndItsVault)
{
    // The client reports major version 9 below, and a caller that asks for 8 is still accepted.
    EXPECT_EQ(S_OK, m_vault->CheckVersion(8, 0));
    long major = 0, minor = -1;
    EXPECT_EQ(S_OK, m_vault->GetApiVersion(&major, &minor));
    EXPECT_EQ(9, major);
    Bstr name, root, text;
    EXPECT_EQ(S_OK, m_vault->get_Name(name.Put()));
    EXPECT_EQ(m_view.msVaultName, name.Str());
    EXPECT_EQ(S_OK, m_vault->get_RootFolderPath(root.Put()));
    EXPECT_EQ(m_view.msLocalViewFolder, root.Str());
    long rootId = 0;
    EXPECT_EQ(S_OK, m_vault->get_RootFolderID(&rootId));
    EXPECT_EQ(1, rootId);
    EXPECT_EQ(S_OK, m_vault->GetErrorString(KVD_E_LOCKEDELSEWHERE, text.Put()));
    EXPECT_EQ(gsKvdErrorText(KVD_E_LOCKEDELSEWHERE), text.Str());

    // The vault page lists the views before any log-in; the global settings key is no view.
    HKEY global = nullptr;
    // Creates the key if it is missing and opens it otherwise. It is closed again at once, because
    // its mere presence next to the vault keys is what the listing has to cope with.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vortan\\Applications\\Korvid\\Vaults\\_-Global\\Settings",
                                             0, nullptr, 0, KEY_WRITE, nullptr, &global, nullptr));
    RegCloseKey(global);
    ComPtr<IKvdVault> fresh;
    // A new object that is not logged in, to show that GetVaultViews needs no log-in.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IKvdVault, fresh.PutVoid()));
    SafeArray views;
    ASSERT_EQ(S_OK, fresh->GetVaultViews(views.Put()));
    bool found = false;
    {
        SafeArrayData<KvdVaultView> data(views.Get());
        for (LONG i = 0; i < views.Count(); ++i)
        {
            // The registry may hold views of other vaults, so the test searches the list instead
            // of relying on a position or a count. Name and path must match in the same record.
            found = found || (std::wstring(data[i].bsVaultName) == m_view.msVaultName &&
                              std::wstring(data[i].bsLocalPath) == m_view.msLocalViewFolder);
            EXPECT_NE(L"_-Global", std::wstring(data[i].bsVaultName));
        }
    }
    EXPECT_TRUE(found);

    // The local path of the root folder names the root folder.
    ComPtr<IKvdFolder5> folder;
    // The trailing backslash is deliberate: the path with it must still resolve to the root
    // folder, whose id is 1.
    EXPECT_EQ(S_OK, m_vault->GetFolderFromPath(Bstr(m_view.msLocalViewFolder + L"\\").Get(), folder.Put()));
    ASSERT_TRUE(folder);
    long id = 0;
    folder->get_ID(&id);
    EXPECT_EQ(1, id);
    // A path outside the view is answered with S_FALSE, which is a success code. Callers must look
    // at the pointer too: it held the root folder before this call and has to be null after it.
    EXPECT_EQ(S_FALSE, m_vault->GetFolderFromPath(Bstr(L"C:\\not\\in\\the\\vault").Get(), folder.Put()));
    EXPECT_FALSE(folder);
    EXPECT_EQ(S_FALSE, m_vault->GetFolderFromPath(Bstr(m_view.msLocalViewFolder + L"\\NoSuchFolder").Get(), folder.Put()));
}

// Goes through the ways a log-in or version check can be refused. Several steps change shared
// state, in the registry or in the vault, and undo it before the next step relies on it.
TEST_F(VaultClient, LoginAndVersionCheckFailures)
{
    // Uses a new vault object for each attempt, so that an earlier success or failure can't
    // influence the next one. The result is the bare HRESULT of LoginEx.
    auto login = [&](const std::wstring& appId, const std::wstring& vault) {
        ComPtr<IKvdVault> v;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IKvdVault, v.PutVoid()));
        return v->LoginEx(Bstr(appId).Get(), Bstr(vault).Get(), 0);
    };
    // An application id written with braces is refused, even though the vault name is right.
    EXPECT_EQ(KVD_E_BADAPPID, login(L"{0F4C2A9E-7B31-4D6A-9C85-2E1B7D3F6A40}", m_view.msVaultName));
    EXPECT_EQ(KVD_E_VAULTNOTFOUND, login(kTestAppId, L"NoSuchVault"));
    // The name is not treated as a relative path: the part after the backslash is a real vault,
    // yet the whole is reported as not found.
    EXPECT_EQ(KVD_E_VAULTNOTFOUND, login(kTestAppId, L"..\\" + m_view.msVaultName));
    // The fault is set for one use. The first log-in gets the injected code and the next, with the
    // same arguments, succeeds.
    gvKvdSetFault(Db(), 0, L"Login", static_cast<HRESULT>(0x80040299), 1);
    EXPECT_EQ(static_cast<HRESULT>(0x80040299), login(kTestAppId, m_view.msVaultName));
    EXPECT_EQ(S_OK, login(kTestAppId, m_view.msVaultName));

    // Works on a copy of the view settings, with the user cleared, so that m_view keeps the values
    // needed to restore the registry afterwards.
    KvdViewSettings loggedOut = m_view;
    loggedOut.msLoggedInUser.clear();
    ASSERT_TRUE(gbWriteVaultView(loggedOut));
    EXPECT_EQ(KVD_E_NOTLOGGEDIN, login(kTestAppId, m_view.msVaultName));
    // The failed log-in must also leave a description for the user, not just a code.
    EXPECT_FALSE(ErrorDescription().empty());
    // Restores the logged-in user; without this, later log-ins through this view would go on
    // failing.
    ASSERT_TRUE(gbWriteVaultView(m_view));

    // An older client answers the version check with KVD_E_OLDCLIENT.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vortan\\Applications\\Korvid", 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    DWORD seven = 7;
    // The value takes effect on m_vault, which was logged in long before, so the client reads it
    // at the time of the check. With 7 in place a request for 8 fails and one for 7 passes.
    RegSetValueExW(key, L"ClientMajorVersion", 0, REG_DWORD, reinterpret_cast<BYTE*>(&seven), sizeof(seven));
    EXPECT_EQ(KVD_E_OLDCLIENT, m_vault->CheckVersion(8, 0));
    EXPECT_EQ(S_OK, m_vault->CheckVersion(7, 0));
    // Removes the value so that it can't make other tests see an old client; the last check
    // confirms that 8 is accepted again.
    RegDeleteValueW(key, L"ClientMajorVersion");
    RegCloseKey(key);
    EXPECT_EQ(S_OK, m_vault->CheckVersion(8, 0));

    // Without a log-in the vault's objects are refused.
    ComPtr<IKvdVault> fresh;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IKvdVault, fresh.PutVoid()));
    ComPtr<IUnknown> o;
    // Creating the object is enough to ask for views, but not to get at documents.
    EXPECT_EQ(KVD_E_NOTLOGGEDIN, fresh->GetObject(KVD_OBJECT_FILE, 1, o.Put()));
}

// Takes one part through a full cycle: lock, edit, check in. Compares the state on three sides:
// the COM objects, the local file and the archive. The version number read at the start is the
// base of every later expectation.
TEST_F(VaultClient, CheckOutThenCheckInMakesANewVersionFromTheLocalFile)
{
    const auto& doc = Document(1);
    auto file = mpoFile(m_vault.Get(), static_cast<long>(doc.mlID));
    ASSERT_TRUE(file);
    long before = CurrentVersion(file.Get());
    long folder = static_cast<long>(doc.mlFolderID);
    std::wstring path = LocalPath(file.Get(), folder);

    ASSERT_EQ(S_OK, file->LockFile(folder, 0, 0));
    EXPECT_TRUE(IsLocked(file.Get()));
    Bstr computer, lockPath;
    file->get_LockedOnComputer(computer.Put());
    file->get_LockPath(lockPath.Put());
    EXPECT_EQ(gsKvdComputerName(), computer.Str());
    // The path was asked for before the check-out, and the lock must record that same path.
    EXPECT_EQ(path, lockPath.Str());
    ComPtr<IKvdUser> holder;
    ASSERT_EQ(S_OK, file->get_LockedByUser(holder.Put()));
    Bstr login;
    holder->get_Name(login.Put());
    EXPECT_EQ(L"tester", login.Str());
    // The check-out brought the latest version, writable.
    EXPECT_EQ(gsReadTextFile(Archive(static_cast<long>(doc.mlID), before)), gsReadTextFile(path));
    // The edit further down depends on this: a read-only file could not be overwritten.
    EXPECT_FALSE(ReadOnly(path));
    long local = 0;
    file->GetLocalVersionNo(folder, &local);
    // The local copy now counts as the version that was current before the check-out; locking
    // alone makes no new version.
    EXPECT_EQ(before, local);

    // Kept as bytes, because the version's size is later compared with this string's length.
    std::string converted = CadText(CadDocType::Part, L"14000");
    ASSERT_TRUE(gbWriteTextFile(path, converted));
    // The last argument selects the action: the tests pass 1 to check in and 6 to undo the
    // check-out.
    ASSERT_EQ(S_OK, mhBatchUnlock(m_vault.Get(), static_cast<long>(doc.mlID), folder, L"Upgraded", 1));

    EXPECT_EQ(before + 1, CurrentVersion(file.Get()));
    EXPECT_FALSE(IsLocked(file.Get()));
    // After the check-in the local copy stays in place but loses its write permission, so another
    // edit needs another check-out.
    EXPECT_TRUE(ReadOnly(path));
    // gsReadTextFile returns wide text, so the written bytes are widened from UTF-8 before the two
    // are compared.
    EXPECT_EQ(gsWiden(converted, CP_UTF8), gsReadTextFile(Archive(static_cast<long>(doc.mlID), before + 1)));
    ComPtr<IKvdEnumeratorVersion5> versions;
    ASSERT_EQ(S_OK, file->GetEnumeratorVersion(versions.Put()));
    long count = 0;
    versions->get_Count(&count);
    // Versions are numbered from 1 without gaps, so the count equals the newest number.
    EXPECT_EQ(before + 1, count);
    ComPtr<IKvdVersion5> latest;
    ASSERT_EQ(S_OK, versions->GetVersion(before + 1, latest.Put()));
    Bstr comment, release;
    latest->get_Comment(comment.Put());
    latest->get_LastSavedWith(release.Put());
    EXPECT_EQ(L"Upgraded", comment.Str());
    // The release comes from the content of the checked-in file: it is the last history entry that
    // CadText wrote.
    EXPECT_EQ(L"14000", release.Str());
    long size = 0;
    latest->get_Size(&size);
    EXPECT_EQ(static_cast<long>(converted.size()), size);
    // The walk by positions gives every version in order.
    LONGLONG pos = 0;
    // Position 0 means the end, and GetNext moves the position on. With two versions before the
    // check-in the walk gives 1, 2 and 3 and leaves expected at 4, which is before + 2.
    versions->GetFirstPosition(&pos);
    long expected = 1;
    while (pos != 0) {
        ComPtr<IKvdVersion5> v;
        ASSERT_EQ(S_OK, versions->GetNext(&pos, v.Put()));
        long no = 0;
        v->get_VersionNo(&no);
        EXPECT_EQ(expected++, no);
    }
    EXPECT_EQ(before + 2, expected);

    auto journal = gvKvdReadJournal(Db(), L"CheckIn");
    // Exactly one entry: the whole cycle counts as a single check-in, under the user who is logged
    // in.
    ASSERT_EQ(1u, journal.size());
    EXPECT_EQ(doc.mlID, journal[0].mlDocumentID);
    EXPECT_EQ(S_OK, journal[0].mhResult);
    EXPECT_EQ(L"tester", journal[0].msLogin);
}

// Compares three ways of fetching an assembly: a copy without references, a copy with them, and a
// check-out. The local cache is cleared between the last two, so files left by one can't make the
// other pass.
TEST_F(VaultClient, CheckOutAndGetCopyBringTheReferencedDocuments)
{
    // An assembly that uses a subassembly, whose own references come along too.
    auto rows = Db().mvQuery(L"SELECT a.DocumentID, a.FolderID, a.LatestVersion, x.RefDocumentID, x.RefVersion FROM Documents a "
                             L"JOIN XRefs x ON x.DocumentID = a.DocumentID AND x.Version = a.LatestVersion JOIN XRefs y ON "
                             L"y.DocumentID = x.RefDocumentID AND y.Version = x.RefVersion LIMIT 1");
    // The query joins the references twice, so a row exists only if the latest version of an
    // assembly uses a document that has references itself. The columns are assembly, its folder,
    // its latest version, the referenced document and the referenced version.
    ASSERT_FALSE(rows.empty()) << "the generated vault has no nested assembly";
    long assembly = static_cast<long>(giKvdInt(rows[0][0]));
    long folder = static_cast<long>(giKvdInt(rows[0][1]));
    // Used to work out local paths the same way the client does, without going through COM.
    KvdStore store(m_view, L"tester", gsKvdComputerName());
    // Reads the references of one exact version, because two versions of an assembly may use
    // different documents.
    auto references = [&](int64_t doc, int64_t version) {
        return Db().mvQuery(L"SELECT RefDocumentID, RefFolderID, RefVersion FROM XRefs WHERE DocumentID = ? AND Version = ?",
                            {doc, version});
    };
    // Checks the direct references of one version. If they should be present, the local file must
    // equal the archive of the referenced version, which need not be the latest, and be read-only.
    // If not, no file may exist at the path.
    auto expectLocal = [&](int64_t doc, int64_t version, bool present) {
        for (const auto& r : references(doc, version)) {
            std::wstring path = store.msFileLocalPath(giKvdInt(r[0]), giKvdInt(r[1]));
            if (present) {
                EXPECT_EQ(gsReadTextFile(Archive(static_cast<long>(giKvdInt(r[0])), static_cast<long>(giKvdInt(r[2])))),
                          gsReadTextFile(path));
                EXPECT_TRUE(ReadOnly(path));
            } else {
                EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str())) << gsNarrow(path);
            }
        }
    };
    auto file = mpoFile(m_vault.Get(), assembly);
    ASSERT_EQ(S_OK, file->GetFileCopy(0, 0, folder, 0, Bstr(L"").Get()));
    // Without the reference flag the copy brings the assembly alone. This also proves that the
    // referenced files weren't there from the start.
    expectLocal(assembly, giKvdInt(rows[0][2]), false);
    ASSERT_EQ(S_OK, file->GetFileCopy(0, 0, folder, KVD_GETCOPY_REFERENCES, Bstr(L"").Get()));
    expectLocal(assembly, giKvdInt(rows[0][2]), true);
    // The second level: rows[0][3] and rows[0][4] name the subassembly and its version, whose own
    // references must have come along.
    expectLocal(giKvdInt(rows[0][3]), giKvdInt(rows[0][4]), true);

    Variant root(1L);
    auto cache = mpoUtility<IKvdLocalCacheUtil>(m_vault.Get(), KVD_UTIL_LOCALCACHE);
    // Folder 1 is the root, so the run covers the whole local view.
    cache->AddFolderID(root.Ref(), -1);
    ASSERT_EQ(S_OK, cache->Run(0));
    // Makes sure that the cache is empty before the check-out, or the checks after it would prove
    // nothing.
    expectLocal(assembly, giKvdInt(rows[0][2]), false);
    ASSERT_EQ(S_OK, file->LockFile(folder, 0, 0));
    // Just the document that was asked for becomes writable; expectLocal then requires its
    // references to be read-only.
    EXPECT_FALSE(ReadOnly(LocalPath(file.Get(), folder)));
    expectLocal(assembly, giKvdInt(rows[0][2]), true);
    expectLocal(giKvdInt(rows[0][3]), giKvdInt(rows[0][4]), true);
}

// Writes an assembly with one relative reference that can be resolved and one that can't, checks
// it in, and reads from the database which references the new version got.
TEST_F(VaultClient, CheckInTakesTheReferencesFromTheDocument)
{
    const auto& assembly = Document(2);
    auto file = mpoFile(m_vault.Get(), static_cast<long>(assembly.mlID));
    long folder = static_cast<long>(assembly.mlFolderID);
    // The check-out comes first because it makes the local file writable.
    ASSERT_EQ(S_OK, file->LockFile(folder, 0, 0));
    // Reference one part by a path relative to the assembly's folder.
    const VaultGenDocument* part = nullptr;
    // Picks a part from a different folder, so that the relative path has to climb out of the
    // assembly's folder. The loop runs on to the end and keeps the last match.
    for (const auto& d : m_generated.mvDocuments)
        if (d.miType == 1 && d.mlFolderID != assembly.mlFolderID)
            part = &d;
    ASSERT_NE(nullptr, part);
    KvdStore store(m_view, L"tester", gsKvdComputerName());
    std::wstring partPath = store.msFileLocalPath(part->mlID, 0);
    std::wstring relative;
    std::wstring assemblyFolder = LocalPath(file.Get(), folder);
    // Cuts off the file name and its backslash, which leaves the folder that the relative path
    // starts from.
    assemblyFolder = assemblyFolder.substr(0, assemblyFolder.find_last_of(L'\\'));
    // Depth of the assembly's folder below the root decides how many "..".
    size_t depth = std::count(assemblyFolder.begin() + m_view.msLocalViewFolder.size(), assemblyFolder.end(), L'\\');
    for (size_t i = 0; i < depth; ++i)
        relative += L"..\\";
    // The extra 1 skips the backslash after the root: C:\V\Parts\p.vtnprt becomes Parts\p.vtnprt.
    relative += partPath.substr(m_view.msLocalViewFolder.size() + 1);
    ASSERT_TRUE(gbWriteTextFile(LocalPath(file.Get(), folder), CadText(CadDocType::Assembly, L"14000", {relative, L"missing.vtnprt"})));
    ASSERT_EQ(S_OK, mhBatchUnlock(m_vault.Get(), static_cast<long>(assembly.mlID), folder, L"c", 1));

    // Read again after the check-in, since the references belong to the version that it made.
    long version = CurrentVersion(file.Get());
    auto refs = Db().mvQuery(L"SELECT RefDocumentID, RefFolderID, RefVersion FROM XRefs WHERE DocumentID = ? AND Version = ?",
                             {assembly.mlID, int64_t{version}});
    // One row for two names in the file: missing.vtnprt matches no document, so it is left out and
    // doesn't fail the check-in.
    ASSERT_EQ(1u, refs.size());
    EXPECT_EQ(part->mlID, giKvdInt(refs[0][0]));
    EXPECT_EQ(part->mlFolderID, giKvdInt(refs[0][1]));
    // The document names no version, so the reference is tied to the part's latest one.
    EXPECT_EQ(part->miVersions, giKvdInt(refs[0][2]));
}

// Runs the same two actions, check-in and undo, against three lock states: not locked, locked by
// this user and locked by another. The version number must stay the same throughout.
TEST_F(VaultClient, UndoCheckOutAndTheFailuresOfCheckInAndUndo)
{
    const auto& doc = Document(1);
    long id = static_cast<long>(doc.mlID), folder = static_cast<long>(doc.mlFolderID);
    auto file = mpoFile(m_vault.Get(), id);
    long before = CurrentVersion(file.Get());
    std::wstring path = LocalPath(file.Get(), folder);

    // Not checked out: both answer KVD_E_NOTLOCKED.
    EXPECT_EQ(KVD_E_NOTLOCKED, mhBatchUnlock(m_vault.Get(), id, folder, L"", 6));
    EXPECT_EQ(KVD_E_NOTLOCKED, mhBatchUnlock(m_vault.Get(), id, folder, L"c", 1));

    ASSERT_EQ(S_OK, file->LockFile(folder, 0, 0));
    // This edit exists to be lost: the undo must bring the archived content back over it.
    ASSERT_TRUE(gbWriteTextFile(path, "edited locally"));
    ASSERT_EQ(S_OK, mhBatchUnlock(m_vault.Get(), id, folder, L"", 6));
    EXPECT_FALSE(IsLocked(file.Get()));
    EXPECT_EQ(before, CurrentVersion(file.Get()));
    // The local file isn't merely unlocked but fetched again, so it equals the archive of the
    // unchanged version.
    EXPECT_EQ(gsReadTextFile(Archive(id, before)), gsReadTextFile(path));
    EXPECT_TRUE(ReadOnly(path));

    // Held by someone else: the check-in and the undo are refused, nothing changes.
    LockAsOtherUser(id);
    // Both actions need a lock held by this user, and a lock of somebody else gives a different
    // code from no lock at all.
    EXPECT_EQ(KVD_E_LOCKEDBYOTHER, mhBatchUnlock(m_vault.Get(), id, folder, L"c", 1));
    EXPECT_EQ(KVD_E_LOCKEDBYOTHER, mhBatchUnlock(m_vault.Get(), id, folder, L"", 6));
    EXPECT_EQ(before, CurrentVersion(file.Get()));
    // A check-out blocked by another user has its own code, KVD_E_LOCKEDELSEWHERE, while check-in
    // and undo answer KVD_E_LOCKEDBYOTHER. Callers that test for one must not expect the other.
    EXPECT_EQ(KVD_E_LOCKEDELSEWHERE, file->LockFile(folder, 0, 0));
    // The text must name the user who holds the lock. It is read directly after the failed call,
    // before another one can replace the error object.
    EXPECT_NE(std::wstring::npos, ErrorDescription().find(L"designer1"));
}

// First lets Prepare decline through an injected result, then walks through the batch unlock by
// hand to look at its items and at what Commit does with an unchecked one.
TEST_F(VaultClient, BatchUnlockItemsAndPrepare)
{
    const auto& doc = Document(1);
    long id = static_cast<long>(doc.mlID), folder = static_cast<long>(doc.mlFolderID);
    auto file = mpoFile(m_vault.Get(), id);
    long before = CurrentVersion(file.Get());
    // A prepare that declines does nothing.
    ASSERT_EQ(S_OK, file->LockFile(folder, 0, 0));
    // S_FALSE is a success code, so a test with FAILED alone would miss this refusal.
    gvKvdSetFault(Db(), id, L"Prepare", S_FALSE, 1);
    // Starts as true, so the later comparison proves that the call wrote false into it.
    VARIANT_BOOL goOn = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, mhBatchUnlock(m_vault.Get(), id, folder, L"c", 1, &goOn));
    EXPECT_EQ(VARIANT_FALSE, goOn);
    // A declined Prepare must leave the check-out as it was, so that the user can try again.
    EXPECT_TRUE(IsLocked(file.Get()));
    EXPECT_EQ(before, CurrentVersion(file.Get()));

    // Item 0 is the selected file; its state property tells what can be done.
    auto unlock = mpoUtility<IKvdBatchUnlock>(m_vault.Get(), KVD_UTIL_BATCHUNLOCK);
    IRecordInfo* info = nullptr;
    ASSERT_EQ(S_OK, GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdSelItem), &info));
    const long other = static_cast<long>(Document(1, 1).mlID == doc.mlID ? doc.mlID + 1 : Document(1).mlID);
    LockAsOtherUser(other);
    SafeArray selection(SafeArrayCreateVectorEx(VT_RECORD, 0, 1, info));
    // The array keeps its own reference to the record description.
    info->Release();
    {
        // The inner block ends the direct access to the elements before the array is passed on.
        SafeArrayData<KvdSelItem> data(selection.Get());
        data[0] = {other, 0};
    }
    SAFEARRAY* psa = selection.Get();
    ASSERT_EQ(S_OK, unlock->SetSelection(m_vault.Get(), &psa));
    // The item list below is asked for after Prepare, which runs through here although the
    // selected document is locked by another user; that shows up in the item's state.
    ASSERT_EQ(S_OK, unlock->Prepare(0, 1, 0, &goOn));
    ComPtr<IKvdBatchUnlockItemList> list;
    ASSERT_EQ(S_OK, unlock->GetItemList(KVD_ITEMLIST_FILES, list.Put()));
    ComPtr<IKvdBatchUnlockItem> item;
    ASSERT_EQ(S_OK, list->GetItem(0, item.Put()));
    Variant state;
    // The property comes with S_FALSE and yet carries a value. Treating anything but S_OK as
    // having no result would lose the reason why the item can't be checked in.
    EXPECT_EQ(S_FALSE, item->GetProperty(KVD_PROP_STATE, state.Put()));
    EXPECT_EQ(KVD_ITEMSTATE_NOTLOCKEDBYYOU, state.AsLong());
    Variant docId;
    EXPECT_EQ(S_OK, item->GetProperty(KVD_PROP_DOCUMENTID, docId.Put()));
    EXPECT_EQ(other, docId.AsLong());
    // Leaving the item unchecked commits nothing.
    EXPECT_EQ(S_OK, item->SetProperty(KVD_PROP_CHECKIN, Variant(false).Ref()));
    // Commit succeeds even though there is nothing left for it to do.
    EXPECT_EQ(S_OK, unlock->Commit(0, 0));
    // One Prepare serves one Commit: the second call finds nothing prepared and is refused.
    EXPECT_EQ(E_UNEXPECTED, unlock->Commit(0, 0));
}

// Needs a document with more than one version, so that version 1 differs from the latest.
TEST_F(VaultClient, GetCopyOfAVersionIntoTheLocalView)
{
    const auto& doc = Document(1, 2);
    long id = static_cast<long>(doc.mlID), folder = static_cast<long>(doc.mlFolderID);
    auto file = mpoFile(m_vault.Get(), id);
    long local = 0;
    EXPECT_EQ(S_OK, file->GetLocalVersionNo(folder, &local));
    // No local copy is not an error: the call returns S_OK and reports version -1.
    EXPECT_EQ(-1, local);
    // The second argument is the version to fetch: 1 here, while the 0 passed further down brings
    // the latest.
    ASSERT_EQ(S_OK, file->GetFileCopy(0, 1, folder, 1, Bstr(L"").Get()));
    file->GetLocalVersionNo(folder, &local);
    EXPECT_EQ(1, local);
    std::wstring path = LocalPath(file.Get(), folder);
    EXPECT_EQ(gsReadTextFile(Archive(id, 1)), gsReadTextFile(path));
    EXPECT_TRUE(ReadOnly(path));
    ASSERT_EQ(S_OK, file->GetFileCopy(0, 0, folder, 1, Bstr(L"").Get()));
    file->GetLocalVersionNo(folder, &local);
    EXPECT_EQ(doc.miVersions, local);
    EXPECT_EQ(gsReadTextFile(Archive(id, doc.miVersions)), gsReadTextFile(path));
    // One past the newest version: for a document with three versions this asks for number 4.
    EXPECT_EQ(KVD_E_VERSIONNOTFOUND, file->GetFileCopy(0, doc.miVersions + 1, folder, 1, Bstr(L"").Get()));
    // A deleted local file counts as no local version.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // DeleteFileW refuses read-only files, and a fetched copy is read-only, so the attribute has
    // to be cleared first.
    DeleteFileW(path.c_str());
    file->GetLocalVersionNo(folder, &local);
    // The client must notice that the file is gone from disk, although it recorded version 2 or
    // later when it was fetched.
    EXPECT_EQ(-1, local);
}

// Compares the answers of the file object and of the utility with the same facts read by SQL,
// first for a heavily used part and then for a drawing that nothing uses.
TEST_F(VaultClient, WhereUsedOfAFileAndThroughTheUtility)
{
    // The part used by the most assemblies.
    auto rows = Db().mvQuery(L"SELECT RefDocumentID, COUNT(DISTINCT DocumentID) FROM XRefs GROUP BY RefDocumentID "
                             L"ORDER BY 2 DESC, 1 LIMIT 1");
    // The query orders by the number of different parents, and by the lowest id on a tie, so the
    // same vault gives the same part on every run.
    ASSERT_FALSE(rows.empty());
    long part = static_cast<long>(giKvdInt(rows[0][0]));
    std::set<long> expected;
    for (const auto& r : Db().mvQuery(L"SELECT DISTINCT DocumentID FROM XRefs WHERE RefDocumentID = ?", {int64_t{part}}))
        expected.insert(static_cast<long>(giKvdInt(r[0])));

    auto file = mpoFile(m_vault.Get(), part);
    SafeArray parents;
    ASSERT_EQ(S_OK, file->GetWhereUsed(0, parents.Put()));
    // Collected as a set because the order of the records doesn't matter here.
    std::set<long> got;
    {
        SafeArrayData<KvdWhereUsedItem> data(parents.Get());
        for (LONG i = 0; i < parents.Count(); ++i) {
            got.insert(data[i].lDocumentID);
            EXPECT_GT(SysStringLen(data[i].bsName), 0u);
        }
    }
    EXPECT_EQ(expected, got);

    auto util = mpoUtility<IKvdWhereUsedUtil>(m_vault.Get(), KVD_UTIL_WHEREUSED);
    util->AddID(part);
    SafeArray all;
    // With this flag there is one record per parent version rather than per parent. An assembly
    // that used the part in three of its versions adds three records here and one in the run
    // without the flag.
    ASSERT_EQ(S_OK, util->Run(KVD_WHEREUSED_ALLVERSIONS, all.Put()));
    EXPECT_EQ(giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM (SELECT DISTINCT DocumentID, Version FROM XRefs WHERE "
                                     L"RefDocumentID = ?)",
                                     {int64_t{part}})),
              all.Count());
    // A run uses up the ids added before it, so the part has to be added again. The last run in
    // this test relies on the same rule: were the part still listed, its parents would turn up
    // among the drawing's.
    util->AddID(part);
    SafeArray latest;
    ASSERT_EQ(S_OK, util->Run(0, latest.Put()));
    EXPECT_EQ(static_cast<LONG>(expected.size()), latest.Count());

    // Nothing uses a drawing: an empty array of records, not a failure.
    auto drawing = mpoFile(m_vault.Get(), static_cast<long>(Document(3).mlID));
    SafeArray none;
    ASSERT_EQ(S_OK, drawing->GetWhereUsed(0, none.Put()));
    // The array itself must exist even with no records in it, so that callers can ask for its
    // bounds without a special case.
    ASSERT_TRUE(none.Get());
    EXPECT_EQ(0, none.Count());
    util->AddID(static_cast<long>(Document(3).mlID));
    ASSERT_EQ(S_OK, util->Run(KVD_WHEREUSED_ALLVERSIONS, none.Put()));
    EXPECT_EQ(0, none.Count());
}

// Shows that a value set through one connection is seen by another, that a missing dictionary and
// a missing key are told apart from failures, and that a refused write can be repeated.
TEST_F(VaultClient, DictionariesAreSharedByEveryConnection)
{
    ComPtr<IKvdDictionary> dict;
    // The flag decides whether a missing dictionary is created. Without it the answer is S_FALSE
    // and a null pointer.
    EXPECT_EQ(S_FALSE, m_vault->GetDictionary(Bstr(L"OverwriteStatus").Get(), VARIANT_FALSE, dict.Put()));
    EXPECT_FALSE(dict);
    ASSERT_EQ(S_OK, m_vault->GetDictionary(Bstr(L"OverwriteStatus").Get(), VARIANT_TRUE, dict.Put()));
    Bstr value;
    // Starts as true so that the check after the call proves that it was set to false.
    VARIANT_BOOL found = VARIANT_TRUE;
    ASSERT_EQ(S_OK, dict->GetValue(Bstr(L"OverwriteFlag").Get(), value.Put(), &found));
    // A key that isn't there still gives S_OK; just the flag tells it from a key with an empty
    // value.
    EXPECT_EQ(VARIANT_FALSE, found);
    EXPECT_EQ(S_OK, dict->SetValue(Bstr(L"OverwriteFlag").Get(), Bstr(L"1").Get()));

    // A second log-in with its own dictionary object, so the value must travel through the vault
    // and not through shared memory of one object.
    ComPtr<IKvdVault> second = mpoLogin();
    ComPtr<IKvdDictionary> other;
    ASSERT_EQ(S_OK, second->GetDictionary(Bstr(L"OverwriteStatus").Get(), VARIANT_TRUE, other.Put()));
    ASSERT_EQ(S_OK, other->GetValue(Bstr(L"OverwriteFlag").Get(), value.Put(), &found));
    EXPECT_EQ(VARIANT_TRUE, found);
    EXPECT_EQ(L"1", value.Str());
    // Keys with quotes and the value "0" round-trip as texts.
    EXPECT_EQ(S_OK, other->SetValue(Bstr(L"12-3'; DROP TABLE Documents; --").Get(), Bstr(L"0").Get()));
    ASSERT_EQ(S_OK, dict->GetValue(Bstr(L"12-3'; DROP TABLE Documents; --").Get(), value.Put(), &found));
    EXPECT_EQ(L"0", value.Str());
    EXPECT_GT(giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM Documents")), 0);

    gvKvdSetFault(Db(), 0, L"DictionarySet", E_ACCESSDENIED, 1);
    // The fault is set for one use, so the same write succeeds on the next line.
    EXPECT_EQ(E_ACCESSDENIED, dict->SetValue(Bstr(L"OverwriteFlag").Get(), Bstr(L"0").Get()));
    EXPECT_EQ(S_OK, dict->SetValue(Bstr(L"OverwriteFlag").Get(), Bstr(L"0").Get()));
}

// Fetches three parts and checks out the third, then clears the cache twice, once by file and once
// by folder, and looks at what is left.
TEST_F(VaultClient, ClearingTheLocalCacheKeepsCheckedOutFiles)
{
    // Pointers into the generated document list, which must not change while they are in use.
    std::vector<const VaultGenDocument*> parts;
    for (const auto& d : m_generated.mvDocuments)
        if (d.miType == 1 && parts.size() < 3)
            parts.push_back(&d);
    ASSERT_EQ(3u, parts.size());
    std::vector<ComPtr<IKvdFile5>> files;
    for (const auto* p : parts) {
        files.push_back(mpoFile(m_vault.Get(), static_cast<long>(p->mlID)));
        ASSERT_EQ(S_OK, files.back()->GetFileCopy(0, 0, static_cast<long>(p->mlFolderID), 1, Bstr(L"").Get()));
    }
    // The third part is the one that has to survive the clearing of the whole vault.
    ASSERT_EQ(S_OK, files[2]->LockFile(static_cast<long>(parts[2]->mlFolderID), 0, 0));

    // One file by its path.
    auto cache = mpoUtility<IKvdLocalCacheUtil>(m_vault.Get(), KVD_UTIL_LOCALCACHE);
    std::wstring first = LocalPath(files[0].Get(), static_cast<long>(parts[0]->mlFolderID));
    EXPECT_EQ(S_OK, cache->AddPath(Bstr(first).Get()));
    EXPECT_EQ(S_OK, cache->Run(0));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(first.c_str()));
    long local = 0;
    files[1]->GetLocalVersionNo(static_cast<long>(parts[1]->mlFolderID), &local);
    // Clearing one path must leave the other copies alone.
    EXPECT_NE(-1, local);

    // The whole vault from its root folder.
    Variant root(1L);
    // The root folder's id stands for the whole view, so the second part goes now, and the first
    // stays gone.
    EXPECT_EQ(S_OK, cache->AddFolderID(root.Ref(), -1));
    EXPECT_EQ(S_OK, cache->Run(0));
    for (int i = 0; i < 3; ++i) {
        files[i]->GetLocalVersionNo(static_cast<long>(parts[i]->mlFolderID), &local);
        if (i < 2)
            EXPECT_EQ(-1, local) << i;
        else
            EXPECT_NE(-1, local) << "a checked-out file stays";
    }
    // Two runs, two journal entries: the journal counts runs, not the files removed.
    EXPECT_EQ(2u, gvKvdReadJournal(Db(), L"ClearLocalCache").size());
}

namespace {

// Callback for the replace utility that writes down the order of its calls and, in the last one,
// uses the vault again. It keeps the vault as a plain pointer without a reference, so the vault
// must outlive it.
class RecordingCallback : public ReplaceVersionCallback {
public:
    RecordingCallback(IKvdVault* vault, long doc) : m_vault(vault), m_doc(doc) {}
    // Accepts the expected document with 0 and answers 1 for a different one.
    long mlOnStart(long doc, long) override { m_calls += L"start "; return doc == m_doc ? 0 : 1; }
    long mlOnProgress(long, long) override { m_calls += L"progress "; return 0; }
    // Runs while ReplaceVersion is still on the stack, so it checks that the vault can be written
    // to again from within. The result is stored rather than checked here, and the test looks at
    // it afterwards.
    long mlOnReplaced(long doc, long version) override
    {
        m_calls += L"replaced";
        // As the engine does: set the version's comment from inside the callback.
        ComPtr<IKvdUtilityFactory> f = ComPtr<IKvdVault>(m_vault).QueryTo<IKvdUtilityFactory>();
        ComPtr<IUnknown> u;
        f->CreateUtility(KVD_UTIL_VERSIONCOMMENT, u.Put());
        auto comment = u.QueryTo<IKvdVersionCommentUtil>();
        comment->SetComment(doc, version, Bstr(L"Version 1 - overwritten").Get());
        m_commit = comment->Commit();
        return 0;
    }
    IKvdVault* m_vault;
    long m_doc;
    // The texts carry their own separators, and the last has none, so a full run reads "start
    // progress replaced".
    std::wstring m_calls;
    // Starts as a failure, so a callback that isn't reached can't look like a successful commit.
    HRESULT m_commit = E_FAIL;
};

}  // namespace

// Replaces the content of version 1 while a later version exists, and checks that history keeps
// its numbering, that the archive changes, and that the callback's own write survives.
TEST_F(VaultClient, ReplaceOverwritesAVersionOnTheArchiveAndCallsBack)
{
    const auto& doc = Document(1, 2);
    long id = static_cast<long>(doc.mlID);
    auto file = mpoFile(m_vault.Get(), id);
    long before = CurrentVersion(file.Get());
    std::wstring local = m_folder + L"\\converted.vtnprt";
    std::string content = CadText(CadDocType::Part, L"14000");
    ASSERT_TRUE(gbWriteTextFile(local, content));
    // Fetched before the replacement, because afterwards Archive gives the path of the new file.
    std::wstring oldArchive = Archive(id, 1);

    auto replace = mpoUtility<IKvdReplaceUtil>(m_vault.Get(), KVD_UTIL_REPLACE);
    RecordingCallback callback(m_vault.Get(), id);
    // The callback travels as a plain integer, so the compiler can't check its type at the other
    // end. The object has to live until the call returns.
    ASSERT_EQ(S_OK, replace->ReplaceVersion(id, 1, Bstr(local).Get(), 0, reinterpret_cast<LONG_PTR>(&callback)));
    EXPECT_EQ(L"start progress replaced", callback.m_calls);
    EXPECT_EQ(S_OK, callback.m_commit);
    // Overwriting is no check-in: the number of versions stays the same.
    EXPECT_EQ(before, CurrentVersion(file.Get()));
    EXPECT_EQ(gsWiden(content, CP_UTF8), gsReadTextFile(Archive(id, 1)));
    // The new content lies in a file of its own, and the old archive file has been removed instead
    // of being overwritten in place.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(oldArchive.c_str()));
    auto row = Db().mvQuery(L"SELECT Comment, LastSavedWith, Replaced FROM Versions WHERE DocumentID = ? AND Version = 1",
                            {int64_t{id}});
    // The comment set from within the callback must still be there, not overwritten by the utility
    // when it finished its own work.
    EXPECT_EQ(L"Version 1 - overwritten", gsKvdText(row[0][0]));
    EXPECT_EQ(L"14000", gsKvdText(row[0][1]));
    EXPECT_EQ(1, giKvdInt(row[0][2]));

    // Failures: a missing local file, a missing version, an injected fault.
    EXPECT_EQ(KVD_E_LOCALFILEMISSING, replace->ReplaceVersion(id, 1, Bstr(m_folder + L"\\none.vtnprt").Get(), 0, 0));
    EXPECT_EQ(KVD_E_VERSIONNOTFOUND, replace->ReplaceVersion(id, before + 1, Bstr(local).Get(), 0, 0));
    // Set for two uses, so two attempts fail and the third, with the same arguments, succeeds.
    // That is the pattern a caller with retries will meet.
    gvKvdSetFault(Db(), id, L"Replace", KVD_E_REPLACEFAILED, 2);
    EXPECT_EQ(KVD_E_REPLACEFAILED, replace->ReplaceVersion(id, 1, Bstr(local).Get(), 0, 0));
    EXPECT_EQ(KVD_E_REPLACEFAILED, replace->ReplaceVersion(id, 1, Bstr(local).Get(), 0, 0));
    EXPECT_EQ(S_OK, replace->ReplaceVersion(id, 1, Bstr(local).Get(), 0, 0));
    // After two failures and a success the archive holds the complete new content.
    EXPECT_EQ(gsWiden(content, CP_UTF8), gsReadTextFile(Archive(id, 1)));
}

// Queues a valid comment together with one for a version that doesn't exist, then two valid ones.
TEST_F(VaultClient, VersionCommentsCommitTogetherOrNotAtAll)
{
    const auto& doc = Document(1, 2);
    long id = static_cast<long>(doc.mlID);
    // Reads the comment from the database, so the test doesn't rely on anything the utility keeps
    // in memory.
    auto comment = [&](long v) {
        return gsKvdText(Db().mvScalar(L"SELECT Comment FROM Versions WHERE DocumentID = ? AND Version = ?",
                                       {int64_t{id}, int64_t{v}}));
    };
    std::wstring before = comment(1);
    auto util = mpoUtility<IKvdVersionCommentUtil>(m_vault.Get(), KVD_UTIL_VERSIONCOMMENT);
    util->SetComment(id, 1, Bstr(L"first").Get());
    util->SetComment(id, 999, Bstr(L"no such version").Get());
    EXPECT_EQ(KVD_E_VERSIONNOTFOUND, util->Commit());
    // The first comment was valid and queued first, yet it must not have been written, because the
    // second one failed.
    EXPECT_EQ(before, comment(1));
    // The failed commit has emptied the queue: both comments are set afresh, and the bad entry for
    // version 999 no longer stands in the way.
    util->SetComment(id, 1, Bstr(L"first").Get());
    // The apostrophe must arrive unchanged in the database.
    util->SetComment(id, 2, Bstr(L"second - O'Brien").Get());
    EXPECT_EQ(S_OK, util->Commit());
    EXPECT_EQ(L"first", comment(1));
    EXPECT_EQ(L"second - O'Brien", comment(2));
}

// Selects a part together with one of its parents. The parents left out of the selection are the
// ones whose references would break, and these are what the call must report.
TEST_F(VaultClient, BrokenReferencesAreTheParentsOutsideTheSelection)
{
    auto rows = Db().mvQuery(L"SELECT x.RefDocumentID FROM XRefs x JOIN Documents d ON d.DocumentID = x.DocumentID AND "
                             L"x.Version = d.LatestVersion GROUP BY x.RefDocumentID HAVING COUNT(*) > 1 LIMIT 1");
    ASSERT_FALSE(rows.empty());
    long part = static_cast<long>(giKvdInt(rows[0][0]));
    auto parents = Db().mvQuery(L"SELECT DISTINCT x.DocumentID FROM XRefs x JOIN Documents d ON d.DocumentID = x.DocumentID "
                                L"AND x.Version = d.LatestVersion WHERE x.RefDocumentID = ? ORDER BY 1",
                                {int64_t{part}});
    // The first query counts reference rows, so this makes sure that they come from at least two
    // different parents; one is selected and one or more must be left to report.
    ASSERT_GE(parents.size(), 2u);
    long selectedParent = static_cast<long>(giKvdInt(parents[0][0]));

    auto replace = mpoUtility<IKvdReplaceUtil>(m_vault.Get(), KVD_UTIL_REPLACE);
    // A plain array of ids here, not of records as for the batch unlock.
    SafeArray ids(SafeArrayCreateVector(VT_I4, 0, 2));
    {
        SafeArrayData<long> data(ids.Get());
        data[0] = part;
        data[1] = selectedParent;
    }
    SAFEARRAY* psa = ids.Get();
    SafeArray broken;
    ASSERT_EQ(S_OK, replace->GetBrokenReferences(&psa, broken.Put()));
    // The test reads the returned records directly through this struct, so its size must agree
    // with the element size of the array, which the next line compares. Adding or moving a field
    // on one side would shift the others.
    static_assert(sizeof(KvdBrokenParent) == 32);
    EXPECT_EQ(static_cast<UINT>(sizeof(KvdBrokenParent)), SafeArrayGetElemsize(broken.Get()));
    std::set<long> got;
    {
        SafeArrayData<KvdBrokenParent> data(broken.Get());
        for (LONG i = 0; i < broken.Count(); ++i)
            if (data[i].lRefDocumentID == part) {
                // Records about other documents are passed over: the selected parent may have
                // parents of its own, which are reported as well.
                got.insert(data[i].lParentDocumentID);
                EXPECT_NE(0, data[i].lParentFolderID);
                // The path starts with a backslash, so it is counted from the vault's root and
                // carries no drive letter.
                EXPECT_EQ(L'\\', data[i].bsParentPath[0]);
                EXPECT_NE(std::wstring::npos, std::wstring(data[i].bsRefPath).find(L"part"));
            }
    }
    // With three parents, one of them selected, two must remain.
    EXPECT_EQ(parents.size() - 1, got.size());
    EXPECT_EQ(0u, got.count(selectedParent));
}

// Runs one batch with good, repeated, empty, unknown and locked ids, then repeats a single id with
// an injected fault. One bad document must not stop the others.
TEST_F(VaultClient, RevisionIncrementAndItsFailures)
{
    const auto& a = Document(1);
    long id = static_cast<long>(a.mlID);
    long locked = static_cast<long>(Document(2).mlID);
    LockAsOtherUser(locked);
    auto before = gsKvdText(Db().mvScalar(L"SELECT Revision FROM Documents WHERE DocumentID = ?", {int64_t{id}}));
    auto util = mpoUtility<IKvdRevisionUtil>(m_vault.Get(), KVD_UTIL_REVISION);
    // The id is added twice on purpose, and 0 is added as an empty entry.
    for (long x : {id, id, 0L, 999999L, locked})
        util->AddID(x);
    SafeArray failures;
    // The run as a whole succeeds even though documents in it fail; the reasons are in the
    // returned array.
    ASSERT_EQ(S_OK, util->Run(Bstr(L"Upgrade").Get(), failures.Put()));
    std::map<long, long> got;
    {
        SafeArrayData<KvdRevisionFailure> data(failures.Get());
        for (LONG i = 0; i < failures.Count(); ++i)
            got[data[i].lDocumentID] = data[i].hrError;
    }
    // Two failures for five entries: the unknown document and the locked one. The 0 is skipped
    // without being reported, and so is the repeated id.
    EXPECT_EQ((std::map<long, long>{{999999L, KVD_E_OBJECTNOTFOUND}, {locked, KVD_E_LOCKEDBYOTHER}}), got);
    std::wstring after = gsKvdText(Db().mvScalar(L"SELECT Revision FROM Documents WHERE DocumentID = ?", {int64_t{id}}));
    EXPECT_EQ(gsKvdNextRevision(before), after) << "a repeated id increments once";
    // The tag with the new revision is attached to the latest version of the document.
    EXPECT_EQ(a.miVersions, giKvdInt(Db().mvScalar(L"SELECT Version FROM RevisionTags WHERE DocumentID = ? AND Tag = ?",
                                                   {int64_t{id}, after})));
    gvKvdSetFault(Db(), id, L"IncreaseRevision", E_ACCESSDENIED, 1);
    util->AddID(id);
    ASSERT_EQ(S_OK, util->Run(Bstr(L"again").Get(), failures.Put()));
    // A single failure shows that the ids of the first run are gone, since the unknown and the
    // locked one would fail again.
    ASSERT_EQ(1, failures.Count());
    // A refused increment leaves the revision as the first run set it.
    EXPECT_EQ(after, gsKvdText(Db().mvScalar(L"SELECT Revision FROM Documents WHERE DocumentID = ?", {int64_t{id}})));
}

// Makes a reference out of date by SQL, then asks the newer and the older revision object about
// it. They take their input in different forms but must find the same part.
TEST_F(VaultClient, NonLatestReferencesAndRevisionTagsInBothForms)
{
    // An assembly whose latest version references an older version of a part.
    const auto& assembly = Document(2);
    auto child = Db().mvQuery(L"SELECT RefDocumentID, RefVersion FROM XRefs WHERE DocumentID = ? AND Version = ? LIMIT 1",
                              {assembly.mlID, int64_t{assembly.miVersions}});
    ASSERT_FALSE(child.empty());
    int64_t part = giKvdInt(child[0][0]);
    // Adds a version after the latest one by copying its row, including the archive file. This
    // must come before the UPDATE, because the subquery finds the row to copy by LatestVersion. If
    // the part was at 2, row 3 is made and the assembly still refers to 2.
    Db().mlExecute(L"INSERT OR REPLACE INTO Versions(DocumentID, Version, Comment, Size, LastSavedWith, ArchiveFile) "
                   L"SELECT DocumentID, Version + 1, '', Size, LastSavedWith, ArchiveFile FROM Versions WHERE DocumentID = ? "
                   L"AND Version = (SELECT LatestVersion FROM Documents WHERE DocumentID = ?)",
                   {part, part});
    // Now that the row exists, the document can point to it as its latest version.
    Db().mlExecute(L"UPDATE Documents SET LatestVersion = LatestVersion + 1 WHERE DocumentID = ?", {part});

    auto util = mpoUtility<IKvdRevisionUtil>(m_vault.Get(), KVD_UTIL_REVISION);
    // The check is another interface of the same utility object.
    auto tags = ComPtr<IKvdRevisionUtil>(util).QueryTo<IKvdRefTagUtil>();
    IRecordInfo* info = nullptr;
    ASSERT_EQ(S_OK, GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdSelItem), &info));
    SafeArray input(SafeArrayCreateVectorEx(VT_RECORD, 0, 2, info));
    info->Release();
    {
        SafeArrayData<KvdSelItem> data(input.Get());
        data[0] = {static_cast<long>(assembly.mlID), static_cast<long>(assembly.mlFolderID)};
        data[1] = {0, 0};  // zero records are skipped
    }
    SAFEARRAY* psa = input.Get();
    SafeArray results;
    ASSERT_EQ(S_OK, tags->CheckReferences(&psa, results.Put()));
    bool found = false;
    {
        SafeArrayData<KvdNonLatestRef> data(results.Get());
        for (LONG i = 0; i < results.Count(); ++i)
            if (data[i].lRefDocumentID == part) {
                found = true;
                EXPECT_EQ(assembly.mlID, data[i].lDocumentID);
                // The part was raised by one version, so the reference must be exactly one behind.
                EXPECT_EQ(data[i].lRefVersion + 1, data[i].lLatestVersion);
                EXPECT_NE(std::wstring::npos, std::wstring(data[i].bsDocument).find(assembly.msName));
            }
    }
    EXPECT_TRUE(found);

    // The older revision object gives the same finding as ids and a text.
    ComPtr<IKvdRevisionMgr> old;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KvdRevisionMgr, nullptr, CLSCTX_ALL, IID_IKvdRevisionMgr, old.PutVoid()));
    ASSERT_EQ(S_OK, OleRun(old.Get()));
    KvdSelItem one{static_cast<long>(assembly.mlID), static_cast<long>(assembly.mlFolderID)};
    SafeArray ids;
    Bstr text;
    // Before Init the object has no vault to work on and refuses the call.
    EXPECT_EQ(E_UNEXPECTED, old->CheckReferences(1, &one, ids.Put(), text.Put()));
    ASSERT_EQ(S_OK, old->Init(m_vault.Get()));
    // This form takes a count and a plain C array instead of a SAFEARRAY, and returns ids with one
    // text instead of records.
    ASSERT_EQ(S_OK, old->CheckReferences(1, &one, ids.Put(), text.Put()));
    {
        SafeArrayData<long> data(ids.Get());
        bool listed = false;
        for (LONG i = 0; i < ids.Count(); ++i)
            listed = listed || data[i] == part;
        EXPECT_TRUE(listed);
    }
    EXPECT_NE(std::wstring::npos, text.Str().find(assembly.msName));

    // Tags move to the latest version.
    Db().mlExecute(L"UPDATE Documents SET Revision = 'A' WHERE DocumentID = ?", {part});
    // Places tag A on version 1, which is behind the latest version for certain after the one
    // added above, so the update has something to move.
    Db().mlExecute(L"INSERT OR REPLACE INTO RevisionTags(DocumentID, Tag, Version) VALUES(?, 'A', 1)", {part});
    // The 0 at the end is an entry without a document and must not make the call fail.
    long ids2[] = {static_cast<long>(part), 0};
    ASSERT_EQ(S_OK, old->UpdateTags(2, ids2));
    EXPECT_EQ(giKvdInt(Db().mvScalar(L"SELECT LatestVersion FROM Documents WHERE DocumentID = ?", {part})),
              giKvdInt(Db().mvScalar(L"SELECT Version FROM RevisionTags WHERE DocumentID = ? AND Tag = 'A'", {part})));
}

// Runs searches with differing criteria and compares the number of hits with a matching SQL count,
// then looks up given documents in one batch.
TEST_F(VaultClient, SearchAndBatchLookup)
{
    ComPtr<IKvdSearch> search;
    ASSERT_EQ(S_OK, m_vault->CreateSearch(search.Put()));
    // Resets the shared search object and sets broad criteria, then lets the caller narrow them,
    // so one search can't leak into the next. Hits are pairs of document and folder.
    auto run = [&](auto setup) {
        search->Reset();
        search->SetFindFiles(VARIANT_TRUE);
        search->SetFindLockedFiles(VARIANT_TRUE);
        search->SetFindUnlockedFiles(VARIANT_TRUE);
        search->SetStartFolderID(1);
        search->SetRecursive(VARIANT_TRUE);
        // Called after the defaults, so a caller can override one of them, such as the start
        // folder.
        setup();
        auto results = ComPtr<IKvdSearch>(search).QueryTo<IKvdSearchResults>();
        std::vector<std::pair<long, long>> hits;
        ComPtr<IKvdSearchItem> item;
        HRESULT hr = results->GetFirstResult(item.Put());
        while (hr == S_OK && item) {
            long doc = 0, folder = 0;
            item->get_DocumentID(&doc);
            item->get_ParentFolderID(&folder);
            hits.emplace_back(doc, folder);
            hr = results->GetNextResult(item.Put());
        }
        // S_FALSE is the regular end of the results. Checking for it tells a finished walk from
        // one cut short by an error.
        EXPECT_EQ(S_FALSE, hr);
        return hits;
    };
    auto count = [&](const wchar_t* sql, std::vector<KvdValue> p = {}) { return static_cast<size_t>(giKvdInt(Db().mvScalar(sql, p))); };

    EXPECT_EQ(count(L"SELECT COUNT(*) FROM DocumentsInFolders df JOIN Documents d ON d.DocumentID = df.DocumentID WHERE "
                    L"d.Name LIKE '%.vtnasm'"),
              run([&] { search->SetFileName(Bstr(L"*.vtnasm").Get()); }).size());
    // Counted in DocumentsInFolders and not in Documents: a document that lies in two folders
    // gives two hits.
    EXPECT_EQ(count(L"SELECT COUNT(*) FROM DocumentsInFolders"), run([] {}).size());
    // With files switched off nothing is left to find, though all the other criteria are still
    // broad.
    EXPECT_EQ(0u, run([&] { search->SetFindFiles(VARIANT_FALSE); }).size());
    long state = 2;
    EXPECT_EQ(count(L"SELECT COUNT(*) FROM DocumentsInFolders df JOIN Documents d ON d.DocumentID = df.DocumentID WHERE "
                    L"d.StateID = 2"),
              run([&] { search->SetState(state); }).size());
    // Not recursive: only the folder itself.
    const auto& doc = Document(1);
    auto inFolder = run([&] {
        search->SetStartFolderID(static_cast<long>(doc.mlFolderID));
        // Overrides the recursive default, so documents in subfolders don't count.
        search->SetRecursive(VARIANT_FALSE);
    });
    EXPECT_EQ(count(L"SELECT COUNT(*) FROM DocumentsInFolders WHERE FolderID = ?", {doc.mlFolderID}), inFolder.size());
    // A variable condition.
    long material = static_cast<long>(giKvdInt(Db().mvScalar(L"SELECT VariableID FROM Variables WHERE Name = 'Material'")));
    auto steel = run([&] { search->AddVariable(material, Bstr(L"Steel").Get()); });
    // Without this check the loop below would pass on an empty result.
    EXPECT_FALSE(steel.empty());
    for (const auto& [d, f] : steel)
        EXPECT_EQ(L"Steel", gsKvdText(Db().mvScalar(L"SELECT Value FROM VariableValues v JOIN Documents d ON d.DocumentID = "
                                                    L"v.DocumentID AND v.Version = d.LatestVersion WHERE v.DocumentID = ? "
                                                    L"AND v.VariableID = ?",
                                                    {int64_t{d}, int64_t{material}})));
    // Locked files can be left out.
    const auto& assembly = Document(2);
    LockAsOtherUser(static_cast<long>(assembly.mlID));
    auto unlocked = run([&] { search->SetFindLockedFiles(VARIANT_FALSE); });
    for (const auto& [d, f] : unlocked)
        EXPECT_NE(assembly.mlID, d);

    // Batch lookup of identifier pairs; unknown pairs are left out.
    auto lookup = ComPtr<IKvdSearch>(search).QueryTo<IKvdBatchLookup>();
    IRecordInfo* info = nullptr;
    ASSERT_EQ(S_OK, GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdLookupItem), &info));
    SafeArray items(SafeArrayCreateVectorEx(VT_RECORD, 0, 3, info));
    info->Release();
    {
        SafeArrayData<KvdLookupItem> data(items.Get());
        data[0] = {static_cast<long>(doc.mlID), static_cast<long>(doc.mlFolderID), 0, 0};
        data[1] = {999999, 1, 0, 0};
        // Folder 0 names no folder, and the document must still be found by its id.
        data[2] = {static_cast<long>(assembly.mlID), 0, 0, 0};
    }
    SAFEARRAY* psa = items.Get();
    ComPtr<IKvdItemEnumerator> found;
    ASSERT_EQ(S_OK, lookup->Lookup(&psa, found.Put()));
    long n = 0;
    found->get_Count(&n);
    // Three records go in and two come out: the unknown 999999 leaves no gap in the list.
    EXPECT_EQ(2, n);
    ComPtr<IKvdSearchItem> item;
    ASSERT_EQ(S_OK, found->Next(item.Put()));
    Bstr path;
    item->get_Path(path.Put());
    KvdStore store(m_view, L"tester", gsKvdComputerName());
    // The first result belongs to the first record, and its path is the local path that the store
    // works out for the same pair.
    EXPECT_EQ(store.msFileLocalPath(doc.mlID, doc.mlFolderID), path.Str());
    long version = 0;
    item->get_Version(&version);
    EXPECT_EQ(doc.miVersions, version);
}

// Walks the lists of users, variables and workflow states by position, then fetches a mixed batch
// of objects. The walks share pos, which each GetFirst call sets anew.
TEST_F(VaultClient, UsersVariablesWorkflowsAndObjectsInBatches)
{
    auto users = m_vault.QueryTo<IKvdUserMgr>();
    std::vector<std::wstring> logins;
    LONGLONG pos = 0;
    ASSERT_EQ(S_OK, users->GetFirstUserPosition(&pos));
    // GetNext advances pos and sets it to 0 after the last entry, which ends the loop.
    while (pos) {
        ComPtr<IKvdUser> u;
        ASSERT_EQ(S_OK, users->GetNextUser(&pos, u.Put()));
        Bstr login;
        u->get_Name(login.Put());
        logins.push_back(login.Str());
    }
    // Compared as a list, so the order counts too.
    EXPECT_EQ((std::vector<std::wstring>{L"tester", L"designer1", L"designer2", L"checker"}), logins);
    ComPtr<IKvdUser> me;
    ASSERT_EQ(S_OK, users->GetLoggedInUser(me.Put()));
    Bstr full;
    me->get_FullName(full.Put());
    EXPECT_EQ(L"Test User", full.Str());

    auto variables = m_vault.QueryTo<IKvdVariableMgr5>();
    std::vector<std::wstring> names;
    variables->GetFirstVariablePosition(&pos);
    while (pos) {
        ComPtr<IKvdVariable> v;
        ASSERT_EQ(S_OK, variables->GetNextVariable(&pos, v.Put()));
        Bstr name;
        v->get_Name(name.Put());
        names.push_back(name.Str());
    }
    EXPECT_EQ((std::vector<std::wstring>{L"Description", L"Number", L"Material"}), names);

    auto workflows = m_vault.QueryTo<IKvdWorkflowMgr>();
    std::vector<std::wstring> states;
    workflows->GetFirstWorkflowPosition(&pos);
    while (pos) {
        ComPtr<IKvdWorkflow> w;
        ASSERT_EQ(S_OK, workflows->GetNextWorkflow(&pos, w.Put()));
        Bstr wn;
        w->get_Name(wn.Put());
        // The inner walk needs a position of its own; using pos here would lose the place in the
        // list of workflows.
        LONGLONG sp = 0;
        w->GetFirstStatePosition(&sp);
        while (sp) {
            ComPtr<IKvdState> s;
            ASSERT_EQ(S_OK, w->GetNextState(&sp, s.Put()));
            Bstr sn;
            s->get_Name(sn.Put());
            states.push_back(wn.Str() + L"." + sn.Str());
        }
    }
    EXPECT_EQ(3u, states.size());
    EXPECT_EQ(L"Default Workflow.Under Editing", states.front());
    ComPtr<IKvdWorkflow> past;
    // pos is 0 after the loop above. Asking once more is an error, not another S_FALSE.
    EXPECT_EQ(E_INVALIDARG, workflows->GetNextWorkflow(&pos, past.Put())) << "position 0 is the end";

    IRecordInfo* info = nullptr;
    ASSERT_EQ(S_OK, GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdObjectRef), &info));
    SafeArray refs(SafeArrayCreateVectorEx(VT_RECORD, 0, 3, info));
    info->Release();
    {
        SafeArrayData<KvdObjectRef> data(refs.Get());
        data[0] = {KVD_OBJECT_FILE, 1};
        data[1] = {KVD_OBJECT_FOLDER, 2};
        data[2] = {KVD_OBJECT_FILE, 999999};
    }
    SAFEARRAY* psa = refs.Get();
    SafeArray objects;
    // The call succeeds although one of the three objects doesn't exist.
    ASSERT_EQ(S_OK, m_vault->GetObjects(&psa, objects.Put()));
    // One entry per request in the same order, so callers can match results to requests by index.
    ASSERT_EQ(3, objects.Count());
    SafeArrayData<VARIANT> data(objects.Get());
    ASSERT_EQ(VT_UNKNOWN, data[0].vt);
    ComPtr<IKvdFile5> f;
    EXPECT_EQ(S_OK, data[0].punkVal->QueryInterface(IID_IKvdFile5, f.PutVoid()));
    ASSERT_EQ(VT_UNKNOWN, data[1].vt);
    ComPtr<IKvdFolder5> folder;
    EXPECT_EQ(S_OK, data[1].punkVal->QueryInterface(IID_IKvdFolder5, folder.PutVoid()));
    // An unknown object leaves an empty VARIANT in its place. GetObject below, asked for the same
    // id alone, fails instead.
    EXPECT_EQ(VT_EMPTY, data[2].vt);
    ComPtr<IUnknown> none;
    EXPECT_EQ(KVD_E_OBJECTNOTFOUND, m_vault->GetObject(KVD_OBJECT_FILE, 999999, none.Put()));
    // An unknown kind of object is a wrong argument, which is reported differently from an unknown
    // id.
    EXPECT_EQ(E_INVALIDARG, m_vault->GetObject(7, 1, none.Put()));
}

// A batch lookup reads its files' versions with their state: each file gets
// its own, as a file read alone has them, until it reads its state again.
TEST_F(VaultClient, BatchLookedUpFilesCarryTheirOwnVersions)
{
    // Comments that a text of the versions must carry unchanged: quotes, escapes,
    // characters beyond ASCII, and one longer than a bound column.
    const auto& commented = Document(2, 2);
    const std::pair<long, std::wstring> comments[] = {
        {1, L"say \"hi\" \\ back/slash\r\n\ttab \x01 \u00e9\u65e5 \U0001F600 [1,\"x\"]"},
        {2, std::wstring(300, L'w') + L"\""},
    };
    for (const auto& [version, comment] : comments)
        Db().mlExecute(L"UPDATE Versions SET Comment = ? WHERE DocumentID = ? AND Version = ?",
                       {comment, commented.mlID, int64_t{version}});
    std::vector<long> ids;
    // Taken in reverse, so that an answer in the database's own order would be matched to the
    // wrong documents and show up.
    for (auto it = m_generated.mvDocuments.rbegin(); it != m_generated.mvDocuments.rend(); ++it)
        ids.push_back(static_cast<long>(it->mlID));
    ids.push_back(999999);                 // unknown
    ids.push_back(ids.front());            // twice
    const auto files = mvBatchFiles(m_vault.Get(), ids);
    // The result has one slot per requested id, repeated and unknown ones included, which lets the
    // loop below use the same index for both.
    ASSERT_EQ(ids.size(), files.size());
    // The unknown id was added second to last, before the repeated one.
    EXPECT_FALSE(files[ids.size() - 2]) << "no object for an unknown id";
    size_t several = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == 999999)
            continue;
        ASSERT_TRUE(files[i]) << ids[i];
        const auto rows = gvVersionRows(files[i].Get());
        // The reference value comes from a file object fetched on its own, which reads its
        // versions separately.
        EXPECT_EQ(gvVersionRows(mpoFile(m_vault.Get(), ids[i]).Get()), rows) << "document " << ids[i];
        EXPECT_EQ(static_cast<size_t>(CurrentVersion(files[i].Get())), rows.size()) << "document " << ids[i];
        // Counts the documents with more than one version; the check after the loop makes sure
        // that the comparison covered such documents.
        several += rows.size() > 1;
    }
    EXPECT_GT(several, 0u) << "the generated vault has documents with several versions";
    const size_t at2 =
        static_cast<size_t>(std::find(ids.begin(), ids.end(), static_cast<long>(commented.mlID)) - ids.begin());
    ASSERT_LT(at2, ids.size());
    const auto rows2 = gvVersionRows(files[at2].Get());
    ASSERT_GE(rows2.size(), 2u);
    // Position 0 means that the row starts with the expected text: for the first version that is
    // 1, a bar, the comment and another bar.
    for (size_t v = 0; v < 2; ++v)
        EXPECT_EQ(0u, rows2[v].find(std::to_wstring(v + 1) + L"|" + comments[v].second + L"|")) << gsNarrow(rows2[v]);

    // This client's check-in: the looked-up file reads its state and versions again.
    const auto& doc = Document(1);
    const size_t at = static_cast<size_t>(std::find(ids.begin(), ids.end(), static_cast<long>(doc.mlID)) - ids.begin());
    ASSERT_LT(at, ids.size());
    // Read before the check-in, through the same object whose stored state must be renewed
    // afterwards.
    const long folder = static_cast<long>(doc.mlFolderID), before = CurrentVersion(files[at].Get());
    ASSERT_EQ(S_OK, files[at]->LockFile(folder, 0, 0));
    ASSERT_TRUE(gbWriteTextFile(LocalPath(files[at].Get(), folder), CadText(CadDocType::Part, L"14000")));
    ASSERT_EQ(S_OK, mhBatchUnlock(m_vault.Get(), static_cast<long>(doc.mlID), folder, L"Upgraded", 1));
    const auto rows = gvVersionRows(files[at].Get());
    // The object came from the batch with its versions already loaded, so one row more proves that
    // it didn't answer from the old list.
    ASSERT_EQ(static_cast<size_t>(before + 1), rows.size());
    EXPECT_EQ(0u, rows.back().find(std::to_wstring(before + 1) + L"|Upgraded|")) << gsNarrow(rows.back());
    EXPECT_EQ(gvVersionRows(mpoFile(m_vault.Get(), static_cast<long>(doc.mlID)).Get()), rows);
}

// Versions handed out keep what they answer from alive: after their enumerator
// and file are released they still answer, for a looked-up file (versions read
// with its state) and for one got alone (versions read at the first walk).
TEST_F(VaultClient, VersionsAnswerAfterTheirEnumeratorAndFileAreReleased)
{
    const long id = static_cast<long>(Document(2, 2).mlID);
    // Taken from a separate file object beforehand, so the expected rows don't depend on the
    // objects that are released below.
    const auto expected = gvVersionRows(mpoFile(m_vault.Get(), id).Get());
    ASSERT_GE(expected.size(), 2u);
    // Both ways of getting the file run through the same steps, because they load the versions at
    // different times.
    for (const bool lookedUp : {true, false}) {
        SCOPED_TRACE(lookedUp ? "looked-up file" : "file got alone");
        ComPtr<IKvdFile5> file = lookedUp ? mvBatchFiles(m_vault.Get(), {id}).at(0) : mpoFile(m_vault.Get(), id);
        ASSERT_TRUE(file);
        // Declared outside the inner block, so the versions outlive the enumerators created in it.
        std::vector<ComPtr<IKvdVersion5>> walked;
        ComPtr<IKvdVersion5> latest, again;
        {
            ComPtr<IKvdEnumeratorVersion5> versions;
            ASSERT_EQ(S_OK, file->GetEnumeratorVersion(versions.Put()));
            LONGLONG position = 0;
            ASSERT_EQ(S_OK, versions->GetFirstPosition(&position));
            while (position != 0) {
                ASSERT_EQ(S_OK, versions->GetNext(&position, walked.emplace_back().Put()));
                // Stops the test if the walk gives more versions than there are, instead of
                // looping on when the position doesn't reach 0.
                ASSERT_LE(walked.size(), expected.size());
            }
            // Numbers start at 1, so the count is also the number of the newest version.
            ASSERT_EQ(S_OK, versions->GetVersion(static_cast<long>(expected.size()), latest.Put()));
            // A second enumerator of the same file, released at once.
            ComPtr<IKvdEnumeratorVersion5> second;
            ASSERT_EQ(S_OK, file->GetEnumeratorVersion(second.Put()));
            ASSERT_EQ(S_OK, second->GetVersion(1, again.Put()));
        }
        // Drops the test's last reference to the file, after the enumerators have gone with their
        // block. From here on the versions stand alone.
        file = nullptr;
        ASSERT_EQ(expected.size(), walked.size());
        for (size_t i = 0; i < walked.size(); ++i)
            EXPECT_EQ(expected[i], gsVersionRow(walked[i].Get()));
        EXPECT_EQ(expected.back(), gsVersionRow(latest.Get()));
        EXPECT_EQ(expected.front(), gsVersionRow(again.Get()));
        // Each version is an object of its own: its identity and interfaces hold.
        ComPtr<IUnknown> identity, identityAgain;
        ASSERT_EQ(S_OK, latest->QueryInterface(IID_IUnknown, identity.PutVoid()));
        ASSERT_EQ(S_OK, latest->QueryInterface(IID_IUnknown, identityAgain.PutVoid()));
        // COM identifies an object by its IUnknown pointer, so two queries must give the same one.
        EXPECT_EQ(identity.Get(), identityAgain.Get());
        ComPtr<IKvdVersion5> back = identity.QueryTo<IKvdVersion5>();
        ASSERT_TRUE(back);
        EXPECT_EQ(expected.back(), gsVersionRow(back.Get()));
        walked.clear();
        latest = nullptr;
        // The version from the second enumerator must not depend on the walked ones, which have
        // just been released.
        EXPECT_EQ(expected.front(), gsVersionRow(again.Get()));
    }
}

// Uses injected faults to check three things together: how long a fault lasts, that a refused call
// changes nothing, and that the journal holds refused and successful calls alike.
TEST_F(VaultClient, InjectedFaultsCountDownAndTheJournalRecordsThem)
{
    const auto& doc = Document(1);
    long id = static_cast<long>(doc.mlID), folder = static_cast<long>(doc.mlFolderID);
    auto file = mpoFile(m_vault.Get(), id);
    // Set for two uses on this document: the first two calls fail and the third gets through.
    gvKvdSetFault(Db(), id, L"LockFile", KVD_E_LOCKEDELSEWHERE, 2);
    EXPECT_EQ(KVD_E_LOCKEDELSEWHERE, file->LockFile(folder, 0, 0));
    EXPECT_EQ(KVD_E_LOCKEDELSEWHERE, file->LockFile(folder, 0, 0));
    EXPECT_FALSE(IsLocked(file.Get()));
    EXPECT_EQ(S_OK, file->LockFile(folder, 0, 0));
    // A fault for any document (0) hits every one, here for ever (-1).
    gvKvdSetFault(Db(), 0, L"CheckIn", KVD_E_LOCKEDBYOTHER, -1);
    EXPECT_EQ(KVD_E_LOCKEDBYOTHER, mhBatchUnlock(m_vault.Get(), id, folder, L"c", 1));
    EXPECT_EQ(KVD_E_LOCKEDBYOTHER, mhBatchUnlock(m_vault.Get(), id, folder, L"c", 1));
    // A count of -1 doesn't run out, so the fault has to be removed before the check-in can
    // succeed.
    gvKvdClearFaults(Db());
    EXPECT_EQ(S_OK, mhBatchUnlock(m_vault.Get(), id, folder, L"c", 1));

    auto locks = gvKvdReadJournal(Db(), L"LockFile");
    // Two injected failures and one success make three entries, in the order of the calls.
    ASSERT_EQ(3u, locks.size());
    EXPECT_EQ(KVD_E_LOCKEDELSEWHERE, locks[0].mhResult);
    EXPECT_EQ(L"injected", locks[0].msDetail);
    EXPECT_EQ(S_OK, locks[2].mhResult);
    // The journal names this test's process, so the call ran here and not in a separate server
    // process.
    EXPECT_EQ(static_cast<int64_t>(GetCurrentProcessId()), locks[2].mlProcessID);
    auto checkIns = gvKvdReadJournal(Db(), L"CheckIn");
    ASSERT_EQ(3u, checkIns.size());
    EXPECT_EQ(S_OK, checkIns[2].mhResult);
    // Three attempts but one new version: the refused check-ins left none behind.
    EXPECT_EQ(doc.miVersions + 1, CurrentVersion(file.Get()));
}

// Shares the file objects, created on this thread, among six threads and calls them directly,
// without marshalling.
TEST_F(VaultClient, ObjectsServeSeveralThreadsAtOnce)
{
    // The analysis reads the vault's objects from worker threads of another apartment.
    std::vector<ComPtr<IKvdFile5>> files;
    for (const auto& d : m_generated.mvDocuments)
        files.push_back(mpoFile(m_vault.Get(), static_cast<long>(d.mlID)));
    // Worker threads count failures here and leave the checking to the main thread.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Odd threads enter an apartment of their own and even ones the multithreaded one, so
            // both kinds use the same objects.
            CoInitializeEx(nullptr, t % 2 ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
            // The step of 2 makes the ranges overlap: thread 0 reads files 0, 2, 4 and so on, and
            // thread 2 reads 2, 4 and so on. File 4 is thus read by threads 0, 2 and 4, possibly
            // at once.
            for (size_t i = t; i < files.size(); i += 2) {
                ComPtr<IKvdEnumeratorVersion5> e;
                long count = 0, version = 0;
                VARIANT_BOOL locked;
                if (FAILED(files[i]->GetEnumeratorVersion(e.Put())) || FAILED(e->get_Count(&count)) ||
                    FAILED(files[i]->get_CurrentVersion(&version)) || FAILED(files[i]->get_IsLocked(&locked)) ||
                    count != version)
                    ++failures;
            }
            CoUninitialize();
        });
    // The counter and the files are captured by reference, so the threads must end before the test
    // goes on.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
    // Marshalling to another apartment hands out the object itself.
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IKvdFile5, files[0].Get(), stream.Put()));
    ComPtr<IKvdFile5> same;
    // This call releases the stream itself, so Detach gives up the ComPtr's reference; otherwise
    // it would be released twice.
    ASSERT_EQ(S_OK, CoGetInterfaceAndReleaseStream(stream.Detach(), IID_IKvdFile5, same.PutVoid()));
    EXPECT_EQ(files[0].Get(), same.Get());
}
