// One station of the lock race: for each round, announces that it is ready,
// waits for the start signal, tries to lock the file and reports the outcome.
// Usage: wif_lock_racer <work instruction path> <rounds> <station number> <event prefix>
#include <windows.h>
#include <cstdio>
#include <string>
#include "wif/WifMessage.h"
#include "wif/WorkInstructionFile.h"

namespace {
// A named event of the round; a racer that cannot make one ends with 4 and
// prints why (the test reports the exit codes of racers that ended).
HANDLE Event(const std::wstring& name)
{
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (!event) {
        const DWORD error = ::GetLastError();
        fwprintf(stderr, L"wif_lock_racer: event %ls not made: error %lu\n", name.c_str(), error);
        ::ExitProcess(4);
    }
    return event;
}
}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
        return 2;
    const std::wstring path = argv[1];
    const int rounds = _wtoi(argv[2]);
    const std::wstring station = argv[3];
    const std::wstring prefix = argv[4];
    bool refused = false;
    gvSetWifMessageHook([&](const std::wstring& text, UINT) {
        refused = text.find(L"locked by other user") != std::wstring::npos;
        return IDOK;
    });
    for (int round = 0; round < rounds; ++round) {
        const std::wstring r = std::to_wstring(round);
        HANDLE ready = Event(prefix + L"ready" + station + L"_" + r);
        HANDLE go = Event(prefix + L"go" + r);
        ::SetEvent(ready);
        if (::WaitForSingleObject(go, 30000) != WAIT_OBJECT_0)
            return 3;
        refused = false;
        const bool won = WorkInstructionFile::mbLock(path);
        const wchar_t* outcome = won ? L"won" : refused ? L"refused" : L"error";
        // The round's end is opened before the outcome is told: the test may
        // signal it and close its own handle at once, and a named event that
        // nobody holds is gone.
        HANDLE next = Event(prefix + L"next" + r);
        HANDLE result = Event(prefix + outcome + station + L"_" + r);
        ::SetEvent(result);
        // The test reads the outcome, then starts the next round.
        if (::WaitForSingleObject(next, 30000) != WAIT_OBJECT_0)
            return 3;
        ::CloseHandle(result);
        ::CloseHandle(next);
        ::CloseHandle(ready);
        ::CloseHandle(go);
    }
    return 0;
}
