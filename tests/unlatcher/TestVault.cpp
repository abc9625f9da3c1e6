/*
 * Builds a complete vault in a temporary folder, fills it with generated documents and takes it
 * down again with the object. The constructor creates the vault, generates the parts and only then
 * opens a store and a separate database connection on the result. Tests change the vault's state
 * through these two and read back what the server did, in lookups that turn a missing record into
 * a recognizable value instead of an error.
 */
#include "TestVault.h"
#include "TestFiles.h"
#include <shlwapi.h>
#include "VaultGenerator.h"

namespace {

// The process id keeps test programs running side by side apart, and the counter does so for
// vaults of one process: tag Commit in process 1234 gives trv-Commit-1234-1, then
// trv-Commit-1234-2.
std::wstring TempFolder(const std::wstring& tag)
{
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"trv-" + tag + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter);
}

}  // namespace

TestVault::TestVault(const std::wstring& tag, int documents, int apiMajor) : m_folder(TempFolder(tag))
{
    KvdCreateOptions create;
    // The last five digits of the tick count are added because process ids are reused: a count of
    // 1234567 adds 34567.
    create.msVaultName = L"Trv" + tag + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                         std::to_wstring(::GetTickCount64() % 100000);
    create.msDataFolder = m_folder + L"\\data";
    create.msLocalViewFolder = m_folder + L"\\view";
    create.msLogin = L"station";
    create.msFullName = L"Station User";
    create.miApiMajor = apiMajor;
    m_view = gvCreateVault(create);
    VaultGenResult result = gvGenerateVault(m_view, goPlainPartsOptions(documents));
    // The ids are narrowed to long, the type the helper's interface takes.
    for (const auto& d : result.mvDocuments)
        m_ids.push_back(static_cast<long>(d.mlID));
    // The store works under the created login and this computer's name, so the server can treat
    // check-outs made here as its own.
    m_store = std::make_unique<KvdStore>(m_view, create.msLogin, gsKvdComputerName());
    m_db = std::make_unique<KvdDatabase>(m_view.msDatabaseConnection);
}

TestVault::~TestVault()
{
    // Store and connection are closed first, as an open one could hold files in the folder that is
    // removed last.
    m_store.reset();
    m_db.reset();
    gvDeleteVaultView(m_view.msVaultName);
    gvRemoveTree(m_folder);
}

bool TestVault::IsLocked(long id)
{
    // A document that does not exist counts as not locked.
    auto f = m_store->moGetFile(id);
    return f && f->mbLocked;
}

long TestVault::LatestVersion(long id)
{
    auto f = m_store->moGetFile(id);
    // No real version is -1, so an unknown document cannot pass for an old one.
    return f ? static_cast<long>(f->mlLatestVersion) : -1;
}

long TestVault::HomeFolder(long id)
{
    auto f = m_store->moGetFile(id);
    return f ? static_cast<long>(f->mlFolderID) : 0;
}

std::wstring TestVault::LocalPath(long id) { return m_store->msFileLocalPath(id, HomeFolder(id)); }

void TestVault::GetConvertedCopy(long id)
{
    m_store->mvGetCopy(id, 0, 0, L"");
    // The copy may be read-only, which would refuse the open for writing, so its attributes are
    // cleared first.
    std::wstring path = LocalPath(id);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // FILE_APPEND_DATA puts the two bytes at the end, so the content differs from the archived
    // version while all of it is kept.
    HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(h, "\r\n", 2, &written, nullptr);
        ::CloseHandle(h);
    }
}

std::wstring TestVault::VersionComment(long id, long version)
{
    for (const auto& v : m_store->mvGetVersions(id))
        if (v.mlVersion == version)
            return v.msComment;
    // An expected comment will not match this text, so a missing version shows up plainly in a
    // failed comparison.
    return L"<no version>";
}

long TestVault::ReplacedCount(long id, long version)
{
    return static_cast<long>(giKvdInt(m_db->mvScalar(
        L"SELECT Replaced FROM Versions WHERE DocumentID = ? AND Version = ?", {int64_t{id}, int64_t{version}})));
}

std::wstring TestVault::Revision(long id)
{
    auto f = m_store->moGetFile(id);
    return f ? f->msRevision : L"<no file>";
}

std::wstring TestVault::DictionaryValue(const std::wstring& name, const std::wstring& key)
{
    // False asks not to create the dictionary. A missing dictionary therefore reads as empty text,
    // just like a missing key.
    int64_t dictionary = m_store->mlOpenDictionary(name, false);
    if (!dictionary)
        return {};
    return m_store->moGetDictionaryValue(dictionary, key).value_or(std::wstring());
}

void TestVault::SetDictionaryValue(const std::wstring& name, const std::wstring& key, const std::wstring& value)
{
    m_store->mvSetDictionaryValue(m_store->mlOpenDictionary(name, true), key, value);
}

int TestVault::Count(const std::wstring& operation, long id)
{
    int n = 0;
    // The journal is read for the operation and narrowed to the document here.
    for (const auto& e : gvKvdReadJournal(*m_db, operation))
        if (e.mlDocumentID == id)
            ++n;
    return n;
}

int TestVault::Count(const std::wstring& operation) { return static_cast<int>(gvKvdReadJournal(*m_db, operation).size()); }

void gvUseFastUnlatcher()
{
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_IDLE_MS", L"1500");
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_PAUSE_MS", L"50");
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_RETRY_MS", L"20");
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_STARTUP_MS", L"3000");
}
