#pragma once
// Helpers shared by the check-in, overwrite and revision steps.
#include <string>
#include "util/Text.h"
#include <vector>
#include "ComPtr.h"
#include "KorvidVault.h"
#include "manager/UpgradeRecords.h"

// Appends the record unless the list holds it already.
void gvAppendCheckedIn(std::vector<upgrade::ConvFileInfo*>& list, upgrade::ConvFileInfo* record);
// The wizard's vault interface (null without a wizard or a vault).
ComPtr<IKvdVault> gpoGetWizardVault();
// The wizard vault's utility factory; null when it offers none.
ComPtr<IKvdUtilityFactory> gpoGetUtilityFactory();
// A one-dimensional array of count zeroed selection records of the vault's
// type library. Throws ComError ("Couldn't get record info from guids.",
// "SafeArrayCreateVectorEx failed.").
SAFEARRAY* gpoCreateSelectionArray(unsigned long count);
