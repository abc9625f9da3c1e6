/*
 * Builds the texts that show a planned set of work instruction files, and creates, checks and
 * deletes the files. The manager's m_lots holds lots of levels of document versions;
 * m_newWorkInstructionFiles runs parallel to it, so name i belongs to lot i. The create step fills
 * the names and saves one file per lot, and the statistics, the held-file check and the delete
 * read the same list. Statistics are made as runs of text with a format, which a rich edit
 * receives in two passes, text first and bold afterwards.
 */
#include "batching/WorkInstructionSet.h"
#include <richedit.h>
#include <algorithm>
#include <cwctype>
#include <map>
#include <set>
#include "batching/BatchingText.h"
#include "state/WizardState.h"
#include "util/FileUtil.h"
#include "wif/WorkInstructionFile.h"
#include "util/TranslatedFormat.h"
#include "PathParts.h"

namespace {

constexpr std::size_t kMaxListingLines = 10000;

void gvSetBold(HWND richEdit, bool bold)
{
    CHARFORMATW format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_BOLD;
    format.dwEffects = bold ? CFE_BOLD : 0;
    ::SendMessageW(richEdit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

// The x position of a character of a rich edit, in client pixels.
LONG glCharX(HWND richEdit, LRESULT index)
{
    POINTL at{};
    ::SendMessageW(richEdit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), index);
    return at.x;
}

// Tab stops past the longest text before a tab on any line, so that what the
// lines put after their tabs starts in one column whatever the texts' widths.
void gvAlignTabbedColumns(HWND richEdit)
{
    // Stays -1 while no line has a tab; a line that begins with one gives 0, which still counts.
    LONG widest = -1;
    const LRESULT lines = ::SendMessageW(richEdit, EM_GETLINECOUNT, 0, 0);
    for (LRESULT line = 0; line < lines; ++line) {
        const LRESULT first = ::SendMessageW(richEdit, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
        const LRESULT length = ::SendMessageW(richEdit, EM_LINELENGTH, static_cast<WPARAM>(first), 0);
        if (first < 0 || length <= 0)
            continue;
        // EM_GETLINE reads the buffer's size in characters from its first WORD and adds no
        // terminating null, so the text is cut to the returned count below.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        *reinterpret_cast<WORD*>(text.data()) = static_cast<WORD>(text.size());
        const LRESULT got = ::SendMessageW(richEdit, EM_GETLINE, static_cast<WPARAM>(line),
                                           reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
        const std::size_t tab = text.find(L'\t');
        if (tab != std::wstring::npos)
            widest = std::max(widest, glCharX(richEdit, first + static_cast<LRESULT>(tab)) - glCharX(richEdit, first));
    }
    if (widest < 0)
        return;
    HDC dc = ::GetDC(richEdit);
    const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc)
        ::ReleaseDC(richEdit, dc);
    const LONG gap = 12;  // pixels between the longest text and its column
    PARAFORMAT2 format{};
    format.cbSize = sizeof(format);
    format.dwMask = PFM_TABSTOPS;
    format.cTabCount = 2;
    // Tab stops are in twips, 1440 to the inch: a widest text of 100 pixels at 96 dpi gives (100 +
    // 12) * 1440 / 96 = 1680, and the second stop lies at 1860. Two stops serve lines with two
    // tabs before the value.
    format.rgxTabs[0] = ::MulDiv(widest + gap, 1440, dpi > 0 ? dpi : 96);
    format.rgxTabs[1] = ::MulDiv(widest + 2 * gap, 1440, dpi > 0 ? dpi : 96);
    ::SendMessageW(richEdit, EM_SETSEL, 0, -1);
    ::SendMessageW(richEdit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
}

// Names for lots past those the unique-name search left: the same pattern and
// stamp as its last name ("... Batch <n>.wrkins").
void gvCompleteNames(std::vector<std::wstring>& names, std::size_t count)
{
    if (names.empty())
        return;
    const std::wstring& last = names.back();
    const std::size_t cut = last.rfind(L" Batch ");
    if (cut == std::wstring::npos)
        return;
    const std::wstring stem = last.substr(0, cut);
    // Numbers go on from the list's length: two names and a count of 4 add Batch 3 and Batch 4.
    while (names.size() < count)
        names.push_back(gsFormat(L"%s Batch %d.wrkins", stem.c_str(), static_cast<int>(names.size() + 1)));
}

}  // namespace

// The text after the last dot decides, whatever its case: "Bolt.PRT" gives 1, "bolt.prt.bak" gives
// 0. If the last dot is in a folder name, the rest of the path becomes part of the extension and
// matches nothing.
std::int32_t giFileTypeOfName(const std::wstring& pathOrName)
{
    const std::size_t dot = pathOrName.rfind(L'.');
    if (dot == std::wstring::npos)
        return 0;
    std::wstring ext = pathOrName.substr(dot + 1);
    for (wchar_t& c : ext)
        c = static_cast<wchar_t>(std::towlower(c));
    if (ext == L"vtnprt" || ext == L"prt")
        return 1;
    if (ext == L"vtnasm" || ext == L"asm")
        return 2;
    if (ext == L"vtndrw" || ext == L"drw")
        return 3;
    return 0;
}

std::vector<StatisticsRun> gvMakeStatistics(CUpgradeMgr& manager)
{
    // A set per document, so that a version listed in several lots or levels counts once in the
    // totals, while the per-file counts below take every entry. Document 7 version 2 in two lots
    // adds 1 to its type's total and 1 to each lot.
    std::map<std::int32_t, std::set<std::int16_t>> versions;
    std::vector<std::size_t> fileCounts;
    for (const auto& lot : manager.m_lots) {
        std::size_t files = 0;
        for (const auto& level : lot) {
            for (const auto& entry : level)
                versions[entry.first].insert(entry.second.version);
            files += level.size();
        }
        fileCounts.push_back(files);
    }
    int parts = 0, assemblies = 0, drawings = 0;
    for (const auto& [id, set] : versions) {
        // A document without a record, or of another file type, is in none of the totals but still
        // in its lot's count.
        const auto* record = manager.mpoFindFile(id);
        if (!record)
            continue;
        const int n = static_cast<int>(set.size());
        switch (giFileTypeOfName(record->name)) {
        case 1: parts += n; break;
        case 2: assemblies += n; break;
        case 3: drawings += n; break;
        default: break;
        }
    }
    std::vector<StatisticsRun> runs;
    auto add = [&](StatisticsRun::Format format, const std::wstring& text) { runs.push_back({format, text}); };
    add(StatisticsRun::kKeep,
        gsFormat(gsTranslatedFormat(411, L"Total number of VORTAN versions to update : %d").c_str(),
                      parts + assemblies + drawings) + L"\n");
    add(StatisticsRun::kKeep, gsFormat(gsTranslatedFormat(412, L"VORTAN Part file versions\t\t : %d").c_str(), parts) +
                                  L"\n");
    add(StatisticsRun::kKeep,
        gsFormat(gsTranslatedFormat(413, L"VORTAN Drawing file versions\t\t : %d").c_str(), drawings) + L"\n");
    add(StatisticsRun::kKeep,
        gsFormat(gsTranslatedFormat(414, L"VORTAN Assembly file versions\t\t : %d").c_str(), assemblies) + L"\n");
    add(StatisticsRun::kKeep, L"\n");
    add(StatisticsRun::kBold, gsText(415, L"Work instruction file name\t\t Number of files") + L"\n");
    const std::wstring lotLine = gsTranslatedFormat(416, L"%s                           %d files");
    for (std::size_t i = 0; i < fileCounts.size(); ++i) {
        // There may be fewer names than lots, for instance after the set was deleted; such a lot
        // is shown with an empty name.
        const std::wstring name = i < manager.m_newWorkInstructionFiles.size()
                                      ? gsFileNamePart(manager.m_newWorkInstructionFiles[i])
                                      : std::wstring();
        add(StatisticsRun::kRegular,
            gsFormat(lotLine.c_str(), name.c_str(), static_cast<int>(fileCounts[i])) + L"\n");
    }
    return runs;
}

HWND gvAppendRichText(HWND richEdit, const std::wstring& text)
{
    // The end of the text by its length: what (-1, -1) leaves differs between
    // edit controls.
    GETTEXTLENGTHEX length{GTL_DEFAULT, 1200};
    // GTL_DEFAULT counts a paragraph mark as one character, as EM_SETSEL does, so the length
    // serves as the position of the end.
    const LRESULT end = ::SendMessageW(richEdit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    ::SendMessageW(richEdit, EM_SETSEL, static_cast<WPARAM>(end), end);
    ::SendMessageW(richEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    return richEdit;
}

std::wstring gsBatchHeader(long levelNumber)
{
    return gsFormat(gsTranslatedFormat(128, L"Batch %d:").c_str(), static_cast<int>(levelNumber));
}

std::wstring gsBatchEntryLine(CUpgradeMgr& manager, const BatchEntry& entry, long levelNumber)
{
    const auto* record = manager.mpoFindFile(entry.first);
    std::wstring line = gsFormat(gsTranslatedFormat(475, L"DocID: %ld <Batch no: %ld>").c_str(),
                                      static_cast<long>(entry.first), levelNumber);
    line += L"\t";
    // An unknown document leaves the path empty but keeps the tabs, so the version stays in the
    // same field.
    if (record)
        line += record->msGetPath(entry.second.folderId);
    line += L"\t" + gsText(338, L"Version :") + std::to_wstring(entry.second.version) + L" ";
    if (record && record->shared)
        line += L"\t" + gsText(129, L"Shared");
    return line;
}

std::wstring gsFindHeldWorkInstructionFile(const CUpgradeMgr& manager)
{
    const std::wstring self = WorkInstructionFile::msGetComputerName();
    for (const std::wstring& name : manager.m_newWorkInstructionFiles) {
        if (!gbFileExists(name))
            continue;
        // A lock held by this computer is no reason on its own; the run's progress is still looked
        // at below.
        if (WorkInstructionFile::mbIsLocked(name) && !WorkInstructionFile::mbIsLockedHere(name))
            return name;
        const std::wstring last = WorkInstructionFile::msGetLastWorkstation(name);
        const bool elsewhere =
            !last.empty() && ::CompareStringOrdinal(last.c_str(), -1, self.c_str(), -1, TRUE) != CSTR_EQUAL;
        if (WorkInstructionFile::miGetExitCode(name) != 0 || WorkInstructionFile::miGetLastFile(name) > 0 || elsewhere)
            return name;
    }
    return {};
}

// Afterwards the held-file check finds nothing and the statistics show empty names until a new set
// is created.
void CUpgradeMgr::mvDeleteWorkInstructionFiles()
{
    for (const auto& name : m_newWorkInstructionFiles)
        if (gbFileExists(name))
            gbDeleteFile(name);
    m_newWorkInstructionFiles.clear();
}

bool CUpgradeMgr::mbCreateWorkInstructionFiles()
{
    const bool divided = m_workInstructionFileCount > 0;
    // A reference to the manager's own list, so the names stay there even when the method returns
    // false.
    std::vector<std::wstring>& names = m_newWorkInstructionFiles;
    if (!WorkInstructionFile::mbMakeUniqueNames(divided ? m_workInstructionLocation : std::wstring(),
                                                static_cast<std::uint32_t>(m_lots.size()), divided, names)) {
        std::wstring question = gsText(118,
                                            L"Failed to generate unique filenames for the work instruction files. "
                                            L"Do you want to replace the following files:") +
                                L"\r\n";
        for (const auto& name : names)
            if (gbFileExists(name))
                question += L"\r\n" + name;
        if (giBatchingMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
        // The search can leave fewer names than lots, and the save loop indexes names by lot, so
        // the list must be full before it runs.
        gvCompleteNames(names, m_lots.size());
        if (names.size() < m_lots.size())
            return false;
    }
    for (std::size_t i = 0; i < m_lots.size(); ++i) {
        WorkInstructionFile file(this, names[i]);
        // The first failed save ends the method; files saved before it remain and stay in the name
        // list, where mvDeleteWorkInstructionFiles can reach them.
        if (!file.mbSave(m_lots[i]))
            return false;
    }
    // Reached only when every lot is saved: the wizard goes on with the first file, and the
    // upgrade id is read back from that file.
    if (!names.empty()) {
        if (UpgradeWizardState* wizard = gpoGetWizard())
            wizard->m_workInstructionPath = names.front();
        m_sharedFileDictionary = WorkInstructionFile::msGetUpgradeId(names.front());
    }
    return true;
}

void CUpgradeMgr::mvWriteStatistics(HWND richEdit)
{
    ::SetWindowTextW(richEdit, L"");
    // Formats are set on the ranges of the appended texts: the format of an
    // empty selection is not kept alike by every rich edit.
    struct Range {
        LRESULT start, end;
        bool bold;
    };
    std::vector<Range> ranges;
    GETTEXTLENGTHEX length{GTL_DEFAULT, 1200};
    auto textLength = [&] {
        return ::SendMessageW(richEdit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    };
    for (const StatisticsRun& run : gvMakeStatistics(*this)) {
        const LRESULT start = textLength();
        gvAppendRichText(richEdit, run.text);
        // The range stops before the paragraph mark the text ends with.
        const LRESULT end = textLength() - (!run.text.empty() && run.text.back() == L'\n' ? 1 : 0);
        // Runs marked kKeep get no range, so the second pass leaves their format alone.
        if (run.format != StatisticsRun::kKeep)
            ranges.push_back({start, end, run.format == StatisticsRun::kBold});
    }
    for (const Range& range : ranges) {
        ::SendMessageW(richEdit, EM_SETSEL, static_cast<WPARAM>(range.start), range.end);
        gvSetBold(richEdit, range.bold);
    }
    // Comes after the bold ranges, since bold text is usually wider and the tab stops are measured
    // from positions on screen.
    gvAlignTabbedColumns(richEdit);
    const LRESULT end = textLength();
    ::SendMessageW(richEdit, EM_SETSEL, static_cast<WPARAM>(end), end);
}

bool CUpgradeMgr::mbGetBatchListText(std::wstring& text)
{
    text.clear();
    std::wstring listing;
    std::size_t lines = 0;
    long number = 0;
    bool complete = true;
    for (const Lot& lot : m_lots) {
        for (const Batch& level : lot) {
            // Counts on across lots: after a lot of two levels the next lot begins with Batch 3.
            ++number;
            if (lines > kMaxListingLines) {
                complete = false;
                break;
            }
            // Entries and the header count, blank lines don't. With 9990 lines so far a level of
            // 500 entries is still listed whole, giving 10491, and the next level ends the
            // listing.
            lines += level.size() + 1;
            listing += gsBatchHeader(number) + L"\n\n";
            for (const BatchEntry& entry : level)
                listing += gsBatchEntryLine(*this, entry, number) + L"\n";
            listing += L"\n";
        }
        if (!complete)
            break;
    }
    text.reserve(listing.size() + listing.size() / 8);
    for (wchar_t c : listing) {
        if (c == L'\n')
            text += L'\r';
        text += c;
    }
    // False means the text ends early, after the last whole level that was listed.
    return complete;
}
