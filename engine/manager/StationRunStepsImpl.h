#pragma once
// The real pieces behind the batch loop, for the run to install on its manager
// (manager.mvSetRunSteps(gpoCreateStationRunSteps(manager))). They call the
// manager's conversion, archive, revision, abort and summary operations, so a
// program that links this also links those.
#include <memory>
#include "manager/StationRunSteps.h"

class CUpgradeMgr;

std::unique_ptr<StationRunSteps> gpoCreateStationRunSteps(CUpgradeMgr& manager);
