#pragma once
// Fetches one ProgressSnapshot from a station's progress pipe.
#include <windows.h>
#include <string>
#include "UniqueHandle.h"

class ProgressPipeClient {
public:
    // Longest wait for a pipe that is busy and for the reply, whatever the caller asks.
    static constexpr DWORD kMaxWaitMs = 10000;

    // path: "\\host\pipe\name" with host "." or a computer name (letters,
    // digits, "-" and "_" in dot-separated labels) and a name without "\" or "/".
    // Opens the pipe at identification level, so the server cannot act as the
    // caller. True with the 32 bytes in buffer when a reply arrived within
    // timeoutMs (capped at kMaxWaitMs) whose internal-batches field is not 0.
    // Throws ComError only when no event can be made for the wait.
    bool mbGetSnapshot(const std::wstring& path, void* buffer, DWORD timeoutMs);

    // The pipe of path opened for one request, at identification level, for
    // overlapped I/O, in message read mode; the host is reached as
    // gsGetPipeHost gives it. Null (last error set) when the path is not
    // valid or the pipe is missing or busy; never waits for a busy pipe.
    static UniqueFileHandle mhOpen(const std::wstring& path);
    // Takes a reply of got bytes: true, with the 32 bytes copied to buffer,
    // when it is whole and its internal-batches field is not 0.
    static bool mbTakeReply(const BYTE* reply, DWORD got, void* buffer);

    // True when host is "." or a valid computer name.
    static bool mbIsValidHost(const std::wstring& host);
    // True when path has the form above.
    static bool mbIsValidPipePath(const std::wstring& path);
};
