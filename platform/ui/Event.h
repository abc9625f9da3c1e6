#pragma once
// An owned, unnamed Win32 event; manual reset unless asked otherwise.
#include <windows.h>
#include "ComError.h"
#include "UniqueHandle.h"

class CEvent {
public:
    // Throws ComError when the event cannot be created.
    explicit CEvent(bool manualReset = true, bool initiallySet = false)
        : m_event(::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr))
    {
        gvThrowLastErrorIf(!m_event, L"CreateEventW()");
    }

    HANDLE GetHandle() const noexcept { return m_event.Get(); }
    void SetEvent() const noexcept { ::SetEvent(m_event.Get()); }
    void ResetEvent() const noexcept { ::ResetEvent(m_event.Get()); }
    // True when the event is set now; never waits.
    bool IsSet() const noexcept { return ::WaitForSingleObject(m_event.Get(), 0) == WAIT_OBJECT_0; }
    // False on timeout.
    bool Wait(DWORD milliseconds) const noexcept { return ::WaitForSingleObject(m_event.Get(), milliseconds) == WAIT_OBJECT_0; }

private:
    UniqueHandle m_event;
};
