#pragma once
// Waiting on the UI thread without freezing it.
#include <windows.h>

// Waits for handle while dispatching the thread's messages (dialog messages of
// the active dialog included), so windows stay painted and threads that send
// to this thread's windows are not blocked. A WM_QUIT seen meanwhile is posted
// again for the outer loop. Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD gdwWaitPumping(HANDLE handle, DWORD milliseconds = INFINITE);
