#include "ServerModule.h"

CComServerModule& CComServerModule::Instance() noexcept
{
    static CComServerModule module;
    return module;
}

LONG CComServerModule::Lock() noexcept
{
    m_activity = true;
    return ++m_locks;
}

LONG CComServerModule::Unlock() noexcept
{
    LONG n = --m_locks;
    m_activity = true;
    if (n == 0 && m_idleEvent)
        ::SetEvent(m_idleEvent.Get());
    return n;
}

HRESULT CComServerModule::RegisterClassObject(REFCLSID clsid, IUnknown* factory) noexcept
{
    DWORD cookie = 0;
    HRESULT hr = ::CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER,
                                         REGCLS_MULTIPLEUSE, &cookie);
    if (SUCCEEDED(hr))
        m_cookies.push_back(cookie);
    return hr;
}

void CComServerModule::RevokeClassObjects() noexcept
{
    for (DWORD cookie : m_cookies)
        ::CoRevokeClassObject(cookie);
    m_cookies.clear();
}

DWORD WINAPI CComServerModule::MonitorProc(void* self) noexcept
{
    static_cast<CComServerModule*>(self)->MonitorShutdown();
    return 0;
}

void CComServerModule::MonitorShutdown() noexcept
{
    // A server started for a client that never came (two clients that start
    // a server at the same moment start two; one of them gets nothing) must
    // not live on: the first idle wait is the startup grace.
    DWORD timeout = m_timing.dwStartupGraceMs > m_timing.dwIdleTimeoutMs ? m_timing.dwStartupGraceMs
                                                                           : m_timing.dwIdleTimeoutMs;
    for (;;) {
        // Wait until no lock was taken or dropped for a whole timeout.
        do {
            m_activity = false;
            ::WaitForSingleObject(m_idleEvent.Get(), timeout);
            timeout = m_timing.dwIdleTimeoutMs;
        } while (m_activity);
        if (m_locks == 0)
            break;
        // Objects are alive: sleep until the last one goes.
        ::WaitForSingleObject(m_idleEvent.Get(), INFINITE);
    }
    ::PostThreadMessageW(m_mainThreadId, WM_QUIT, 0, 0);
}

int CComServerModule::Run() noexcept
{
    m_mainThreadId = ::GetCurrentThreadId();
    m_idleEvent.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_idleEvent)
        return static_cast<int>(HRESULT_FROM_WIN32(::GetLastError()));
    MSG msg;
    ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue exists now
    UniqueHandle monitor(::CreateThread(nullptr, 0, &MonitorProc, this, 0, nullptr));
    if (!monitor)
        return static_cast<int>(HRESULT_FROM_WIN32(::GetLastError()));
    int code = 0;
    BOOL got;
    while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1) {
            code = static_cast<int>(HRESULT_FROM_WIN32(::GetLastError()));
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (got == 0)
        code = static_cast<int>(msg.wParam);
    ::WaitForSingleObject(monitor.Get(), INFINITE);
    // Calls already on their way get a moment to finish before the objects go.
    ::Sleep(m_timing.dwPauseMs);
    RevokeClassObjects();
    return code;
}
