// The whole road on a generated vault: for each station count, a fresh vault,
// the coordinator writing one work instruction file per station, the stations
// (trv_station.exe processes) upgrading it at once with the CAD stand-in, and
// the check of the vault afterwards. Prints files per second and where the
// processes spent their time (the driver's "timing:" lines, every phase
// exclusive, summed over the processes).
//   e2ebench [--documents N] [--stations 1,4] [--files-per-station N] [--folders N] [--keep]
// Runs in the build's Wine prefix with the servers registered (bench/e2e/run).
#include <windows.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "ChildProcess.h"
#include "KvdSettings.h"
#include "TestFiles.h"
#include "UniqueHandle.h"

namespace {

using Clock = std::chrono::steady_clock;
// Goes to the coordinator as --comment and again to the check run, so both must get the same text.
// It is put between plain quotes on the command line, so it must hold no quote character.
constexpr wchar_t kComment[] = L"Upgraded by the whole-road benchmark";
constexpr wchar_t kRelease[] = L"19000";  // what the CAD stand-in's 2026 release saves

// The count is in seconds as a double, so fractions are kept. It is negative if the two points are
// swapped.
double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Returns the file's bytes unconverted. A file that can't be opened gives an empty string, the
// same as an empty file, so callers can't tell the two apart.
std::string ReadFile(const std::wstring& path)
{
    std::string text;
    // Sharing for writing lets the open succeed even while another handle is still writing to the
    // file.
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    if (!file)
        return text;
    char buffer[65536];
    DWORD read = 0;
    // The leading :: is needed, because inside this function the plain name means the function
    // itself. A failed read ends the loop like the end of the file, and the text read so far is
    // returned.
    while (::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

// A driver process with its output in a file; Finish() waits for it.
struct Driver {
    std::wstring output;
    // Stays open after the process ends, because the exit code is read through it and the wait
    // loop in RunRoad finds the driver by it.
    UniqueHandle process;
    // Start() sets the first. The second is set by Finish(), or by RunRoad itself for the
    // stations, which it waits for as a group. Wall() means something only once both are set.
    Clock::time_point started, ended;

    // With a computer name, the driver plays that station's computer (Station.h).
    bool Start(const std::wstring& exe, const std::wstring& arguments, const std::wstring& outputPath,
               const std::wstring& computer = L"")
    {
        output = outputPath;
        // Taken before the process is created, so that Wall() includes the cost of creating it.
        started = Clock::now();
        process = goStartWithOutput(exe, arguments, output, computer.empty() ? L"" : gsStationEnvironment(computer));
        return static_cast<bool>(process);
    }
    int Finish()
    {
        // A driver that did not start gives -1, which callers treat like any other nonzero exit
        // code.
        if (!process)
            return -1;
        ::WaitForSingleObject(process.Get(), INFINITE);
        // Taken straight after the wait, before any other work can add to the measured time.
        ended = Clock::now();
        DWORD code = 0;
        ::GetExitCodeProcess(process.Get(), &code);
        return static_cast<int>(code);
    }
    double Wall() const { return Seconds(started, ended); }
};

// Seconds per phase, summed over processes; "start-end" is what each process
// spent outside its driver's road (Wine's process start and end).
using Phases = std::map<std::string, double>;

// Splits a driver's wall time without overlap. Say the process ran 12 s and its output has
// "process" 10, "analysis" 3 and "vault" 5: then 3 and 5 go to their phases, 10 - 8 = 2 to
// "driver-other" and 12 - 10 = 2 to "start-end". Without timing lines the whole wall time falls to
// "start-end". The driver must have ended first.
void AddTimings(Phases& phases, const Driver& driver)
{
    std::istringstream lines(ReadFile(driver.output));
    std::string line;
    double booked = 0, process = 0;
    while (std::getline(lines, line)) {
        char name[64];
        double seconds = 0;
        // The width 63 leaves room for the terminator in the 64 characters. Both fields must be
        // read, so other output lines are skipped.
        if (std::sscanf(line.c_str(), "timing: %63s %lf", name, &seconds) != 2)
            continue;
        // The "process" line is the driver's own total, not a phase. Adding it to the phases would
        // count the same time twice.
        if (std::string(name) == "process") {
            process = seconds;
        } else {
            phases[name] += seconds;
            booked += seconds;
        }
    }
    phases["driver-other"] += process - booked;
    phases["start-end"] += driver.Wall() - process;
}

// One column of the table. The times are in seconds, and the two document counts come from the
// check run's summary. Values a road didn't reach stay at zero, and ok stays false.
struct RoadResult {
    int stations = 0;
    bool ok = false;
    long long documents = 0, upgraded = 0;
    double generate = 0, coordinator = 0, stationsWall = 0;
    Phases phases;
};

// Runs one road in a fixed order: make the vault, run the coordinator to its end, run the stations
// side by side, then check the vault. A failure in the first two steps ends the road at once. A
// failed station doesn't, so the check still runs and reports what was upgraded.
bool RunRoad(const std::wstring& exe, const std::wstring& root, int documents, int stations, int filesPerStation,
             int folders, bool keep, RoadResult& result)
{
    result.stations = stations;
    const std::wstring folder = root + L"\\s" + std::to_wstring(stations);
    // The process id and the station count keep vaults of different runs and roads apart: process
    // 1234 with 4 stations uses E2EBench1234S4.
    const std::wstring vault = L"E2EBench" + std::to_wstring(::GetCurrentProcessId()) + L"S" + std::to_wstring(stations);
    const std::wstring shared = folder + L"\\shared", logs = folder + L"\\logs", out = folder + L"\\out";
    // The road's folder must come first in the list, since CreateDirectoryW makes only the last
    // level of a path.
    for (const std::wstring& f : {folder, shared, logs, out})
        ::CreateDirectoryW(f.c_str(), nullptr);

    // Each station (and the coordinator) a computer of its own, with its own local view.
    std::vector<std::wstring> computers;
    // Number 0 is the coordinator and 1 upwards are the stations: in process 51234 they are
    // BENCH1234-C, BENCH1234-1 and so on. Registry data left under the same name is removed before
    // use, and the name is remembered for the cleanup at the end.
    auto computer = [&](int s) {
        computers.push_back(L"BENCH" + std::to_wstring(::GetCurrentProcessId() % 10000) + L"-" +
                            (s == 0 ? std::wstring(L"C") : std::to_wstring(s)));
        gvRemoveStationRegistry(computers.back());
        return computers.back();
    };
    // Uses the same numbering as the computer names, so each number must go to both for a process
    // to keep its own view.
    auto view = [&](int s) { return L" --view \"" + folder + L"\\view-" + std::to_wstring(s) + L"\""; };
    auto runOne = [&](const std::wstring& name, const std::wstring& arguments, Driver& driver,
                      const std::wstring& station = L"") {
        if (!driver.Start(exe, arguments, out + L"\\" + name + L".txt", station)) {
            fwprintf(stderr, L"e2ebench: %ls did not start\n", name.c_str());
            return -1;
        }
        return driver.Finish();
    };
    // Returns false so that a step can report and leave in one statement. The output is narrow
    // text, hence %hs in the wide format.
    auto fail = [&](const std::wstring& what, const Driver& driver) {
        fwprintf(stderr, L"e2ebench: %ls failed (%d stations); its output:\n%hs\n", what.c_str(), stations,
                 ReadFile(driver.output).c_str());
        return false;
    };

    wprintf(L"e2ebench: %d station(s): generating %d documents\n", stations, documents);
    fflush(stdout);
    Driver make;
    if (runOne(L"makevault",
               L"makevault " + vault + L" \"" + folder + L"\\vault\" --documents " + std::to_wstring(documents) +
                   L" --folders " + std::to_wstring(folders),
               make) != 0)
        return fail(L"makevault", make);
    // Kept out of the phases: AddTimings isn't called for this driver, so generation doesn't count
    // in the process time.
    result.generate = make.Wall();

    wprintf(L"e2ebench: %d station(s): the coordinator\n", stations);
    fflush(stdout);
    Driver coordinator;
    // The number after the shared folder is the total over all stations: 4 stations with 2 files
    // each ask for 8.
    if (runOne(L"coordinator",
               L"coordinate " + vault + L" \"" + shared + L"\" " + std::to_wstring(stations * filesPerStation) +
                   L" 0 \"" + logs + L"\" --comment \"" + kComment + L"\" --timings" + view(0),
               coordinator, computer(0)) != 0)
        return fail(L"the coordinator", coordinator);
    result.coordinator = coordinator.Wall();
    AddTimings(result.phases, coordinator);

    wprintf(L"e2ebench: %d station(s): the stations\n", stations);
    fflush(stdout);
    std::vector<Driver> drivers(stations);
    const auto start = Clock::now();
    // None of these starts waits, so the stations run at the same time. A failed start is noticed
    // further down by its missing process handle.
    for (int s = 0; s < stations; ++s)
        drivers[s].Start(exe, L"station " + vault + L" \"" + shared + L"\" --timings" + view(s + 1),
                         out + L"\\station-" + std::to_wstring(s + 1) + L".txt", computer(s + 1));
    // Each end is taken when that process ends, whatever the order.
    std::vector<HANDLE> running;
    // These handles are borrowed; the drivers still own them. A station that did not start is left
    // out, since a null handle would make the whole wait fail.
    for (Driver& d : drivers)
        if (d.process)
            running.push_back(d.process.Get());
    while (!running.empty()) {
        const DWORD at = ::WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, INFINITE);
        // WAIT_FAILED is far above the valid range, so a failed wait ends the loop instead of
        // indexing past the list.
        if (at >= WAIT_OBJECT_0 + running.size())
            break;
        // The driver is found by its handle because positions in the list shift as entries are
        // removed.
        for (Driver& d : drivers)
            if (d.process.Get() == running[at - WAIT_OBJECT_0])
                d.ended = Clock::now();
        // An ended process stays signalled, so without this the next wait would return it again at
        // once.
        running.erase(running.begin() + (at - WAIT_OBJECT_0));
    }
    bool ok = true;
    // Goes through all stations even after a failure, so that the output of each failed one is
    // printed.
    for (int s = 0; s < stations; ++s) {
        DWORD code = 1;
        if (!drivers[s].process || !::GetExitCodeProcess(drivers[s].process.Get(), &code) || code != 0) {
            fail(L"station " + std::to_wstring(s + 1), drivers[s]);
            ok = false;
        }
        AddTimings(result.phases, drivers[s]);
    }
    result.stationsWall = Seconds(start, Clock::now());

    Driver check;
    const int checked = runOne(L"check", L"check " + vault + L" " + kRelease + L" \"" + kComment + L"\"", check);
    const std::string summary = ReadFile(check.output);
    const auto at = summary.find("summary: ");
    // "summary: 10000 documents, 9800 with" gives 10000 and 9800. Without such a line both counts
    // stay 0.
    if (at != std::string::npos)
        std::sscanf(summary.c_str() + at, "summary: %lld documents, %lld with", &result.documents, &result.upgraded);
    result.ok = ok && checked == 0;
    if (!result.ok)
        wprintf(L"e2ebench: the vault check: %hs\n", summary.c_str());

    if (keep) {
        wprintf(L"e2ebench: files kept in %ls\n", folder.c_str());
    } else {
        gvDeleteVaultView(vault);
        gvRemoveTree(folder);
    }
    // The registry data goes even with --keep; only the folders are kept then.
    for (const std::wstring& c : computers) {
        gvRemoveStationRegistry(c);
        if (!keep)
            gvRemoveTree(gsGetStationTempFolder(c));
    }
    return result.ok;
}

// The first match wins. A name standing last on the command line has no value and gives the
// fallback. The result is a copy, so a temporary string may serve as the fallback.
std::wstring Option(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == name)
            return argv[i + 1];
    return fallback;
}

// The table's rows: the driver's phases, grouped.
struct Row {
    const wchar_t* label;
    // Must match the names in the drivers' timing lines or those AddTimings makes up. A phase in
    // no row still counts in the total, so the shares would then add up to less than 100%.
    std::vector<const char*> phases;
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {L"analysis (coordinator and stations)", {"analysis"}},
        {L"batching (coordinator and stations)", {"batching"}},
        {L"vault operations (cache, check-out, get)", {"vault"}},
        {L"check-in", {"checkin"}},
        {L"check-in: waits (check-in object renewed)", {"checkin-waits"}},
        {L"conversion: CAD calls", {"cad-convert"}},
        {L"conversion: CAD starts and closes", {"cad-start-close"}},
        {L"conversion: waits (restart, shared file)", {"waits"}},
        {L"conversion: rest of the step", {"conversion"}},
        {L"revisions", {"revisions"}},
        {L"work instruction files", {"wif"}},
        {L"login, search, validation", {"login", "search", "validation"}},
        {L"rest of the run (logs, dialog, summary)", {"run-other", "driver-other"}},
        {L"process start and end", {"start-end"}},
    };
    return rows;
}

