#pragma once
// The texts that describe the set of work instruction files: the statistics
// (versions per file type, files per work instruction file) and the batch
// listing (every level of every lot with its documents, numbered across lots).
#include <windows.h>
#include <string>
#include <vector>
#include "manager/UpgradeMgr.h"

// One piece of the statistics text and the character format to switch to first.
struct StatisticsRun {
    enum Format { kKeep, kBold, kRegular };
    Format format = kKeep;
    std::wstring text;
};
std::vector<StatisticsRun> gvMakeStatistics(CUpgradeMgr& manager);

// 1 part, 2 assembly, 3 drawing (by the extension of a path or name), 0 other.
std::int32_t giFileTypeOfName(const std::wstring& pathOrName);

// The listing's header of level n: "Batch n:".
std::wstring gsBatchHeader(long levelNumber);
// One entry of level n, without line end: id, path, version, shared mark.
std::wstring gsBatchEntryLine(CUpgradeMgr& manager, const BatchEntry& entry, long levelNumber);

// The first file of the last created set that a station has taken up: locked
// by another computer (or by an unreadable owner), or holding a run's
// progress (an exit code, files done, or another computer as its last
// workstation). Empty when the set can be replaced.
std::wstring gsFindHeldWorkInstructionFile(const CUpgradeMgr& manager);

// Appends the text at the end of a rich edit in the current selection format;
// returns the control.
HWND gvAppendRichText(HWND richEdit, const std::wstring& text);

// Test seam of the batch list file: writes bytes to the open file; false is a
// write error. A null function restores the real write.
using BatchListWriteFn = bool (*)(HANDLE file, const void* data, DWORD size);
void gvSetBatchListWriteHook(BatchListWriteFn fn);
