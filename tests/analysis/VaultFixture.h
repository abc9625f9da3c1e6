#pragma once
// A fresh stand-in vault per test (database, archive and local view in a
// temporary folder, its view in the registry), a logged-in vault object from
// real COM activation and the wizard's database connection on it.
#include <memory>
#include <string>
#include "AnalysisFixture.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "KvdDatabase.h"
#include "KvdSettings.h"
#include "VaultGenerator.h"

class VaultAnalysisTest : public AnalysisTest {
protected:
    void TearDown() override;

    // Creates the vault (generated when options are given) and logs in.
    void mvMakeVault(const VaultGenOptions* options, int apiMajor = 9);
    // Every generated document as a checked search result (home folder, no version).
    void mvSelectAll(CUpgradeMgr& manager);
    // A second manager like the fixture's, for comparisons.
    std::unique_ptr<TestManager> mpoNewManager();
    void mvConfigure(CUpgradeMgr& manager);
    // Runs an INSERT or UPDATE on the vault database.
    void mvSql(const std::wstring& sql, const std::vector<KvdValue>& params = {});
    std::wstring msRootPath();

    std::wstring m_folder;
    KvdViewSettings m_view;
    VaultGenResult m_generated;
    std::unique_ptr<KvdDatabase> m_db;
    ComPtr<IKvdVault> m_vault;
};

// Every field of a record that the analysis writes, as one text.
std::wstring gsDescribeRecord(const CUpgradeMgr::_CONVFILEINFO& record);
