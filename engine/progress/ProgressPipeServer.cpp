#include "ProgressPipeServer.h"
#include <algorithm>
#include <memory>
#include <utility>

namespace {
constexpr DWORD kListening = 0;
constexpr DWORD kConnected = 1;
constexpr DWORD kReplying = 2;
constexpr DWORD kReplied = 3;
constexpr DWORD kReplySize = 32;
}  // namespace

struct ProgressPipeServer::Instance {
    OVERLAPPED overlapped = {};  // first: a completion hands back the instance
    UniqueFileHandle pipe;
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

ProgressPipeServer::ProgressPipeServer() = default;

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
    if (m_port || name.empty() || name.find_first_of(L"\\/") != std::wstring::npos)
        return false;
    m_reply = std::move(reply);
    m_path = L"\\\\.\\pipe\\" + name;
    m_stopping = false;
    m_stopEvent.ResetEvent();
    m_connectedEvent.ResetEvent();
    UniqueFileHandle first(mhCreatePipe(true));
    if (!first)
        return false;
    // Where the first-instance flag is not enforced, the count of instances
    // shows a name that someone else already holds.
    DWORD instances = 0;
    if (::GetNamedPipeHandleStateW(first.Get(), nullptr, &instances, nullptr, nullptr, nullptr, 0) && instances != 1)
        return false;
    // The port is made here rather than on the port thread, so that mbStop
    // always finds it once mbStart has returned true.
    UniqueHandle port(::CreateIoCompletionPort(first.Get(), nullptr, reinterpret_cast<ULONG_PTR>(first.Get()), 0));
    if (!port)
        return false;
    m_firstPipe = std::move(first);
    m_port = std::move(port);
    m_portThread.Reset(::CreateThread(nullptr, 0, &ProgressPipeServer::PortThread, this, 0, nullptr));
    if (m_portThread)
        m_listenerThread.Reset(::CreateThread(nullptr, 0, &ProgressPipeServer::ListenerThread, this, 0, nullptr));
    if (m_portThread && !m_listenerThread) {
        ::PostQueuedCompletionStatus(m_port.Get(), 0, 0, nullptr);
        ::WaitForSingleObject(m_portThread.Get(), INFINITE);
        m_portThread.Reset();
    }
    if (!m_portThread) {
        m_port.Reset();
        m_firstPipe.Reset();
        return false;
    }
    return true;
}

bool ProgressPipeServer::mbStop()
{
    if (!m_port)
        return false;
    m_stopping = true;
    m_stopEvent.SetEvent();
    if (m_listenerThread) {
        ::WaitForSingleObject(m_listenerThread.Get(), INFINITE);
        m_listenerThread.Reset();
    }
    // Replies in progress still use their instances; the port thread keeps
    // running until each has been written and released.
    m_idleEvent.Wait(INFINITE);
    ::PostQueuedCompletionStatus(m_port.Get(), 0, 0, nullptr);
    ::WaitForSingleObject(m_portThread.Get(), INFINITE);
    m_portThread.Reset();
    m_port.Reset();
    mvCloseInstances();
    return true;
}

void ProgressPipeServer::mvCloseInstances() noexcept
{
    CXCriticalSectionLock lock(m_lock);
    for (const auto& inst : m_instances) {
        ::CancelIoEx(inst->pipe.Get(), nullptr);
        // The cancelled I/O writes its status into the OVERLAPPED block: wait
        // for that before the block is freed.
        for (int i = 0; i < 1000 && !HasOverlappedIoCompleted(&inst->overlapped); ++i)
            ::Sleep(1);
    }
    m_instances.clear();
    m_listening = 0;
    m_busy = 0;
    m_idleEvent.SetEvent();
    m_firstPipe.Reset();
}

void ProgressPipeServer::mvCountBusy(Instance* inst) noexcept
{
    if (inst->busy)
        return;
    inst->busy = true;
    if (m_busy++ == 0)
        m_idleEvent.ResetEvent();
}

void ProgressPipeServer::mvRelease(Instance* inst) noexcept
{
    bool idle = false;
    {
        CXCriticalSectionLock lock(m_lock);
        if (--inst->refs >= 2)
            return;
        auto it = std::find_if(m_instances.begin(), m_instances.end(),
                               [inst](const std::unique_ptr<Instance>& held) { return held.get() == inst; });
        if (it == m_instances.end())
            return;
        if (inst->busy)
            idle = --m_busy == 0;
        ::DisconnectNamedPipe(inst->pipe.Get());
        m_instances.erase(it);
    }
    // Last touch of the server by a reply thread: mbStop may go on right after.
    if (idle)
        m_idleEvent.SetEvent();
}

