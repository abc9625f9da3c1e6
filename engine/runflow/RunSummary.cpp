// The run summary: one status per entry of this station's internal batches,
// the result rows of the CSV log, the counts and lists of the main log, the
// database export and the closing of the CSV log.
#include <set>
#include <string>
#include <vector>
#include "Lexara.h"
#include "manager/UpgradeMgr.h"
#include "runflow/RunCsvLog.h"
#include "util/Str.h"
#include "util/TranslatedFormat.h"
#include "util/Text.h"

namespace {

using upgrade::DocVersion;

// Puts the word NULL into a reason column that would otherwise be empty. It returns a reference to
// its argument or to the static, so the argument must outlive the use of the result.
const std::wstring& gsOrNull(const std::wstring& text)
{
    static const std::wstring kNull = L"NULL";
    return text.empty() ? kNull : text;
}

// The reason the summary shows: check-out, else conversion, else replace.
std::wstring gsSummaryReason(const upgrade::FileVersion& v)
{
    if (v.checkOutFailed)
        return v.checkOutReason;
    if (v.conversionFailed)
        return v.conversionReason;
    if (v.replaceFailed)
        return v.replaceReason;
    return std::wstring();
}

// What one summary collects.
struct SummarySets {
    // Keyed by document and version, so a pair listed in several batches counts once. The pair (7,
    // 3) in two batches adds 1 to processed, whereas version 4 of the same document counts
    // separately.
    std::set<DocVersion> processed, completed, inTargetFormat, notConverted, left, ignored, aborted, unlockFailures,
        reported;
    std::vector<std::wstring> notConvertedLines, ignoredLines, abortedLines, unlockLines, nameLines;
    std::set<std::wstring> names;

    // The set decides whether a line is new and the vector keeps the order of first appearance, so
    // a file that failed in two batches is named once.
    void mvAddName(const std::wstring& line)
    {
        if (names.insert(line).second)
            nameLines.push_back(line);
    }
};

void gvWriteLines(LogFile& log, const std::vector<std::wstring>& lines)
{
    for (const std::wstring& line : lines)
        log.mvWriteLine(true, L"%s", line.c_str());
}

}  // namespace

