#pragma once
// The tables of the conversion: open and save result bits with their texts,
// the release thresholds of the target format, file types by extension and
// the scope test of the CAD-side option groups.
#include <cstdint>
#include <string>
#include <vector>
#include "manager/UpgradeRecords.h"

class LogFile;

struct ConvertBitText {
    bool mbWarning;  // the bit is of the warning set (else the error set)
    long miBit;
    int miTextId;
    const wchar_t* mpszText;
};

// The open and save tables, in report order.
const std::vector<ConvertBitText>& gvOpenBitTexts();
const std::vector<ConvertBitText>& gvSaveBitTexts();

bool gbIsOpenFailure(long errors, long warnings);             // errors & 0x10003, or warnings & 0x4
bool gbHasReportableOpenWarnings(long warnings);              // warnings & 0x7FD9
bool gbHasSaveErrors(long errors);                            // errors & 0x33
bool gbHasSaveWarnings(long warnings);                        // warnings & 0x7
// Translated texts of every set bit, in table order, joined without separator.
std::wstring gsBuildOpenMessage(long errors, long warnings);
std::wstring gsBuildSaveMessage(long errors, long warnings);
// One mirrored line per set bit, in table order (nothing without a log).
void gvLogOpenMessages(LogFile* log, long errors, long warnings);
void gvLogSaveMessages(LogFile* log, long errors, long warnings);

// History value from which a saved file is in the target year's format; 0 for
// years before 2008.
std::int32_t giTargetThreshold(std::int32_t year);
// The leading decimal digits of each history text: the highest value (0 when
// none) and whether the last one reaches the threshold (false when empty).
bool gbIsHistoryInTargetFormat(const std::vector<std::wstring>& history, std::int32_t year, std::int32_t& highest);
// 1 part (".vtnprt", ".prt"), 2 assembly (".vtnasm", ".asm"), 3 drawing
// (".vtndrw", ".drw"), 0 any other extension; without regard to case.
std::int32_t giConvertFileType(const std::wstring& path);
// Scope 1 parts, assemblies and drawings; 2 parts and assemblies; 3 parts;
// 4 assemblies; 5 drawings; other scopes nothing.
bool gbIsSelectedForFileType(std::int32_t scope, std::int32_t fileType);
// The group is enabled and its scope selects the file type.
bool gbIsOptionSelected(const upgrade::CadOption& option, std::int32_t fileType);
