#pragma once
// The placeholder that stands for the vault's root folder in the log folder of
// a work instruction file, so that each station logs below its own root.
#include <string>

inline constexpr wchar_t kVaultPathPlaceholder[] = L"[VAULT_PATH]";

// The folder with the root replaced by the placeholder when the folder is the
// root or lies below it (the root followed by a backslash), compared without
// regard to case as Windows compares paths; any other folder, or an empty
// root, leaves the folder as it is.
std::wstring gsWithVaultPlaceholder(const std::wstring& folder, std::wstring root);
