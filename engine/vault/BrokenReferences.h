#pragma once
// The assemblies whose references would break when the selection is
// overwritten: the vault's version-replace utility answers for the documents
// of every search result whose upgrade flag is set, in list order.
#include "Bstr.h"
#include "KorvidVault.h"

class CUpgradeMgr;

// The broken-parent records (KvdBrokenParent) the utility returns; null when
// it returns none. Throws ComError when the vault offers no utility factory
// or no version-replace utility, when the identifier array cannot be made
// ("SafeArrayCreateVectorEx failed.", "Could not lock safe array.") and when
// the query fails.
SafeArray gsaQueryBrokenParents(IKvdVault* vault, const CUpgradeMgr& manager);
