#pragma once
// A manager with inert CAD operations, a vault that answers from fields, and a
// fixture that installs both with a private wizard state.
#include <map>
#include <memory>
#include "WifTestSupport.h"
#include "NoCadUpgradeMgr.h"
#include "state/WizardState.h"
#include "wif/WifVault.h"

class FakeUpgradeMgr : public NoCadUpgradeMgr {
public:
    // The target release is unknown until a file or a test sets it.
    FakeUpgradeMgr() : NoCadUpgradeMgr(-1) {}
    bool mbStartCadApp(const wchar_t*, bool, bool) override { return false; }
    ConvertResult miConvertFile(_CONVFILEINFO*, _FILEVERSION*) override { return ConvertResult::Failed; }

    // A record of the files map (owned by the map) with the given number of versions.
    upgrade::ConvFileInfo* AddFile(std::int32_t documentId, int versions);
};

class FakeWifVault : public WifVault {
public:
    bool mbGetName(std::wstring& name) override
    {
        name = m_name;
        return m_reachable;
    }
    bool mbGetRootFolderPath(std::wstring& path) override
    {
        path = m_root;
        return m_reachable;
    }
    // The ids answer by position in the wizard's user list.
    HRESULT mhGetUserId(const WizardUser& user, int& id) override;

    UpgradeWizardState* m_wizard = nullptr;
    bool m_reachable = true;
    std::wstring m_name = L"Engineering Vault";
    std::wstring m_root = L"C:\\Vaults\\Eng";
    std::vector<int> m_userIds;
    HRESULT m_userError = S_OK;
};

class WifFileTest : public ::testing::Test {
protected:
    WifFileTest();
    ~WifFileTest() override;

    // Fills the manager, the wizard and the vault with the settings of the
    // golden file and returns its batches.
    std::vector<CUpgradeMgr::Batch> MakeGoldenRun();
    // Text of the golden file with LF line ends in place of CR CR LF.
    static std::string GoldenText();
    static std::string ToFileBytes(const std::string& lf);
    // Writes the golden text, changed by edit, as a work instruction file.
    std::wstring WriteVariant(const std::string& lf, const wchar_t* name = L"Upgrade 1 Batch 1.wrkins");
    // Loads a file into a fresh manager and wizard.
    int LoadFresh(const std::wstring& path);

    TempFolder m_dir;
    CapturedMessages m_messages;
    UpgradeWizardState m_wizard;
    std::unique_ptr<FakeUpgradeMgr> m_mgr = std::make_unique<FakeUpgradeMgr>();
    std::shared_ptr<FakeWifVault> m_vault = std::make_shared<FakeWifVault>();
    // The targets of LoadFresh.
    std::unique_ptr<UpgradeWizardState> m_loadedWizard;
    std::unique_ptr<FakeUpgradeMgr> m_loaded;
};

std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to);
