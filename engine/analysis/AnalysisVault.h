#pragma once
// Small helpers of the analysis over the wizard's vault interface.
#include <string>
#include "ComPtr.h"
#include "KorvidVault.h"

// The wizard's logged-in vault; null without a wizard or a vault.
ComPtr<IKvdVault> gpoGetAnalysisVault();
// The vault's error text for a code, shown in an error-icon message box.
void gvShowVaultError(HRESULT hr);
// The same text written as a main-log line when a log is given, else shown.
class LogFile;
void gvReportVaultError(HRESULT hr, LogFile* mainLog);
// The vault file objects of the search results' documents and the folder
// objects of their folders that the manager's caches lack, in one batch call
// (PreAnalyze's prefetch).
class CUpgradeMgr;
void gvPrefetchVaultObjects(CUpgradeMgr& manager);
// Case-insensitive comparison of two texts (whole strings).
bool gbSameTextNoCase(const std::wstring& a, const std::wstring& b);
