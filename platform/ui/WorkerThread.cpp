/*
 * Runs a stored callable on a Win32 thread: Start keeps the body in the object and passes this to
 * ThreadProc, which calls it, while IsRunning and Join wait on the retained handle.
 */
#include "WorkerThread.h"
#include "ComBoundary.h"

CWorkerThread::~CWorkerThread()
{
    // A running thread still uses m_body, so the members may not go before it ends.
    Join();
}

bool CWorkerThread::Start(std::function<DWORD()> body)
{
    if (m_thread)
        return false;
    m_body = std::move(body);
    m_thread.Reset(::CreateThread(nullptr, 0, &CWorkerThread::ThreadProc, this, 0, nullptr));
    return m_thread.IsValid();
}

bool CWorkerThread::IsRunning() const noexcept
{
    return m_thread && ::WaitForSingleObject(m_thread.Get(), 0) == WAIT_TIMEOUT;
}

bool CWorkerThread::Join(DWORD milliseconds) const noexcept
{
    return m_thread && ::WaitForSingleObject(m_thread.Get(), milliseconds) == WAIT_OBJECT_0;
}

DWORD WINAPI CWorkerThread::ThreadProc(void* param) noexcept
try {
    return static_cast<CWorkerThread*>(param)->m_body();
} catch (...) {
    ::OutputDebugStringW(L"CWorkerThread: the thread body raised an exception\n");
    return static_cast<DWORD>(ghResultFromCaughtException());
}