void PrintTable(const std::vector<RoadResult>& results, int documents)
{
    wprintf(L"\nwhole road on %d generated documents, CAD stand-in without delays\n", documents);
    wprintf(L"%-44ls", L"");
    for (const RoadResult& r : results)
        wprintf(L" %17ls", (std::to_wstring(r.stations) + (r.stations == 1 ? L" station" : L" stations")).c_str());
    wprintf(L"\n");
    auto line = [&](const wchar_t* label, auto value) {
        wprintf(L"%-44ls", label);
        for (const RoadResult& r : results)
            wprintf(L" %17ls", value(r).c_str());
        wprintf(L"\n");
    };
    // _snwprintf leaves the text unterminated when it fills the buffer, hence the terminator set
    // by hand.
    auto fixed = [](double v, int digits) {
        wchar_t text[32];
        _snwprintf(text, 32, L"%.*f", digits, v);
        text[31] = L'\0';
        return std::wstring(text);
    };
    line(L"documents upgraded", [&](const RoadResult& r) {
        return std::to_wstring(r.upgraded) + L" of " + std::to_wstring(r.documents);
    });
    line(L"vault generation (s, not in the road)", [&](const RoadResult& r) { return fixed(r.generate, 1); });
    line(L"coordinator (s)", [&](const RoadResult& r) { return fixed(r.coordinator, 1); });
    line(L"stations, first start to last end (s)", [&](const RoadResult& r) { return fixed(r.stationsWall, 1); });
    line(L"whole road (s)", [&](const RoadResult& r) { return fixed(r.coordinator + r.stationsWall, 1); });
    // With 10000 files, 40 s of coordinator and 160 s of stations this is 50.0, and the stations'
    // own rate below is 62.5.
    line(L"files per second, whole road", [&](const RoadResult& r) {
        return fixed(r.upgraded / (r.coordinator + r.stationsWall), 1);
    });
    line(L"files per second, stations", [&](const RoadResult& r) { return fixed(r.upgraded / r.stationsWall, 1); });
    wprintf(L"process time by phase (s, share), summed over the processes:\n");
    for (const Row& row : Rows()) {
        line(row.label, [&](const RoadResult& r) {
            double seconds = 0, total = 0;
            // Uses find because the map is const and a phase may be missing, which then adds
            // nothing. With 30 s of 120 s the cell reads "30.0  25.0%".
            for (const char* p : row.phases)
                if (auto it = r.phases.find(p); it != r.phases.end())
                    seconds += it->second;
            for (const auto& [name, s] : r.phases)
                total += s;
            return fixed(seconds, 1) + L"  " + fixed(total > 0 ? 100.0 * seconds / total : 0, 1) + L"%";
        });
    }
    // Per process the phases add up to its wall time, so this is the sum over the coordinator and
    // the stations. Stations running side by side can make it larger than the whole road.
    line(L"total process time (s)", [&](const RoadResult& r) {
        double total = 0;
        for (const auto& [name, s] : r.phases)
            total += s;
        return fixed(total, 1);
    });
    fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int documents = _wtoi(Option(argc, argv, L"--documents", L"10000").c_str());
    const int filesPerStation = _wtoi(Option(argc, argv, L"--files-per-station", L"1").c_str());
    // By default one folder per 200 documents plus one: 10000 documents get 51.
    const int folders = _wtoi(Option(argc, argv, L"--folders", std::to_wstring(documents / 200 + 1).c_str()).c_str());
    std::vector<int> counts;
    std::wistringstream list(Option(argc, argv, L"--stations", L"1,4"));
    // Items that are empty, not numbers or below 1 are dropped: "1,,x,4" gives 1 and 4. The order
    // given is the order of the roads and of the columns.
    for (std::wstring item; std::getline(list, item, L',');)
        if (_wtoi(item.c_str()) > 0)
            counts.push_back(_wtoi(item.c_str()));
    bool keep = false;
    // Looked for separately because Option() expects a value after the name.
    for (int i = 1; i < argc; ++i)
        keep = keep || std::wstring(argv[i]) == L"--keep";

    wchar_t module[MAX_PATH], temp[MAX_PATH];
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring exe = module;
    // bench/e2e/e2ebench.exe -> tests/e2e/trv_station.exe of the same build
    exe = exe.substr(0, exe.find_last_of(L'\\'));
    // The three cuts take off the file name, then e2e, then bench, which leaves the build folder.
    exe = exe.substr(0, exe.find_last_of(L'\\'));
    exe = exe.substr(0, exe.find_last_of(L'\\')) + L"\\tests\\e2e\\trv_station.exe";
    if (::GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES) {
        fwprintf(stderr, L"e2ebench: no station driver at %ls\n", exe.c_str());
        return 1;
    }
    ::GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path ending in a backslash, so the name follows directly.
    const std::wstring root = std::wstring(temp) + L"trv_e2ebench_" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(root.c_str(), nullptr);

    // The stations run as a user's would: default CAD waits, no CAD control
    // file or journal, the remembered file of an interrupted run under a key of
    // the benchmark's own.
    ::SetEnvironmentVariableW(L"TRV_E2E_SHORT_WAITS", nullptr);
    ::SetEnvironmentVariableW(L"VORTAPP_CONTROL", nullptr);
    const std::wstring rememberKey = L"Software\\Traviso\\E2EBench\\" + std::to_wstring(::GetCurrentProcessId());
    ::SetEnvironmentVariableW(L"TRV_E2E_REMEMBER_KEY", rememberKey.c_str());

    std::vector<RoadResult> results;
    bool ok = true;
    for (int stations : counts) {
        RoadResult r;
        // RunRoad stands before the && so that it still runs after an earlier road has failed.
        ok = RunRoad(exe, root, documents, stations, filesPerStation, folders, keep, r) && ok;
        results.push_back(r);
        PrintTable(results, documents);  // after every road: a long run shows what it has
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, rememberKey.c_str());
    // Removes only an empty folder, so the root stays if a road left anything in it.
    if (!keep)
        ::RemoveDirectoryW(root.c_str());
    return ok ? 0 : 1;
}
