#include "VaultFixture.h"
#include "TestFiles.h"
#include <oleauto.h>
#include <sstream>
#include "Bstr.h"
#include "ApplicationId.h"
#include "vault/VaultDatabase.h"

namespace {

std::string gsNarrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

void VaultAnalysisTest::mvMakeVault(const VaultGenOptions* options, int apiMajor)
{
    ::CoInitialize(nullptr);
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // Process ids repeat under Wine: the tick count keeps names of earlier runs apart.
    std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(::GetTickCount64() % 1000000) +
                       L"_" + std::to_wstring(++counter);
    m_folder = std::wstring(temp) + L"trv-analysis-" + tag;
    gvRemoveTree(m_folder);
    KvdCreateOptions create;
    create.msVaultName = L"TrvAnalysis" + tag;
    create.msDataFolder = m_folder + L"\\data";
    create.msLocalViewFolder = m_folder + L"\\view";
    create.msLogin = L"coord";
    create.msFullName = L"Coordinating User";
    create.miApiMajor = apiMajor;
    try {
        m_view = gvCreateVault(create);
        if (options) {
            VaultGenOptions o = *options;
            o.meArchiveFiles = VaultGenOptions::ArchiveFiles::None;
            o.mbWriteArchiveFiles = false;
            m_generated = gvGenerateVault(m_view, o);
        }
        m_db = std::make_unique<KvdDatabase>(m_view.msDatabaseConnection);
    } catch (const ComError& e) {
        FAIL() << "the vault could not be made: " << gsNarrow(e.Message());
    } catch (const KvdDbError& e) {
        FAIL() << "the vault could not be made: " << gsNarrow(e.Text());
    }

    ComPtr<IUnknown> unknown;
    HRESULT hr = ::CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid());
    ASSERT_EQ(S_OK, hr) << "is KorvidVault.dll registered (scripts/register)?";
    ASSERT_EQ(S_OK, ::OleRun(unknown.Get()));
    m_vault = unknown.QueryTo<IKvdVault>();
    ASSERT_EQ(S_OK, m_vault->LoginEx(Bstr(gszTravisoApplicationId).Get(), Bstr(m_view.msVaultName).Get(), 0));
    m_wizard.m_vault = m_vault;
    m_wizard.m_vaultName = m_view.msVaultName;
    m_wizard.m_database = gpoOpenVaultDatabase(m_view.msVaultName);
    ASSERT_TRUE(m_wizard.m_database);
    m_wizard.m_computerName = gsKvdComputerName();
    mvConfigure(*m_manager);
}

void VaultAnalysisTest::TearDown()
{
    m_manager.reset();
    if (m_wizard.m_database)
        m_wizard.m_database->mvClose(false);
    m_wizard.m_database = nullptr;
    m_wizard.m_vault.Reset();
    m_vault.Reset();
    m_db.reset();
    if (!m_view.msVaultName.empty())
        gvDeleteVaultView(m_view.msVaultName);
    if (!m_folder.empty())
        gvRemoveTree(m_folder);
    AnalysisTest::TearDown();
    ::CoUninitialize();
}

void VaultAnalysisTest::mvConfigure(CUpgradeMgr& manager)
{
    manager.m_cadBuildName = L"12000";
    manager.mvSetCoordinator(true);
}

std::unique_ptr<TestManager> VaultAnalysisTest::mpoNewManager()
{
    auto manager = std::make_unique<TestManager>();
    mvConfigure(*manager);
    return manager;
}

void VaultAnalysisTest::mvSelectAll(CUpgradeMgr& manager)
{
    for (const VaultGenDocument& d : m_generated.mvDocuments) {
        auto* record = new CUpgradeMgr::_CONVFILEINFO();
        record->documentId = static_cast<std::int32_t>(d.mlID);
        record->folderId = static_cast<std::int32_t>(d.mlFolderID);
        record->name = d.msName;
        manager.m_searchResults.push_back(record);
    }
}

void VaultAnalysisTest::mvSql(const std::wstring& sql, const std::vector<KvdValue>& params)
{
    m_db->mlExecute(sql, params);
}

std::wstring VaultAnalysisTest::msRootPath()
{
    Bstr root;
    EXPECT_EQ(S_OK, m_vault->get_RootFolderPath(root.Put()));
    return root.Str();
}

std::wstring gsDescribeRecord(const CUpgradeMgr::_CONVFILEINFO& r)
{
    std::wostringstream s;
    s << L"id " << r.documentId << L" folder " << r.folderId << L" name " << r.name << L" in " << r.folder
      << L" size " << r.size << L" parents " << r.referencingParents << L" checkedIn " << r.checkedInVersion
      << L" latest " << r.latestVersion << L" selected " << r.selectedVersion << L" flags " << r.upgrade
      << r.visited << r.aborted << r.shared << r.folderFixed << r.checkedOutHere << r.selected << L" type "
      << r.fileType << L" whereUsed " << r.whereUsedVersion << L" vaultFile " << (r.vaultFile ? 1 : 0) << L"\n";
    std::map<std::int32_t, std::wstring> paths(r.folderPaths.begin(), r.folderPaths.end());
    for (const auto& p : paths)
        s << L" path " << p.first << L"=" << p.second << L"\n";
    for (const auto& link : r.parentLinks)
        s << L" link " << link.first << L"/" << link.second;
    s << L"\n";
    for (std::size_t i = 0; i < r.versions.size(); ++i) {
        const auto& v = r.versions[i];
        s << L" v" << (i + 1) << L" " << v.noArchiveAction << v.replaced << v.converted << v.saved << L" '"
          << v.versionText << L"'";
        for (const BatchEntry& ref : v.references)
            s << L" ->" << ref.first << L"/" << ref.second.folderId << L"/" << ref.second.version;
        s << L"\n";
    }
    return s.str();
}
