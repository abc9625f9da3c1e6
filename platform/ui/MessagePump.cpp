/*
 * Waits for a handle while still dispatching the thread's messages, so its windows keep
 * responding. The result is that of the wait: signalled, timed out or failed.
 */
#include "MessagePump.h"

DWORD gdwWaitPumping(HANDLE handle, DWORD milliseconds)
{
    const ULONGLONG start = ::GetTickCount64();
    bool quit = false;
    int quitCode = 0;
    DWORD result = WAIT_FAILED;
    for (;;) {
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            ULONGLONG spent = ::GetTickCount64() - start;
            // The limit covers the whole call: after 300 of 1000 ms spent on messages, the next
            // wait gets 700.
            left = spent >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - spent);
        }
        DWORD r = ::MsgWaitForMultipleObjectsEx(1, &handle, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r != WAIT_OBJECT_0 + 1) {
            result = r;
            break;
        }
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // WM_QUIT doesn't end the wait; it is posted again afterwards for the caller's
                // message loop.
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            HWND active = ::GetActiveWindow();
            if (active && ::IsDialogMessageW(active, &msg))
                continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    if (quit)
        ::PostQuitMessage(quitCode);
    return result;
}
