#pragma once
// The rules of the Files page's list that need no window: the order of the
// search results by a column, and the warning text for cleared parts whose
// parents are still ticked.
#include <string>
#include <utility>
#include <vector>
#include "manager/UpgradeMgr.h"

// Stable sort of the records by the list's column: 0 by name, 2 by folder,
// each compared character by character after lowering (a text that begins a
// longer one comes first ascending, last descending); 1 by the upgrade flag,
// ticked first ascending. Other columns are left alone: false.
bool gbSortSearchResults(std::vector<CUpgradeMgr::_CONVFILEINFO*>& records, int column, bool ascending);

// The record's full path: its folder and name joined.
std::wstring gsRecordPath(const CUpgradeMgr::_CONVFILEINFO& record);

// The warning text: per cleared record that has parents, its path and a line
// break, then each parent's path after a tab, each ending with CR LF.
using ClearedWithParents = std::pair<const CUpgradeMgr::_CONVFILEINFO*, std::vector<const CUpgradeMgr::_CONVFILEINFO*>>;
std::wstring gsParentWarningText(const std::vector<ClearedWithParents>& cleared);
