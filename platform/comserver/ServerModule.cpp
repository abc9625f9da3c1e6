#include "ServerModule.h"
#include "Station.h"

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
    // A server that plays a station of a shared machine serves that station
    // alone: the next client starts a server of its own.
    const DWORD use = gsGetStationName().empty() ? REGCLS_MULTIPLEUSE : REGCLS_SINGLEUSE;
    DWORD cookie = 0;
    HRESULT hr = ::CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, use, &cookie);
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

namespace {
// Thread message to the apartment: shut down unless a lock came in meanwhile.
constexpr UINT kCheckShutdown = WM_APP + 0x51;
}  // namespace

void CComServerModule::MonitorShutdown() noexcept
{
    // A server started for a client that never came (two clients that start
    // a server at the same moment start two; one of them gets nothing) must
    // not live on: the first idle wait is the startup grace.
    DWORD timeout = m_timing.dwStartupGraceMs > m_timing.dwIdleTimeoutMs ? m_timing.dwStartupGraceMs
                                                                           : m_timing.dwIdleTimeoutMs;
    while (!m_shuttingDown) {
        // Wait until no lock was taken or dropped for a whole timeout.
        do {
            m_activity = false;
            ::WaitForSingleObject(m_idleEvent.Get(), timeout);
            timeout = m_timing.dwIdleTimeoutMs;
        } while (m_activity);
        if (m_locks == 0) {
            // Objects are made on the apartment's thread only, so the final
            // test and the revoke happen there, with no creation in between.
            ::ResetEvent(m_checkAnswered.Get());
            if (!::PostThreadMessageW(m_mainThreadId, kCheckShutdown, 0, 0))
                return;
            ::WaitForSingleObject(m_checkAnswered.Get(), INFINITE);
            if (m_shuttingDown)
                return;
            continue;
        }
        // Objects are alive: sleep until the last one goes.
        ::WaitForSingleObject(m_idleEvent.Get(), INFINITE);
    }
}

void CComServerModule::OnShutdownCheck() noexcept
{
    if (m_locks == 0 && !m_activity) {
        RevokeClassObjects();
        m_shuttingDown = true;
        ::PostQuitMessage(0);
    }
    ::SetEvent(m_checkAnswered.Get());
}

int CComServerModule::Run() noexcept
{
    m_mainThreadId = ::GetCurrentThreadId();
    m_idleEvent.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_checkAnswered.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_idleEvent || !m_checkAnswered)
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
        if (msg.hwnd == nullptr && msg.message == kCheckShutdown) {
            OnShutdownCheck();
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (got == 0)
        code = static_cast<int>(msg.wParam);
    RevokeClassObjects();
    m_shuttingDown = true;
    ::SetEvent(m_checkAnswered.Get());
    ::SetEvent(m_idleEvent.Get());
    ::WaitForSingleObject(monitor.Get(), m_timing.dwPauseMs + m_timing.dwIdleTimeoutMs);
    Drain();
    return code;
}

void CComServerModule::Drain() noexcept
{
    // Revoked, so new activations start another server; a client that got
    // the class object just before is still served, and its objects live on
    // until released. The process ends after a whole pause without any.
    for (;;) {
        m_activity = false;
        DWORD wait = ::MsgWaitForMultipleObjects(0, nullptr, FALSE, m_timing.dwPauseMs, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT || (msg.hwnd == nullptr && msg.message == kCheckShutdown))
                continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (wait == WAIT_TIMEOUT && m_locks == 0 && !m_activity)
            return;
    }
}
