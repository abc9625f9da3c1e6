#pragma once
// What the agent page and the Continue page share once a work instruction file
// is locked: a fresh upgrade manager for it, and the steps that bring the
// loaded file to its summary.
#include <string>

class CUpgradeMgr;
class CUpgradeWizard;
class CWizardPage;

// Destroys the wizard's upgrade manager and puts a new CVNUpgradeMgr of
// unknown target release (read later from the file) in its place; it is not
// the coordinator.
CUpgradeMgr& grReplaceWithStationManager(CUpgradeWizard& wizard);

// After the file at path was locked and loaded into the wizard's manager: its
// target release must be installed, the vault client recent enough and the
// login to the file's vault (with the page as parent) must succeed; the
// logged-in vault replaces the wizard's, the log folder's vault path
// placeholder is resolved, the vault database reopened, the user's name and
// the users read, and the CAD build detected unless it was already. Each
// failure has been told to the user; the lock is then released and the
// result is false.
bool gbPrepareLoadedFile(CWizardPage& page, const std::wstring& path);
