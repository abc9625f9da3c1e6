#pragma once
// The application identifier Unlatcher logs into the vault with: the same
// one as Traviso's own login, read from the tool's machine-wide settings
// (HKLM "Software\TRVT", REG_SZ "VaultApplicationId"); empty when unset.
#include <string>

std::wstring gsVaultApplicationId();
