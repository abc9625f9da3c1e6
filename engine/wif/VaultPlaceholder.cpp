/*
 * Swaps a leading vault root for the placeholder once the root is trimmed and the match is known
 * to end at a folder boundary.
 */
#include "VaultPlaceholder.h"
#include <windows.h>

std::wstring gsWithVaultPlaceholder(const std::wstring& folder, std::wstring root)
{
    while (root.size() > 1 && root.back() == L'\\')
        root.pop_back();
    if (root.empty() || root == L"\\" || folder.size() < root.size())
        return folder;
    // With root C:\V, the folder C:\Vault stops here, because an "a" follows the prefix.
    if (folder.size() > root.size() && folder[root.size()] != L'\\' && root.back() != L'\\')
        return folder;
    if (::CompareStringOrdinal(folder.c_str(), static_cast<int>(root.size()), root.c_str(),
                               static_cast<int>(root.size()), TRUE) != CSTR_EQUAL)
        return folder;
    return kVaultPathPlaceholder + folder.substr(root.size());
}