DWORD WINAPI ProgressPipeServer::PortThread(void* self) noexcept
{
    static_cast<ProgressPipeServer*>(self)->mvPortLoop();
    return 0;
}

DWORD WINAPI ProgressPipeServer::ListenerThread(void* self) noexcept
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
        BOOL ok = ::GetQueuedCompletionStatus(m_port.Get(), &bytes, &key, &ov, INFINITE);
        if (key == 0 || !ov)
            return;
        Instance* inst = reinterpret_cast<Instance*>(ov);
        if (!ok) {
            // The connect or the write failed (the client left): the instance goes.
            if (inst->state == kListening) {
                {
                    CXCriticalSectionLock lock(m_lock);
                    if (m_listening > 0)
                        --m_listening;
                }
                m_connectedEvent.SetEvent();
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
                if (!m_stopping)
                    mvCountBusy(inst);
            }
            m_connectedEvent.SetEvent();
            if (m_stopping) {
                mvRelease(inst);
                break;
            }
            inst->state = kConnected;
            ::PostQueuedCompletionStatus(m_port.Get(), 0, reinterpret_cast<ULONG_PTR>(inst->pipe.Get()),
                                         &inst->overlapped);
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
            inst->state = kReplying;
            auto start = std::make_unique<ReplyStart>(ReplyStart{this, inst});
            UniqueHandle thread(::CreateThread(
                nullptr, 0,
                [](void* p) noexcept -> DWORD {
                    std::unique_ptr<ReplyStart> s(static_cast<ReplyStart*>(p));
                    s->server->mvReply(static_cast<Instance*>(s->instance));
                    return 0;
                },
                start.get(), 0, nullptr));
            if (thread) {
                start.release();  // the thread owns it now
            } else {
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
            ::DisconnectNamedPipe(inst->pipe.Get());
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
    m_stopEvent.Wait(m_replyDelayMs);
    if (!::WriteFile(inst->pipe.Get(), inst->reply, kReplySize, nullptr, &inst->overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
        mvRelease(inst);
}

void ProgressPipeServer::mvListenLoop() noexcept
{
    HANDLE waits[2] = {m_stopEvent.GetHandle(), m_connectedEvent.GetHandle()};
    for (;;) {
        {
            CXCriticalSectionLock lock(m_lock);
            for (DWORD tries = 0; m_listening < kMaxListening && tries < 2 * kMaxListening && !m_stopping; ++tries) {
                // The first instance, made as the first of its name and already on
                // the port, serves like the others: closing it could leave the name
                // free for a moment, and a client could connect to it meanwhile.
                UniqueFileHandle pipe = std::move(m_firstPipe);
                if (!pipe) {
                    pipe.Reset(mhCreatePipe(false));
                    if (!pipe)
                        break;
                    if (!::CreateIoCompletionPort(pipe.Get(), m_port.Get(), reinterpret_cast<ULONG_PTR>(pipe.Get()), 0))
                        break;
                }
                auto inst = std::make_unique<Instance>();
                Instance* raw = inst.get();
                inst->pipe = std::move(pipe);
                HANDLE handle = inst->pipe.Get();
                DWORD err = ::ConnectNamedPipe(handle, &inst->overlapped) ? ERROR_SUCCESS : ::GetLastError();
                if (err == ERROR_SUCCESS || err == ERROR_IO_PENDING || err == ERROR_PIPE_LISTENING) {
                    m_instances.push_back(std::move(inst));
                    ++m_listening;
                } else if (err == ERROR_PIPE_CONNECTED) {
                    // A client came before the call: counted as taken before the
                    // packet is posted, never as waiting.
                    m_instances.push_back(std::move(inst));
                    raw->state = kConnected;
                    mvCountBusy(raw);
                    ::PostQueuedCompletionStatus(m_port.Get(), 0, reinterpret_cast<ULONG_PTR>(handle), &raw->overlapped);
                } else if (err == ERROR_NO_DATA) {
                    ::DisconnectNamedPipe(handle);
                }
            }
        }
        DWORD w = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (w != WAIT_OBJECT_0 + 1)
            return;
        m_connectedEvent.ResetEvent();
    }
}
