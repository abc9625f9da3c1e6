/*
 * Runs many overlapped pipe transactions from one thread, with a completion port as the queue for
 * their results. mbStart opens a pipe, ties it to the port and puts the request in m_pending,
 * which owns it until its packet has been taken off the port. mvCollect cancels overdue requests,
 * waits for packets and passes each request to mvFinish, which reports it. A cancelled request
 * stays pending until its packet comes, because the system may still write to its buffer.
 */
#include "ProgressPipePoller.h"
#include <algorithm>
#include "ComError.h"
#include "ProgressPipeClient.h"

namespace {
// Neither key is 0, the value a wait starts with, so a wait that dequeues nothing matches neither.
constexpr ULONG_PTR kRequestKey = 1;
constexpr ULONG_PTR kWakeKey = 2;
}  // namespace

// Held by pointer, so its address, which the system uses during the I/O, stays the same when
// m_pending grows or shifts.
struct ProgressPipePoller::Request {
    OVERLAPPED ov = {};  // first: a completion hands back the request
    std::size_t slot = 0;
    UniqueFileHandle pipe;
    BYTE reply[kProgressSnapshotSize] = {};
    ULONGLONG deadline = 0;
    // Set once cancelling was asked for; a reply that still gets through is then reported as null.
    bool cancelled = false;
};

ProgressPipePoller::ProgressPipePoller(DWORD timeoutMs)
    : m_timeoutMs(timeoutMs), m_port(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1))
{
    gvThrowLastErrorIf(!m_port, L"CreateIoCompletionPort()");
}

ProgressPipePoller::~ProgressPipePoller()
{
    // All are cancelled before the first wait, so the cancellations run side by side.
    for (const auto& request : m_pending)
        if (!request->cancelled) {
            ::CancelIoEx(request->pipe.Get(), &request->ov);
            request->cancelled = true;
        }
    // Every request's packet comes, cancelled or not; only then are its
    // buffer and OVERLAPPED block free.
    while (!m_pending.empty()) {
        DWORD got = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        // A failed or cancelled transaction also returns FALSE but sets ov, and counts as arrived.
        // The 5000 ms apply to each wait, not to the whole loop.
        if (!::GetQueuedCompletionStatus(m_port.Get(), &got, &key, &ov, 5000) && !ov)
            break;  // nothing more comes: what is left is abandoned, not freed
        if (key != kRequestKey || !ov)
            continue;
        Request* request = reinterpret_cast<Request*>(ov);
        m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                       [&](const auto& r) { return r.get() == request; }),
                        m_pending.end());
    }
    for (auto& request : m_pending)
        request.release();
}

bool ProgressPipePoller::mbIsPending(std::size_t slot) const noexcept
{
    // Cancelled requests count too, so a slot is free again only after its packet was collected.
    return std::any_of(m_pending.begin(), m_pending.end(), [&](const auto& r) { return r->slot == slot; });
}

bool ProgressPipePoller::mbStart(std::size_t slot, const std::wstring& path)
{
    if (mbIsPending(slot))
        return false;
    auto request = std::make_unique<Request>();
    request->slot = slot;
    request->pipe = ProgressPipeClient::mhOpen(path);
    // The pipe must be on the port before the transaction starts, or its completion would not be
    // queued there.
    if (!request->pipe || !::CreateIoCompletionPort(request->pipe.Get(), m_port.Get(), kRequestKey, 0))
        return false;
    // Counted from after the open, so it limits the wait for the reply alone.
    request->deadline = ::GetTickCount64() + m_timeoutMs;
    DWORD got = 0;
    // An empty request; success at once still sends its packet to the port.
    if (!::TransactNamedPipe(request->pipe.Get(), nullptr, 0, request->reply, kProgressSnapshotSize, &got,
                             &request->ov)) {
        const DWORD error = ::GetLastError();
        // Other errors queue no packet, so the request can be freed here at once.
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA)
            return false;
    }
    m_pending.push_back(std::move(request));
    return true;
}

void ProgressPipePoller::mvWake() noexcept
{
    ::PostQueuedCompletionStatus(m_port.Get(), 0, kWakeKey, nullptr);
}

void ProgressPipePoller::mvCancelOverdue()
{
    const ULONGLONG now = ::GetTickCount64();
    for (const auto& request : m_pending)
        if (!request->cancelled && now >= request->deadline) {
            ::CancelIoEx(request->pipe.Get(), &request->ov);
            request->cancelled = true;
        }
}

void ProgressPipePoller::mvFinish(Request* request, bool completed, DWORD got, const DoneFn& done)
{
    // Compares addresses only; request is not read unless it is found in m_pending.
    auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& r) { return r.get() == request; });
    if (it == m_pending.end())
        return;
    // Taken out before done runs, so that done can start the same slot again and change m_pending
    // freely.
    std::unique_ptr<Request> owned = std::move(*it);
    m_pending.erase(it);
    ProgressSnapshot snapshot = {};
    const bool ok = completed && !owned->cancelled && ProgressPipeClient::mbTakeReply(owned->reply, got, &snapshot);
    // The snapshot is a local: its pointer is good only during the call.
    done(owned->slot, ok ? &snapshot : nullptr);
}

void ProgressPipePoller::mvCollect(DWORD waitMs, const DoneFn& done)
{
    // The end is checked only when no request's packet came, so packets already queued are still
    // reported after it, and waitMs 0 collects what is ready.
    const ULONGLONG end = ::GetTickCount64() + waitMs;
    for (;;) {
        mvCancelOverdue();
        const ULONGLONG now = ::GetTickCount64();
        // With 1000 ms to go and a deadline in 200, this turn waits 200 at most; the next one
        // cancels that request and waits up to 800 for its packet.
        ULONGLONG wait = now >= end ? 0 : end - now;
        // Wake in time for the next deadline to cancel it.
        for (const auto& request : m_pending)
            if (!request->cancelled)
                wait = std::min(wait, request->deadline > now ? request->deadline - now : 0);
        DWORD got = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        const BOOL ok = ::GetQueuedCompletionStatus(m_port.Get(), &got, &key, &ov, static_cast<DWORD>(wait));
        // No request came: this is a wake or a wait that ran out.
        if (!ov) {
            if (key == kWakeKey && ok)
                return;
            if (::GetTickCount64() >= end)
                return;
            continue;  // a deadline passed: cancel it on the next turn
        }
        // A failed transaction, or a reply longer than 32 bytes (its first
        // 32 are taken as the design's client takes them).
        const bool completed = ok || ::GetLastError() == ERROR_MORE_DATA;
        mvFinish(reinterpret_cast<Request*>(ov), completed, got, done);
    }
}
