#pragma once
// Serves a station's progress over the named pipe \\.\pipe\<name>: every client
// that connects gets one 32-byte reply, filled by the reply callback when the
// connection is taken and written one reply delay later; its request is never
// read. Threads: one completion-port thread, one listener that keeps up to 50
// instances waiting for clients, one short-lived thread per reply.
// Nothing here throws but the constructor (ComError when its events cannot
// be made); failures give false.
#include <windows.h>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "UniqueHandle.h"
#include "XSync.h"
#include "ui/Event.h"

class ProgressPipeServer {
public:
    // Fills the 32-byte buffer; instance is the pipe instance being answered.
    using ReplyFn = std::function<void(void* buffer, void* instance)>;

    static constexpr DWORD kMaxInstances = 255;
    static constexpr DWORD kMaxListening = 50;
    static constexpr DWORD kBufferSize = 4096;
    static constexpr DWORD kDefaultReplyDelayMs = 1000;

    ProgressPipeServer();
    ~ProgressPipeServer();
    ProgressPipeServer(const ProgressPipeServer&) = delete;
    ProgressPipeServer& operator=(const ProgressPipeServer&) = delete;

    // Creates the pipe "\\.\pipe\" + name and starts serving. The first instance
    // is made as the first instance of that name, so a pipe of the same name
    // made before by anyone else makes this fail. False also when the server
    // runs already or its threads cannot be started.
    bool mbStart(const std::wstring& name, ReplyFn reply);
    // Stops listening, waits for the replies in progress, then ends the threads
    // and closes every instance. False when the server was not running.
    bool mbStop();
    // Delay between taking a connection and writing its reply (tests shorten it).
    void mvSetReplyDelay(DWORD milliseconds) noexcept { m_replyDelayMs = milliseconds; }
    const std::wstring& msGetPath() const noexcept { return m_path; }

private:
    struct Instance;

    HANDLE mhCreatePipe(bool first) const noexcept;
    void mvCloseInstances() noexcept;
    // Lowers the instance's reference count; below 2 it is closed and freed.
    void mvRelease(Instance* instance) noexcept;
    // Marks an instance as a connection being answered (mbStop waits for these).
    void mvCountBusy(Instance* instance) noexcept;
    void mvPortLoop() noexcept;
    void mvListenLoop() noexcept;
    void mvReply(Instance* instance) noexcept;
    static DWORD WINAPI PortThread(void* self) noexcept;
    static DWORD WINAPI ListenerThread(void* self) noexcept;

    ReplyFn m_reply;
    CEvent m_stopEvent;
    CEvent m_connectedEvent;
    std::wstring m_path;
    UniqueHandle m_port;               // valid while the server runs
    UniqueFileHandle m_firstPipe;
    UniqueHandle m_portThread;
    UniqueHandle m_listenerThread;
    CXCriticalSection m_lock;          // guards the list, the counts and m_firstPipe
    std::vector<std::unique_ptr<Instance>> m_instances;
    DWORD m_listening = 0;

    DWORD m_busy = 0;                  // connections taken and not yet released
    CEvent m_idleEvent{true, true};    // set while m_busy is 0
    std::atomic<bool> m_stopping{false};
    std::atomic<DWORD> m_replyDelayMs{kDefaultReplyDelayMs};
};
