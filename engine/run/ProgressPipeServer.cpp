/*
 * Answers pipe clients through a completion port. The listener thread creates instances and issues
 * their connects; a connect's packet reaches the port thread, which counts the client as busy,
 * posts a second packet to itself and on that one starts a reply thread. The reply thread fills
 * the buffer, waits out the delay and writes, and the write's packet brings the instance back to
 * the port thread to be freed. m_lock guards the list and counts they share. mbStop ends them in
 * order: listener, replies, port thread.
 */
#include "ProgressPipeServer.h"
#include <algorithm>
#include <utility>

namespace {
// The state tells what an instance's next packet means: a connect ended (kListening), the reply is
// to be started (kConnected) or the write ended (kReplying).
constexpr DWORD kListening = 0;
constexpr DWORD kConnected = 1;
constexpr DWORD kReplying = 2;
constexpr DWORD kReplied = 3;
constexpr DWORD kReplySize = 32;
}  // namespace

// The one OVERLAPPED serves the connect, the posted packet and the write in turn, so no two of
// them may be outstanding together.
struct ProgressPipeServer::Instance {
    OVERLAPPED overlapped = {};  // first: a completion hands back the instance
    HANDLE pipe = INVALID_HANDLE_VALUE;
    DWORD state = kListening;
    LONG refs = 1;               // 2 while a reply thread holds it
    bool busy = false;           // counted in m_busy
    BYTE reply[kReplySize] = {};
};

namespace {
struct ReplyStart {
    ProgressPipeServer* server;
    void* instance;
};
}  // namespace

ProgressPipeServer::ProgressPipeServer()
{
    m_idleEvent.mvSet();
}

ProgressPipeServer::~ProgressPipeServer()
{
    mbStop();
}

HANDLE ProgressPipeServer::mhCreatePipe(bool first) const noexcept
{
    DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return ::CreateNamedPipeW(m_path.c_str(), openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                              kMaxInstances, kBufferSize, kBufferSize, 0, nullptr);
}

