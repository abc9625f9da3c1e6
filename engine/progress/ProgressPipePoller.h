#pragma once
// Asks many stations' progress pipes at once from one thread: each request
// opens its pipe as ProgressPipeClient does and waits for the reply without
// holding up the others; the replies are collected through one completion
// port. A request that gets no reply within the time limit is cancelled.
// Not thread-safe: one thread starts, collects and destroys.
#include <windows.h>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "ProgressSnapshot.h"
#include "UniqueHandle.h"

class ProgressPipePoller {
public:
    // A finished request of that slot: the snapshot, or null when no valid
    // reply came (failed, cancelled, timed out, no internal batch).
    using DoneFn = std::function<void(std::size_t slot, const ProgressSnapshot* snapshot)>;

    // timeoutMs: the longest a request may wait for its reply.
    explicit ProgressPipePoller(DWORD timeoutMs);
    // Cancels what is pending and waits until the system has let go of it.
    ~ProgressPipePoller();
    ProgressPipePoller(const ProgressPipePoller&) = delete;
    ProgressPipePoller& operator=(const ProgressPipePoller&) = delete;

    // Starts a request of slot on path. False, with no result to come, when
    // the slot has one pending or the pipe cannot be opened now (not valid,
    // missing, busy) or the request cannot be sent.
    bool mbStart(std::size_t slot, const std::wstring& path);
    bool mbIsPending(std::size_t slot) const noexcept;
    std::size_t miPendingCount() const noexcept { return m_pending.size(); }
    // Waits up to waitMs for requests to finish and reports each finished one
    // (a timed-out one too) to done, which may start requests again. Returns
    // early when mvWake is called.
    void mvCollect(DWORD waitMs, const DoneFn& done);
    // Makes a waiting mvCollect return; may be called from any thread.
    void mvWake() noexcept;

private:
    struct Request;
    void mvCancelOverdue();
    void mvFinish(Request* request, bool completed, DWORD got, const DoneFn& done);

    DWORD m_timeoutMs;
    UniqueHandle m_port;
    std::vector<std::unique_ptr<Request>> m_pending;
};
