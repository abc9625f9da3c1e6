#pragma once
// The project-path read of one record, with its outcome (the manager's
// mvReadProjectPaths gives none).
#include "RefPtr.h"
#include "manager/UpgradeMgr.h"

// Fills the record's folder paths. False when the batch failed (the map then
// stays empty); true also without a connection or without rows. A failed vault
// call for the root path raises ComError.
bool gbReadProjectPaths(CUpgradeMgr::_CONVFILEINFO* record, const RefPtr<Db>& connection);
