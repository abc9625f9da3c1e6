#pragma once
// A fresh stand-in vault for one test: its database, archive and local view in
// a temporary folder, its view in the registry, a few generated documents,
// and direct access to its store (check-outs, faults, journal) as this user.
#include <memory>
#include <string>
#include <vector>
#include "KvdDatabase.h"
#include "KvdSettings.h"
#include "KvdStore.h"

class TestVault {
public:
    // documents: generated parts, one version each, in one folder.
    explicit TestVault(const std::wstring& tag, int documents = 6, int apiMajor = 9);
    ~TestVault();
    TestVault(const TestVault&) = delete;
    TestVault& operator=(const TestVault&) = delete;

    const std::wstring& Name() const { return m_view.msVaultName; }
    const KvdViewSettings& View() const { return m_view; }
    const std::vector<long>& DocumentIds() const { return m_ids; }
    KvdStore& Store() { return *m_store; }
    KvdDatabase& Db() { return *m_db; }

    void CheckOut(long id) { m_store->mvLock(id, 0); }
    long HomeFolder(long id);
    std::wstring LocalPath(long id);
    // The latest version into the local view, made writable and changed, as a
    // conversion leaves it.
    void GetConvertedCopy(long id);
    std::wstring VersionComment(long id, long version);
    long ReplacedCount(long id, long version);
    std::wstring Revision(long id);
    // A dictionary value; empty when the key is missing.
    std::wstring DictionaryValue(const std::wstring& name, const std::wstring& key);
    void SetDictionaryValue(const std::wstring& name, const std::wstring& key, const std::wstring& value);
    bool IsLocked(long id);
    long LatestVersion(long id);
    // Journal entries of one operation for one document.
    int Count(const std::wstring& operation, long id);
    int Count(const std::wstring& operation);

private:
    std::wstring m_folder;
    KvdViewSettings m_view;
    std::vector<long> m_ids;
    std::unique_ptr<KvdStore> m_store;
    std::unique_ptr<KvdDatabase> m_db;
};

// Shortens the waits of a server this program starts (idle time, retry wait).
void gvUseFastUnlatcher();
