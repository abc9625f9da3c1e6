/*
 * Turns the error and warning masks of a CAD open or save into yes/no decisions, message texts and
 * log lines, and classifies files by history, extension and scope. Two tables tie single mask bits
 * to a text id and a text, and the same row test serves message and log, so both report the same
 * bits in the same order. The yes/no tests use literal masks instead of the tables, so a new row
 * doesn't reach them by itself. Apart from the tables, which are built once, nothing here keeps
 * state between calls.
 */
#include "ConvertTables.h"
#include <windows.h>
#include "util/Str.h"
#include "util/Text.h"
#include "util/LogFile.h"
#include <PathParts.h>

// The table is built at the first call and lives until the program ends, so callers may keep the
// reference. A set bit without a row, such as warning 0x20, yields neither text nor log line.
const std::vector<ConvertBitText>& gvOpenBitTexts()
{
    static const std::vector<ConvertBitText> table = {
        {false, 0x1, 151, L"Generic error."},
        {false, 0x2, 152, L"Unable to locate the file."},
        {false, 0x10000, 153, L"A document with same name is already open."},
        {true, 0x1, 154, L"The internal ID of the document does not match the internal ID saved with the  referencing document."},
        {true, 0x2, 155, L"The document is read only."},
        {true, 0x4, 156, L"The document is being used by another user."},
        {true, 0x8, 157, L"Radial dimension arrows now displayed outside when the dimension text is outside of the arc or circle."},
        {true, 0x10, 158, L"VORTAN now applies the scale of the sheet to the sketch entities on the sheet. This means that the sheet will look the same but any dimension values will be scaled."},
        {true, 0x40, 160, L"The document was defined in the context of another existing document that is not loaded."},
        {true, 0x80, 161, L"The document is already open."},
        {true, 0x100, 162, L"The only Skimform format conversion that can take place is a drawing document that is not Skimform."},
        {true, 0x200, 163, L"The document is view only and a configuration other than the default configuration is set."},
        {true, 0x400, 164, L"A configuration that a drawing view is referencing no longer exists in the model (part or assembly). The active configuration will be used."},
        {true, 0x800, 165, L"vnFileLoadWarning_DrawingSFSymbolConvert"},
        {true, 0x1000, 166, L"Some of the tolerances of the revolved feature dimensions were created in VORTAN 99 or earlier and are not synchronized with their corresponding dimensions in the sketch."},
        {true, 0x2000, 167, L"Some sheets contain drawing views that are out of date with their external models."},
        {true, 0x4000, 168, L"Some dimensions are referenced to the models incorrectly."},
    };
    return table;
}

// The same value can stand in both sets: 0x2 is "read only" as an error but "needs to be rebuilt"
// as a warning, so a row is identified by its flag and bit together.
const std::vector<ConvertBitText>& gvSaveBitTexts()
{
    static const std::vector<ConvertBitText> table = {
        {false, 0x1, 151, L"Generic error."},
        {false, 0x2, 155, L"The document is read only."},
        {false, 0x10, 172, L"vnFileLockError"},
        {false, 0x20, 171, L"Save file type is not valid."},
        {true, 0x1, 170, L"Rebuild error."},
        {true, 0x2, 159, L"The document needs to be rebuilt."},
        {true, 0x4, 169, L"View needs to be updated."},
    };
    return table;
}

// The error mask covers the three error rows of the open table (0x1, 0x2, 0x10000). Warning 0x4,
// in use by another user, also counts as a failure, even with errors 0.
bool gbIsOpenFailure(long errors, long warnings) { return (errors & 0x10003) != 0 || (warnings & 0x4) != 0; }
// Of the low 15 bits the mask leaves out 0x2 (read only), 0x4 (already an open failure) and 0x20,
// so warnings 0x6 give false and 0x46 gives true.
bool gbHasReportableOpenWarnings(long warnings) { return (warnings & 0x7FD9) != 0; }
// 0x33 is 0x1, 0x2, 0x10 and 0x20, the four error rows of the save table.
bool gbHasSaveErrors(long errors) { return (errors & 0x33) != 0; }
bool gbHasSaveWarnings(long warnings) { return (warnings & 0x7) != 0; }

