// Converts stand-in documents through the conversion step (CAD restarts after
// every hundred files included) and reports files per second and the time
// spent outside the CAD calls.
// Usage: convertbench [documents (default 1000)]
#include <windows.h>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <CadDocument.h>
#include "VNUpgradeMgr.h"
#include "convert/ConvertStep.h"

namespace {

using Clock = std::chrono::steady_clock;

// The manager with the time spent in the CAD's conversion measured.
class TimedCadMgr : public CVNUpgradeMgr {
public:
    TimedCadMgr() : CVNUpgradeMgr(2026) {}
    // Only adds up the wall time around the base call; arguments and result pass through
    // unchanged. The conversion step must reach it through a virtual call for the time to count.
    ConvertResult miConvertFile(_CONVFILEINFO* record, _FILEVERSION* version) override
    {
        const auto start = Clock::now();
        ConvertResult r = CVNUpgradeMgr::miConvertFile(record, version);
        inConvert += Clock::now() - start;
        return r;
    }
    // Starts and closes share one sum, because a restart is made of both.
    bool mbStartCadApp(const wchar_t* path, bool probeOnly, bool quiet) override
    {
        const auto start = Clock::now();
        bool ok = CVNUpgradeMgr::mbStartCadApp(path, probeOnly, quiet);
        inStartClose += Clock::now() - start;
        return ok;
    }
    bool mbCloseCadApp(bool force) override
    {
        const auto start = Clock::now();
        bool ok = CVNUpgradeMgr::mbCloseCadApp(force);
        inStartClose += Clock::now() - start;
        return ok;
    }
    Clock::duration inConvert{}, inStartClose{};
};

double gdSeconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int count = argc > 1 ? _wtoi(argv[1]) : 1000;
    ComInit com;
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"convertbench-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(folder.c_str(), nullptr);

    TimedCadMgr mgr;
    mgr.m_recordsOwned = true;
    mgr.m_forceRebuild = true;
    mgr.m_rebuildMark = {2, 1, 1};
    for (int i = 0; i < count; ++i) {
        CadDocument doc;
        // The remainder i % 3 picks both the type and the entry of ext, so the two agree: i = 4 is
        // an assembly named doc4.vtnasm with document id 5.
        doc.meType = i % 3 == 2 ? CadDocType::Drawing : (i % 3 == 1 ? CadDocType::Assembly : CadDocType::Part);
        doc.mvHistory = {L"12000", L"15000"};
        if (doc.meType == CadDocType::Drawing) {
            doc.mvSheets = {L"Sheet1", L"Sheet2"};
            doc.msActiveSheet = L"Sheet1";
        } else {
            doc.mvConfigurations = {{L"Default"}, {L"Long"}};
            doc.msActiveConfiguration = L"Default";
        }
        static const wchar_t* ext[] = {L".vtnprt", L".vtnasm", L".vtndrw"};
        const std::wstring path = folder + L"\\doc" + std::to_wstring(i) + ext[i % 3];
        if (!gbWriteCadDocument(path, doc)) {
            std::fwprintf(stderr, L"cannot write %ls\n", path.c_str());
            return 1;
        }
        auto* record = new CUpgradeMgr::_CONVFILEINFO();
        record->documentId = i + 1;
        record->folderId = 1;
        // Skips the folder and its backslash, leaving the bare file name.
        record->name = path.substr(folder.size() + 1);
        record->latestVersion = 1;
        // One version at index 0, and one path under folder 1. The batch entry in the loop below
        // names the same version 1 and folder 1, and has to match.
        record->versions.resize(1);
        record->checkedOutHere = true;
        record->folderPaths[1] = path;
        mgr.m_files[record->documentId] = record;
    }

    // The back-off before each restart's start is the run's own wait, not the
    // program's work: shortened here and reported apart.
    ConvertStepTimings timings;
    timings.restartBaseWaitMs = 1;
    gvSetConvertStepTimings(timings);
    // The first start happens before the clock runs, and its time is cleared afterwards, so the
    // loop is not charged for it.
    if (!mgr.mbStartCadApp(L"", false, true)) {
        std::fwprintf(stderr, L"the CAD does not start\n");
        return 1;
    }
    mgr.inStartClose = {};

    // One context goes through all the calls of the loop, so whatever the step keeps there carries
    // over from file to file.
    FileStepContext context;
    int converted = 0;
    const auto start = Clock::now();
    for (auto& [id, record] : mgr.m_files) {
        BatchEntry entry;
        entry.first = id;
        entry.second.version = 1;
        entry.second.folderId = 1;
        bool abandon = false;
        mgr.mbConvertFileVersion(abandon, entry, entry.second, context);
        // Success is read from the version itself. A file that fails does not end the loop; it is
        // missing from converted and leads to exit code 2.
        if (record->versions[0].converted) ++converted;
    }
    const auto total = Clock::now() - start;
    mgr.mbCloseCadApp(true);

    const double seconds = gdSeconds(total);
    const double cad = gdSeconds(mgr.inConvert) + gdSeconds(mgr.inStartClose);
    std::wprintf(L"files: %d, converted: %d\n", count, converted);
    // The test keeps a run too short to measure from dividing by zero.
    std::wprintf(L"total: %.2f s, %.1f files per second\n", seconds, seconds > 0 ? count / seconds : 0.0);
    std::wprintf(L"in the conversion calls: %.2f s, in CAD starts and closes: %.2f s\n", gdSeconds(mgr.inConvert),
                 gdSeconds(mgr.inStartClose));
    std::wprintf(L"outside the CAD calls: %.3f s (%.3f ms per file)\n", seconds - cad,
                 count ? (seconds - cad) * 1000.0 / count : 0.0);

    // RemoveDirectoryW takes only an empty folder, so the documents go first.
    for (auto& [id, record] : mgr.m_files) ::DeleteFileW(record->folderPaths[1].c_str());
    ::RemoveDirectoryW(folder.c_str());
    // 1 stands for a setup that failed, 2 for documents left unconverted. A count of 0 has nothing
    // to convert and ends with 0.
    return converted == count ? 0 : 2;
}