// Works in two stages: the loop sorts each entry into the sets and writes its CSV row at once,
// then the main log is written from what was collected. mvHandleFailedRun calls this before it
// undoes check-outs and saves progress.
void CUpgradeMgr::mvWriteSummary(bool cancelledByUser)
{
    if (m_internalBatches.empty()) {
        // Nothing to count or export; the settings rows of the CSV log are kept.
        gvCloseRunCsvLog(*this);
        return;
    }

    // Decides which flag counts as an unlock failure below, the record's unlockFailed or the
    // entry's notReplaced, and later which heading that list gets.
    const bool newVersions = mbCreatesNewVersions();
    // The error and ignored formats are both filled by the line lambda with the same five values,
    // so their placeholders must agree in type and order.
    const std::wstring errorFormat = gsTranslatedFormat(454, L"Error found in <Batch no: %ld> <DocID: %ld> <Version: %ld> '%s' Reason: %s");
    const std::wstring ignoredFormat = gsTranslatedFormat(455, L"File ignored in <Batch no: %ld> <DocID: %ld> <Version: %ld> '%s' Reason: %s");
    const std::wstring nameFormat = gsTranslatedFormat(383, L"%s - Version %d ");

    SummarySets s;
    RunCsvRows csv(m_csvLog.get(), m_mainLog.get());
    long position = 0;
    for (const Batch& batch : m_internalBatches) {
        // Numbers the batches from 1 and counts empty ones too. This number goes into the CSV row;
        // the main log lines show reasonBatchStamp instead.
        ++position;
        for (const BatchEntry& entry : batch) {
            const _FILEVERSION& v = entry.second;
            const DocVersion pair(entry.first, v.version);
            s.processed.insert(pair);
            // An unknown document has no record, hence no refs and an empty path. It cannot be
            // converted, so it ends in the third rule as not converted, left or ignored.
            const _CONVFILEINFO* record = mpoFindFile(entry.first);
            const _VERSIONREFS* refs = record ? record->mpoGetVersion(v.version) : nullptr;
            const std::wstring path = record ? record->msGetPath(v.folderId) : std::wstring();
            const std::wstring reason = gsSummaryReason(v);
            auto line = [&](const std::wstring& format) {
                return gsFormat(format.c_str(), static_cast<long>(v.reasonBatchStamp), static_cast<long>(entry.first),
                                static_cast<long>(v.version), path.c_str(), reason.c_str());
            };
            auto nameLine = [&] { return gsFormat(nameFormat.c_str(), path.c_str(), static_cast<int>(v.version)); };

            // Converted counts only once its new version is in the vault (or
            // there is nothing to put there): a version that a stopped run
            // converted but never checked in or replaced is still in its old
            // release.
            const bool converted = refs && refs->mbIsDone();
            const bool noArchiveAction = refs && refs->noArchiveAction;
            const bool failure = v.checkOutFailed || v.conversionFailed || v.replaceFailed;
            // A status is given only when the pair enters the set of its rule
            // for the first time; every other entry is "Unknown".
            FileVersionStatus status = FileVersionStatus::Unknown;
            // The first matching rule wins: an aborted record counts as aborted even if its
            // conversion failed as well. The first three rules also put the pair into reported,
            // which the last rule consults.
            if (record && record->aborted) {
                if (s.aborted.insert(pair).second)
                    status = FileVersionStatus::Aborted;
                s.abortedLines.push_back(line(errorFormat));
                s.mvAddName(nameLine());
                s.reported.insert(pair);
            } else if (record && ((newVersions && record->unlockFailed) || (!newVersions && v.notReplaced))) {
                if (s.unlockFailures.insert(pair).second)
                    status = FileVersionStatus::UnlockFailure;
                s.unlockLines.push_back(line(errorFormat));
                s.mvAddName(nameLine());
                s.reported.insert(pair);
            } else if (!converted || (noArchiveAction && failure && v.ignored)) {
                if (!v.ignored) {
                    // Not reached before the cancel: not converted, but no error.
                    const bool left = cancelledByUser && !failure;
                    // A pair left over by a cancel gets the NotConverted status in its CSV row but
                    // no line or count of its own in the main log. If 10 pairs were listed and 6
                    // completed before the cancel, the log shows 10 processed, 6 converted and no
                    // failures.
                    if ((left ? s.left : s.notConverted).insert(pair).second)
                        status = FileVersionStatus::NotConverted;
                    if (!left) {
                        s.notConvertedLines.push_back(line(errorFormat));
                        s.mvAddName(nameLine());
                    }
                } else {
                    if (s.ignored.insert(pair).second)
                        status = FileVersionStatus::Ignored;
                    s.ignoredLines.push_back(line(ignoredFormat));
                }
                s.reported.insert(pair);
            } else if (!noArchiveAction) {
                if (s.completed.insert(pair).second)
                    status = FileVersionStatus::Completed;
            } else if (!failure && !v.ignored) {
                // A pair already reported by an earlier entry as aborted, ignored or failed is not
                // counted as in target format too.
                if (!s.reported.count(pair) && s.inTargetFormat.insert(pair).second)
                    status = FileVersionStatus::InTargetFormat;
            }

            // RunCsvRows may call this lambda a second time after a failed file write, so it only
            // writes values. Counting or changing a set in here could happen twice for one row.
            csv.mvRow([&](CsvFileWriterTRVT& w) {
                w.mvWriteInt(2);
                w.mvWriteInt(position);
                w.mvWriteInt(entry.first);
                w.mvWriteText(path, CsvFileWriterTRVT::kNoStatus);
                w.mvWriteInt(v.version);
                w.mvWriteInt(v.checkOutFailed ? 1 : 0);
                w.mvWriteText(gsOrNull(v.checkOutReason), CsvFileWriterTRVT::kNoStatus);
                w.mvWriteInt(v.conversionFailed ? 1 : 0);
                w.mvWriteText(gsOrNull(v.conversionReason), CsvFileWriterTRVT::kNoStatus);
                w.mvWriteInt(v.replaceFailed ? 1 : 0);
                w.mvWriteText(gsOrNull(v.replaceReason), CsvFileWriterTRVT::kNoStatus);
                w.mvWriteText(gsFileVersionStatusText(status), static_cast<int>(status));
                w.mvEndRow();
            });
        }
    }

    // The counts come from the sets, the lists from one line per entry. A pair that failed in two
    // batches therefore adds 1 to the count but two lines, each with its own reason.
    if (LogFile* log = m_mainLog.get()) {
        log->mvWriteParagraphId(true, 228, gsTranslatedFormat(228, L"Total of %d files processed:").c_str(),
                                static_cast<int>(s.processed.size()));
        log->mvWriteLineId(true, 229, gsTranslatedFormat(229, L"%d files successfully converted.").c_str(),
                           static_cast<int>(s.completed.size()));
        if (!s.inTargetFormat.empty())
            log->mvWriteLineId(true, 230, gsTranslatedFormat(230, L"%d files already in target format or successfully converted.").c_str(),
                               static_cast<int>(s.inTargetFormat.size()));
        // Joins the aborted, unlock-failed and not converted files by name and version only; the
        // sections below give their reasons. Ignored files are not in it.
        if (!s.nameLines.empty()) {
            log->mvWriteParagraph(true, L"%s", gsText(234, L"The following files were not converted due to error:").c_str());
            gvWriteLines(*log, s.nameLines);
        }
        if (!s.ignored.empty()) {
            log->mvWriteLineId(true, 456, gsTranslatedFormat(456, L"%d were ignored from upgrade process. They are:-").c_str(),
                               static_cast<int>(s.ignored.size()));
            gvWriteLines(*log, s.ignoredLines);
        }
        if (!s.notConverted.empty()) {
            log->mvWriteLineId(true, 457, gsTranslatedFormat(457, L"%d files failed to convert. They are:-").c_str(),
                               static_cast<int>(s.notConverted.size()));
            gvWriteLines(*log, s.notConvertedLines);
        }
        if (!s.aborted.empty()) {
            log->mvWriteLineId(true, 458, gsTranslatedFormat(458, L"%d files aborted. They are:-").c_str(),
                               static_cast<int>(s.aborted.size()));
            gvWriteLines(*log, s.abortedLines);
        }
        if (!s.unlockFailures.empty()) {
            const std::wstring format =
                newVersions ? gsTranslatedFormat(459, L"%d files failed to check in. They are:-")
                            : gsTranslatedFormat(460, L"%d files failed to replace on the archive server. They are:-");
            // The id and the format are chosen by the same flag and have to stay a pair.
            log->mvWriteLineId(true, newVersions ? 459 : 460, format.c_str(),
                               static_cast<int>(s.unlockFailures.size()));
            gvWriteLines(*log, s.unlockLines);
        }
        log->mvWriteLine(true, L"");
    }

    // The export needs the loop to be finished, so that the result rows are written, and it runs
    // before the CSV text file is closed.
    mvExportLogToDB();
    gvCloseRunCsvLog(*this);
}