bool ProgressPipeServer::mbStart(const std::wstring& name, ReplyFn reply)
{
    // An open port marks the server as running. Slashes are refused, so the name stays a single
    // part after the pipe prefix.
    if (m_port || name.empty() || name.find_first_of(L"\\/") != std::wstring::npos)
        return false;
    m_reply = std::move(reply);
    m_path = L"\\\\.\\pipe\\" + name;
    // An earlier mbStop leaves the flag and the stop event set; both must be clear before the new
    // threads look at them.
    m_stopping = false;
    m_stopEvent.mvReset();
    m_connectedEvent.mvReset();
    HANDLE first = mhCreatePipe(true);
    if (first == INVALID_HANDLE_VALUE)
        return false;
    // Where the first-instance flag is not enforced, the count of instances
    // shows a name that someone else already holds.
    DWORD instances = 0;
    if (::GetNamedPipeHandleStateW(first, nullptr, &instances, nullptr, nullptr, nullptr, 0) && instances != 1) {
        ::CloseHandle(first);
        return false;
    }
    // The port is made here rather than on the port thread, so that mbStop
    // always finds it once mbStart has returned true.
    HANDLE port = ::CreateIoCompletionPort(first, nullptr, reinterpret_cast<ULONG_PTR>(first), 0);
    if (!port) {
        ::CloseHandle(first);
        return false;
    }
    m_firstPipe = first;
    m_port = port;
    m_portThread = ::CreateThread(nullptr, 0, &ProgressPipeServer::PortThread, this, 0, nullptr);
    if (m_portThread)
        m_listenerThread = ::CreateThread(nullptr, 0, &ProgressPipeServer::ListenerThread, this, 0, nullptr);
    // Without a listener the port thread is ended by the quit packet and joined; the next block
    // then undoes port and pipe for either failure, leaving m_port null for another mbStart.
    if (m_portThread && !m_listenerThread) {
        ::PostQueuedCompletionStatus(m_port, 0, 0, nullptr);
        ::WaitForSingleObject(m_portThread, INFINITE);
        ::CloseHandle(m_portThread);
        m_portThread = nullptr;
    }
    if (!m_portThread) {
        ::CloseHandle(m_port);
        m_port = nullptr;
        ::CloseHandle(m_firstPipe);
        m_firstPipe = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

bool ProgressPipeServer::mbStop()
{
    if (!m_port)
        return false;
    m_stopping = true;
    m_stopEvent.mvSet();
    if (m_listenerThread) {
        ::WaitForSingleObject(m_listenerThread, INFINITE);
        ::CloseHandle(m_listenerThread);
        m_listenerThread = nullptr;
    }
    // Replies in progress still use their instances; the port thread keeps
    // running until each has been written and released.
    m_idleEvent.mbWait(INFINITE);
    ::PostQueuedCompletionStatus(m_port, 0, 0, nullptr);
    ::WaitForSingleObject(m_portThread, INFINITE);
    ::CloseHandle(m_portThread);
    m_portThread = nullptr;
    ::CloseHandle(m_port);
    m_port = nullptr;
    mvCloseInstances();
    return true;
}

void ProgressPipeServer::mvCloseInstances() noexcept
{
    CXCriticalSectionLock lock(m_lock);
    for (Instance* inst : m_instances) {
        ::CancelIoEx(inst->pipe, nullptr);
        // The cancelled I/O writes its status into the OVERLAPPED block: wait
        // for that before the block is freed.
        for (int i = 0; i < 1000 && !HasOverlappedIoCompleted(&inst->overlapped); ++i)
            ::Sleep(1);
        ::CloseHandle(inst->pipe);
        delete inst;
    }
    m_instances.clear();
    m_listening = 0;
    m_busy = 0;
    m_idleEvent.mvSet();
    if (m_firstPipe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_firstPipe);
        m_firstPipe = INVALID_HANDLE_VALUE;
    }
}

// Call with m_lock held. Only the step from 0 to 1 resets the idle event, and the busy flag keeps
// an instance from being counted twice.
void ProgressPipeServer::mvCountBusy(Instance* inst) noexcept
{
    if (inst->busy)
        return;
    inst->busy = true;
    if (m_busy++ == 0)
        m_idleEvent.mvReset();
}

void ProgressPipeServer::mvRelease(Instance* inst) noexcept
{
    bool idle = false;
    {
        CXCriticalSectionLock lock(m_lock);
        // One release is enough to close: a waiting instance goes from 1 to 0, one with a reply
        // thread from 2 to 1.
        if (--inst->refs >= 2)
            return;
        auto it = std::find(m_instances.begin(), m_instances.end(), inst);
        if (it == m_instances.end())
            return;
        m_instances.erase(it);
        if (inst->busy)
            idle = --m_busy == 0;
        ::DisconnectNamedPipe(inst->pipe);
        ::CloseHandle(inst->pipe);
        delete inst;
    }
    // Last touch of the server by a reply thread: mbStop may go on right after.
    if (idle)
        m_idleEvent.mvSet();
}

DWORD WINAPI ProgressPipeServer::PortThread(void* self)
{
    static_cast<ProgressPipeServer*>(self)->mvPortLoop();
    return 0;
}

DWORD WINAPI ProgressPipeServer::ListenerThread(void* self)
{
    static_cast<ProgressPipeServer*>(self)->mvListenLoop();
    return 0;
}

void ProgressPipeServer::mvPortLoop() noexcept
{
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        BOOL ok = ::GetQueuedCompletionStatus(m_port, &bytes, &key, &ov, INFINITE);
        // Key 0 is the quit packet; an instance's packets carry its pipe handle as key, which is
        // not 0.
        if (key == 0 || !ov)
            return;
        Instance* inst = reinterpret_cast<Instance*>(ov);
        if (!ok) {
            // The connect or the write failed (the client left): the instance goes.
            if (inst->state == kListening) {
                {
                    // An instance that fails while listening must leave the count and wake the
                    // listener, or its place would not be refilled.
                    CXCriticalSectionLock lock(m_lock);
                    if (m_listening > 0)
                        --m_listening;
                }
                m_connectedEvent.mvSet();
            }
            mvRelease(inst);
            continue;
        }
        switch (inst->state) {
        case kListening: {
            {
                CXCriticalSectionLock lock(m_lock);
                if (m_listening > 0)
                    --m_listening;
                // m_stopping only rises while the server runs, so an instance left uncounted here
                // is released below; one counted just before the stop is released too and lowers
                // m_busy again.
                if (!m_stopping)
                    mvCountBusy(inst);
            }
            m_connectedEvent.mvSet();
            if (m_stopping) {
                mvRelease(inst);
                break;
            }
            inst->state = kConnected;
            ::PostQueuedCompletionStatus(m_port, 0, reinterpret_cast<ULONG_PTR>(inst->pipe), &inst->overlapped);
            break;
        }
        case kConnected: {
            if (m_stopping) {
                mvRelease(inst);
                break;
            }
            {
                CXCriticalSectionLock lock(m_lock);
                ++inst->refs;
            }
            // Set before the thread starts, since the write's packet can be dequeued while the
            // reply thread is still returning.
            inst->state = kReplying;
            auto* start = new ReplyStart{this, inst};
            HANDLE t = ::CreateThread(
                nullptr, 0,
                [](void* p) -> DWORD {
                    ReplyStart s = *static_cast<ReplyStart*>(p);
                    delete static_cast<ReplyStart*>(p);
                    s.server->mvReply(static_cast<Instance*>(s.instance));
                    return 0;
                },
                start, 0, nullptr);
            if (t) {
                ::CloseHandle(t);
            } else {
                // The thread owns start only if it was created. The extra reference goes first (2
                // to 1), then mvRelease takes the last one and closes the instance.
                delete start;
                {
                    CXCriticalSectionLock lock(m_lock);
                    --inst->refs;
                }
                mvRelease(inst);
            }
            break;
        }
        case kReplying:
            inst->state = kReplied;
            ::DisconnectNamedPipe(inst->pipe);
            mvRelease(inst);
            break;
        default:
            break;
        }
    }
}

