/*
 * Runs a worker thread that alternates between polling for dialogs and sleeping without a timeout.
 * Start and stop only change a flag and signal an event, and the worker then rereads the flags.
 * The title is shared under a mutex, the flags and interval as atomics.
 */
#include "DialogDismisser.h"
#include <vector>

CDialogDismisser::CDialogDismisser(DWORD intervalMs, ProcessFilter filter)
    : m_intervalMs(intervalMs), m_filter(std::move(filter)), m_wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    // Started last, since the thread uses the filter and the event at once.
    m_thread = std::thread([this] { mvRun(); });
}

CDialogDismisser::~CDialogDismisser()
{
    // The flag is set before the signal; otherwise the woken thread could see it unset and wait
    // forever, blocking the join.
    m_stop = true;
    ::SetEvent(m_wake.Get());
    if (m_thread.joinable()) m_thread.join();
}

void CDialogDismisser::mvStart(const std::wstring& commonDialogTitle)
{
    {
        // The title is stored before the running flag is set, so a walk that sees the flag finds
        // the new title.
        std::lock_guard<std::mutex> lock(m_titleLock);
        m_commonDialogTitle = commonDialogTitle;
    }
    m_running = true;
    ::SetEvent(m_wake.Get());
}

void CDialogDismisser::mvStop()
{
    m_running = false;
    ::SetEvent(m_wake.Get());
}

int CDialogDismisser::miWalkOnce()
{
    std::vector<HWND> windows;
    // EnumWindows walks the top-level windows from the top of the z-order.
    ::EnumWindows([](HWND w, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&windows));
    std::wstring common;
    {
        std::lock_guard<std::mutex> lock(m_titleLock);
        common = m_commonDialogTitle;
    }
    int answered = 0;
    for (HWND w : windows) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        // Windows of this process are skipped, and without a filter none is answered.
        if (pid == ::GetCurrentProcessId() || !m_filter || !m_filter(pid)) continue;
        wchar_t buffer[260] = {};
        if (::GetWindowTextW(w, buffer, 260) <= 0) continue;
        std::wstring title = buffer;
        if (title == L"Vortan" || title == L"VORTAN" || title == L"Vortapp") {
            ::PostMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
            ::PostMessageW(w, WM_KEYUP, VK_RETURN, 0);
            // Counts posted answers, not closed dialogs: posting doesn't wait, and a dialog still
            // open is answered again at the next walk.
            ++answered;
        } else if ((!common.empty() && title == common) || title == L"Dangling Detail Items") {
            ::PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            ++answered;
        }
    }
    return answered;
}

void CDialogDismisser::mvRun()
{
    while (!m_stop) {
        if (m_running) {
            miWalkOnce();
            ::WaitForSingleObject(m_wake.Get(), m_intervalMs);
        } else {
            ::WaitForSingleObject(m_wake.Get(), INFINITE);
        }
    }
}
