// Time a station driver process spends per phase of its road, for the
// whole-road benchmark. Every phase is exclusive: what a timed call spends in
// phases timed inside it (on any thread, during the call) is not counted again,
// so the phases add up to the time of the process's road.
// Printed as lines "timing: <phase> <seconds> <calls>".
#pragma once
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include "manager/StationRunSteps.h"

namespace e2e {

// The running total over all phases is what makes nesting work: a call compares it before and
// after itself to learn what was booked inside. The mutex is held only for the bookkeeping, never
// while the timed function runs, so that function may call Time again.
class PhaseClock {
public:
    using Clock = std::chrono::steady_clock;

    // Runs f and books its time, less the phases booked meanwhile, to the phase.
    template <typename F>
    auto Time(const wchar_t* phase, F&& f) -> decltype(f())
    {
        const double before = Total();
        const auto start = Clock::now();
        // Booking in a destructor happens after the return expression is evaluated, so one body
        // serves functions with and without a result, and time is booked even when f throws.
        struct Book {
            PhaseClock& clock;
            const wchar_t* phase;
            double before;
            Clock::time_point start;
            ~Book()
            {
                const double spent = std::chrono::duration<double>(Clock::now() - start).count();
                // If the call took 10 seconds and the total rose by 3 meanwhile, 7 are booked
                // here. The total has then grown by 10, which an enclosing call subtracts in turn.
                clock.Add(phase, spent - (clock.Total() - before));
            }
        } book{*this, phase, before, start};
        return f();
    }
    void Add(const wchar_t* phase, double seconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A phase's first booking creates its entry with zero seconds and zero calls.
        auto& [total, calls] = m_phases[phase];
        total += seconds;
        ++calls;
        // Must change together with the phase's own figure under the same lock, or the subtraction
        // in Time goes wrong.
        m_total += seconds;
    }
    double Total()
    {
        // The mutex is not recursive, so code already holding it, such as Add and Print, must read
        // m_total directly.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }
    void Print(double processSeconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [phase, figures] : m_phases)
            wprintf(L"timing: %ls %.6f %ld\n", phase.c_str(), figures.first, figures.second);
        // The process time comes from the caller and is not part of m_total; what it exceeds the
        // phases by was spent outside them.
        wprintf(L"timing: process %.6f 1\n", processSeconds);
        fflush(stdout);
    }

private:
    std::mutex m_mutex;
    // Keyed by the text, not the pointer, so equal names from different calls share one entry;
    // printing follows the sorted names.
    std::map<std::wstring, std::pair<double, long>> m_phases;
    double m_total = 0;
};

// The run's steps with their time booked to the clock.
class TimedRunSteps : public StationRunSteps {
public:
    TimedRunSteps(std::unique_ptr<StationRunSteps> inner, PhaseClock& clock) : m_inner(std::move(inner)), m_clock(clock)
    {
    }

    // Forwarded without timing, like the other plain calls below: its time shows up in no phase of
    // its own.
    void mvPrepareContext(FileStepContext& context) override { m_inner->mvPrepareContext(context); }
    bool mbClearLocalCache(ProgressReporter* reporter) override
    {
        // Four steps book to this phase, so its call count is their sum.
        return m_clock.Time(L"vault", [&] { return m_inner->mbClearLocalCache(reporter); });
    }
    bool mbCheckOutFile(FileStepContext& context, std::int32_t documentId, std::int32_t folderId) override
    {
        return m_clock.Time(L"vault", [&] { return m_inner->mbCheckOutFile(context, documentId, folderId); });
    }
    bool mbClearLocalCacheForFile(FileStepContext& context, const std::wstring& path) override
    {
        return m_clock.Time(L"vault", [&] { return m_inner->mbClearLocalCacheForFile(context, path); });
    }
    bool mbGetFileCopy(FileStepContext& context, std::int32_t documentId, std::int32_t folderId,
                       std::int32_t version) override
    {
        return m_clock.Time(L"vault", [&] { return m_inner->mbGetFileCopy(context, documentId, folderId, version); });
    }
    bool mbAbortAncestors(upgrade::ConvFileInfo* record) override { return m_inner->mbAbortAncestors(record); }
    bool mbConvertFileVersion(bool& abandon, BatchEntry& entry, upgrade::FileVersion& version,
                              FileStepContext& context) override
    {
        // The captures are by reference, so what the inner step sets in abandon reaches the
        // caller.
        return m_clock.Time(L"conversion", [&] { return m_inner->mbConvertFileVersion(abandon, entry, version, context); });
    }
    bool mbRunArchiveStep(ProgressReporter* reporter, upgrade::Batch& batch) override
    {
        // Runs before the clock starts, so the hook's time stays out of the checkin phase. The
        // test is needed because calling an empty std::function throws.
        if (m_beforeArchive)
            m_beforeArchive(reporter);
        return m_clock.Time(L"checkin", [&] { return m_inner->mbRunArchiveStep(reporter, batch); });
    }
    bool mbIncreaseRevisionsStep(ProgressReporter* reporter) override
    {
        return m_clock.Time(L"revisions", [&] { return m_inner->mbIncreaseRevisionsStep(reporter); });
    }
    bool mbMoveRevisionTags(ProgressReporter* reporter) override
    {
        return m_clock.Time(L"revisions", [&] { return m_inner->mbMoveRevisionTags(reporter); });
    }
    bool mbStartProgressPipe(const std::wstring& pipeName) override { return m_inner->mbStartProgressPipe(pipeName); }
    bool mbSaveProgress(const std::wstring& workInstructionPath) override
    {
        return m_clock.Time(L"wif", [&] { return m_inner->mbSaveProgress(workInstructionPath); });
    }
    bool mbForgetRememberedPath() override { return m_inner->mbForgetRememberedPath(); }
    void mvSetExitCode(const std::wstring& workInstructionPath, WorkInstructionExitCode code) override
    {
        m_clock.Time(L"wif", [&] { m_inner->mvSetExitCode(workInstructionPath, code); });
    }
    void mvWriteSummary() override { m_inner->mvWriteSummary(); }
    // Called before each archive step (tests stop the run there).
    void mvSetBeforeArchive(std::function<void(ProgressReporter*)> hook) { m_beforeArchive = std::move(hook); }

private:
    std::unique_ptr<StationRunSteps> m_inner;
    // Held by reference: the clock must outlive this object, whereas the inner steps are owned and
    // destroyed with it.
    PhaseClock& m_clock;
    std::function<void(ProgressReporter*)> m_beforeArchive;
};

}  // namespace e2e
