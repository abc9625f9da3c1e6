#pragma once
// The Files page's selection: the vault searches of the folder criteria, or
// the batch lookup of the CSV identifier pairs, turned into the manager's
// search results. The name pattern and the variable values go to the vault
// only as values of the search's properties.
#include <cstdint>
#include "state/WizardState.h"

struct IKvdVault;

// One vault search per folder criterion (folders the vault does not know are
// skipped); only the first folder searched empties the manager's previous
// results, and with no folder searched they are emptied as well. The number
// of search results; -1 after text 201 with the label of the last operation
// started when a vault call failed (results read before it stay).
std::int32_t giSearchFolders(IKvdVault* vault, const SearchCriteria& criteria, CUpgradeMgr& manager);

// The selection of the criteria: the folder searches when folders are given,
// else the lookup of the CSV pairs, else none (the manager's results are
// emptied). -1 after a failure reported to the user, else the number of
// search results. Either way the manager's result count is what the list
// shows afterwards.
std::int32_t giRunSelection(IKvdVault* vault, const SearchCriteria& criteria, CUpgradeMgr& manager);
