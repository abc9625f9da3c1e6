#pragma once
// A fresh vault per test: its own folder, database, archive, local view and
// vault view in the registry, filled by the generator; the vault object comes
// from real COM activation (class id, OleRun, log-in).
#include <windows.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "Bstr.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "KvdDatabase.h"
#include "KvdSettings.h"
#include "StrConv.h"
#include "TestFiles.h"
#include "VaultGenerator.h"

// The application identifier the tests log in with.
extern const wchar_t* const kTestAppId;

std::wstring gsReadTextFile(const std::wstring& path);
bool gbWriteTextFile(const std::wstring& path, const std::string& text);

// A file's versions as a new enumerator walks them from its first position:
// "number|comment|size|release" each.
std::vector<std::wstring> gvVersionRows(IKvdFile5* file);
// One version as gvVersionRows shows it.
std::wstring gsVersionRow(IKvdVersion5* version);

class VaultTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Override to change the generated vault before SetUp makes it.
    virtual void Configure(VaultGenOptions&) {}

    ComPtr<IKvdVault> mpoLogin();
    ComPtr<IKvdFile5> mpoFile(IKvdVault* vault, long id);
    // The file objects of one batch lookup (GetObjects), in the order of the ids; null where none.
    std::vector<ComPtr<IKvdFile5>> mvBatchFiles(IKvdVault* vault, const std::vector<long>& ids);
    template <typename I>
    ComPtr<I> mpoUtility(IKvdVault* vault, long kind)
    {
        ComPtr<IKvdUtilityFactory> factory = ComPtr<IKvdVault>(vault).QueryTo<IKvdUtilityFactory>();
        ComPtr<IUnknown> u;
        EXPECT_EQ(S_OK, factory->CreateUtility(kind, u.Put()));
        return u.QueryTo<I>();
    }
    // Checks the file in (flags 1) or undoes its check-out (flags 6) the way
    // the engine does: one selected file, property 18/22 true for item 0 only.
    HRESULT mhBatchUnlock(IKvdVault* vault, long id, long folder, const std::wstring& comment, long flags,
                          VARIANT_BOOL* goOn = nullptr);
    KvdDatabase& Db();
    // A document of a type (1 part, 2 assembly, 3 drawing) with at least n versions.
    const VaultGenDocument& Document(int type, int minVersions = 1) const;

    std::wstring m_folder;
    KvdViewSettings m_view;
    VaultGenResult m_generated;
    std::unique_ptr<KvdDatabase> m_db;
};