namespace {

// Each row is tested against one mask only, chosen by its flag, so a warning bit can't trigger the
// error text of equal value.
bool gbIsSet(const ConvertBitText& t, long errors, long warnings)
{
    return ((t.mbWarning ? warnings : errors) & t.miBit) != 0;
}

std::wstring gsJoin(const std::vector<ConvertBitText>& table, long errors, long warnings)
{
    std::wstring text;
    for (const auto& t : table)
        if (gbIsSet(t, errors, warnings)) text += gsText(t.miTextId, t.mpszText);
    return text;
}

void gvLogBits(LogFile* log, const std::vector<ConvertBitText>& table, long errors, long warnings)
{
    if (!log) return;
    for (const auto& t : table)
        if (gbIsSet(t, errors, warnings)) log->mvWriteLineId(true, t.miTextId, L"%s", t.mpszText);
}

}  // namespace

std::wstring gsBuildOpenMessage(long errors, long warnings) { return gsJoin(gvOpenBitTexts(), errors, warnings); }
std::wstring gsBuildSaveMessage(long errors, long warnings) { return gsJoin(gvSaveBitTexts(), errors, warnings); }
void gvLogOpenMessages(LogFile* log, long errors, long warnings) { gvLogBits(log, gvOpenBitTexts(), errors, warnings); }
void gvLogSaveMessages(LogFile* log, long errors, long warnings) { gvLogBits(log, gvSaveBitTexts(), errors, warnings); }

// Thresholds rise by 300 a year from 2008 to 2012, then by 1000 from 6000 in 2013: 2015 gives 6000
// + 1000 * 2 = 8000. The result 0 means "no threshold", not "everything passes".
std::int32_t giTargetThreshold(std::int32_t year)
{
    switch (year) {
    case 2008: return 3800;
    case 2009: return 4100;
    case 2010: return 4400;
    case 2011: return 4700;
    case 2012: return 5000;
    default: return year >= 2013 ? 6000 + 1000 * (year - 2013) : 0;
    }
}

namespace {

// Reads digits up to the first other character: "4400[12]" gives 4400, while "[4400]" and an empty
// text give 0.
std::int32_t giLeadingValue(const std::wstring& text)
{
    std::int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        value = value * 10 + (c - L'0');
        // Capping here keeps the 64-bit value small enough for the next multiplication and makes
        // the final cast lossless.
        if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

// The highest value comes from the whole history, but the answer depends on the last entry alone.
// For 2015 (threshold 8000), "9000" followed by "7000" sets highest to 9000 and still returns
// false.
bool gbIsHistoryInTargetFormat(const std::vector<std::wstring>& history, std::int32_t year, std::int32_t& highest)
{
    highest = 0;
    for (const auto& h : history) highest = std::max(highest, giLeadingValue(h));
    // Must precede back(), which is undefined on an empty vector; highest is already 0 by then.
    if (history.empty()) return false;
    const std::int32_t threshold = giTargetThreshold(year);
    // Without the test for a positive threshold, a year before 2008 would accept any history.
    return threshold > 0 && giLeadingValue(history.back()) >= threshold;
}

std::int32_t giConvertFileType(const std::wstring& path)
{
    const std::wstring ext = gsExtensionPart(path);
    if (ext.empty()) return 0;
    // An ordinal comparison doesn't depend on the user's locale; the extension is matched with its
    // dot.
    auto is = [&](const wchar_t* e) { return ::CompareStringOrdinal(ext.c_str(), -1, e, -1, TRUE) == CSTR_EQUAL; };
    if (is(L".VTNPRT") || is(L".PRT")) return 1;
    if (is(L".VTNASM") || is(L".ASM")) return 2;
    if (is(L".VTNDRW") || is(L".DRW")) return 3;
    return 0;
}

// File type 0 is selected by no scope, not even by scope 1.
bool gbIsSelectedForFileType(std::int32_t scope, std::int32_t fileType)
{
    switch (scope) {
    case 1: return fileType >= 1 && fileType <= 3;
    case 2: return fileType == 1 || fileType == 2;
    case 3: return fileType == 1;
    case 4: return fileType == 2;
    case 5: return fileType == 3;
    default: return false;
    }
}

bool gbIsOptionSelected(const upgrade::CadOption& option, std::int32_t fileType)
{
    return option.enabled != 0 && gbIsSelectedForFileType(option.scope, fileType);
}
