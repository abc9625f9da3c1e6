#pragma once
// The state the wizard's pages hand on to each other and to the upgrade engine,
// as plain data: the wizard window (CUpgradeWizard) derives from it, and the
// engine reaches it through the process-wide pointer (gpoGetWizard), so the
// engine builds and is tested without windows.
// Written only on the UI thread; workers read it while the UI thread waits in a
// modal progress dialog. No lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "Db.h"
#include "RefPtr.h"
#include "ComPtr.h"
#include "manager/UpgradeMgr.h"

struct IKvdVault;
struct IKvdUser;
class IconCache;

// A vault user with the flag that says whether the user is notified.
struct WizardUser {
    ComRef<IKvdUser> user;
    bool chosen = false;
};

struct VariableCriterion {
    std::int32_t variableId = -1;  // -1: no condition
    std::wstring value;
};

struct FolderCriterion {
    std::wstring path;  // a local path inside the vault
    bool recursive = false;
};

struct CsvIdPair {
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// What the Search page chose.
struct SearchCriteria {
    // Empty: all file types; else the file type with "*" replaced by "%" ("%.vtnprt", ...).
    std::wstring fileNamePattern;
    std::int32_t workflowStateId = -1;  // -1: all states
    bool csvMode = false;               // the selection comes from a CSV file
    std::wstring csvPath;
    VariableCriterion variables[3];
    std::vector<FolderCriterion> folders;
    std::vector<CsvIdPair> csvIdPairs;  // in file order
};

class UpgradeWizardState {
public:
    UpgradeWizardState() = default;
    virtual ~UpgradeWizardState() = default;
    UpgradeWizardState(const UpgradeWizardState&) = delete;
    UpgradeWizardState& operator=(const UpgradeWizardState&) = delete;

    std::wstring m_vaultName;
    ComRef<IKvdVault> m_vault;            // the logged-in vault
    RefPtr<Db> m_database;                // the vault's SQL database
    std::wstring m_workInstructionPath;   // the work instruction file this station works on
    std::wstring m_cadProgramPath;
    std::wstring m_monitorFolder;
    std::wstring m_logPrefix;
    std::wstring m_logSuffix;
    std::wstring m_computerName;          // at most 15 characters
    std::wstring m_userName;              // full name of the logged-in vault user
    std::wstring m_quitQuestion;
    bool m_verbose = false;
    bool m_cadBuildDetected = false;
    std::vector<std::int32_t> m_usersToNotify;  // vault user ids from a loaded work instruction file
    std::vector<WizardUser> m_users;
    SearchCriteria m_searchCriteria;
    std::unique_ptr<CUpgradeMgr> m_manager;     // a CVNUpgradeMgr; owned
    std::shared_ptr<IconCache> m_iconCache;     // owned
};

// The process-wide wizard; null when none was set (tests set their own).
UpgradeWizardState* gpoGetWizard() noexcept;
void gvSetWizard(UpgradeWizardState* wizard) noexcept;
