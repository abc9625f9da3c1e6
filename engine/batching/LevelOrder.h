#pragma once
// Final touches of the levels as built. Raising a document to a higher
// version in a level (the keep-highest rule) walks that version's references
// after the document's entry: the level is reordered, stably, so that every
// entry follows the documents of the same level it references. A version
// already standing in an earlier level of the lot is not placed again.
#include "manager/UpgradeMgr.h"

// Reorders one level; an order that is already right stays as it is.
void gvOrderLevelByReferences(CUpgradeMgr& manager, CUpgradeMgr::Batch& level);
// Removes entries (document, folder, version) met before in the lot.
void gvRemoveRepeatedVersions(CUpgradeMgr::Lot& lot);