void ProgressPipeServer::mvReply(Instance* inst) noexcept
{
    std::fill(std::begin(inst->reply), std::end(inst->reply), BYTE(0));
    if (m_reply)
        m_reply(inst->reply, inst);
    // A stop cuts the delay short; the reply is still written.
    ::WaitForSingleObject(m_stopEvent.mhGet(), m_replyDelayMs);
    // Once written or pending, the write queues a packet and the port thread releases the
    // instance, perhaps before this thread returns, so inst is not touched again. Any other
    // failure queues none, and the release falls to this thread.
    if (!::WriteFile(inst->pipe, inst->reply, kReplySize, nullptr, &inst->overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
        mvRelease(inst);
}

void ProgressPipeServer::mvListenLoop() noexcept
{
    HANDLE waits[2] = {m_stopEvent.mhGet(), m_connectedEvent.mhGet()};
    for (;;) {
        {
            CXCriticalSectionLock lock(m_lock);
            // Clients that are connected already do not raise m_listening, so a round is capped at
            // 100 tries (2 * 50) before the lock is let go.
            for (DWORD tries = 0; m_listening < kMaxListening && tries < 2 * kMaxListening && !m_stopping; ++tries) {
                // The first instance, made as the first of its name and already on
                // the port, serves like the others: closing it could leave the name
                // free for a moment, and a client could connect to it meanwhile.
                HANDLE pipe = std::exchange(m_firstPipe, INVALID_HANDLE_VALUE);
                if (pipe == INVALID_HANDLE_VALUE) {
                    pipe = mhCreatePipe(false);
                    if (pipe == INVALID_HANDLE_VALUE)
                        break;
                    if (!::CreateIoCompletionPort(pipe, m_port, reinterpret_cast<ULONG_PTR>(pipe), 0)) {
                        ::CloseHandle(pipe);
                        break;
                    }
                }
                auto* inst = new Instance;
                inst->pipe = pipe;
                DWORD err = ::ConnectNamedPipe(pipe, &inst->overlapped) ? ERROR_SUCCESS : ::GetLastError();
                if (err == ERROR_SUCCESS || err == ERROR_IO_PENDING || err == ERROR_PIPE_LISTENING) {
                    // The connect's packet may be dequeued already, but the port thread takes
                    // m_lock before it counts or releases, so it finds the instance listed.
                    m_instances.push_back(inst);
                    ++m_listening;
                } else if (err == ERROR_PIPE_CONNECTED) {
                    // A client came before the call: counted as taken before the
                    // packet is posted, never as waiting.
                    m_instances.push_back(inst);
                    inst->state = kConnected;
                    mvCountBusy(inst);
                    ::PostQueuedCompletionStatus(m_port, 0, reinterpret_cast<ULONG_PTR>(pipe), &inst->overlapped);
                } else if (err == ERROR_NO_DATA) {
                    // The client connected and left again before the call; the next try makes a
                    // fresh instance.
                    delete inst;
                    ::DisconnectNamedPipe(pipe);
                    ::CloseHandle(pipe);
                } else {
                    delete inst;
                    ::CloseHandle(pipe);
                }
            }
        }
        DWORD w = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        // With both events set the lower index is reported, so a stop wins; a failed wait ends the
        // loop as well.
        if (w != WAIT_OBJECT_0 + 1)
            return;
        // Reset before the count is read again: a later change sets the event anew, an earlier one
        // is seen in m_listening.
        m_connectedEvent.mvReset();
    }
}
