/*
 * Checks a pipe path, opens it and runs one transaction with an empty request, handing out the
 * 32-byte reply only when mbTakeReply accepts it. mbGetSnapshot does this as a blocking call: it
 * retries mhOpen while the pipe is busy, then waits on an event for the reply, with the time spent
 * opening charged to the same limit. The class keeps no state between calls. The poller uses
 * mhOpen and mbTakeReply for its own requests, so both ways accept the same paths and replies.
 */
#include "ProgressPipeClient.h"
#include <cstring>
#include <cwctype>
#include "Station.h"
#include "ui/Event.h"

namespace {
constexpr DWORD kReplySize = 32;
constexpr DWORD kBusyWaitMs = 500;

bool IsHostChar(wchar_t c)
{
    // Plain ASCII ranges, so the answer does not depend on the locale.
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
}
}  // namespace

bool ProgressPipeClient::mbIsValidHost(const std::wstring& host)
{
    if (host == L".")
        return true;
    // 253 here and 63 below are the DNS limits for a whole name and for one label.
    if (host.empty() || host.size() > 253)
        return false;
    size_t label = 0;
    // Runs one past the end so that the last label is checked like those before a dot. For "ab.c"
    // the checks fall at i = 2 (label 2) and i = 4 (label 1); "a..b" fails at the second dot with
    // label 0.
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == L'.') {
            // The test for an empty label comes first: it keeps i - 1 from going below zero at i =
            // 0.
            if (label == 0 || label > 63 || host[i - 1] == L'-' || host[i - label] == L'-')
                return false;
            label = 0;
        } else if (IsHostChar(host[i])) {
            ++label;
        } else {
            return false;
        }
    }
    return true;
}

bool ProgressPipeClient::mbIsValidPipePath(const std::wstring& path)
{
    if (path.size() < 3 || path[0] != L'\\' || path[1] != L'\\')
        return false;
    // For "\\.\pipe\x" hostEnd is 3, "pipe\" starts at 4 and the name at 9.
    size_t hostEnd = path.find(L'\\', 2);
    if (hostEnd == std::wstring::npos || !mbIsValidHost(path.substr(2, hostEnd - 2)))
        return false;
    const std::wstring pipe = L"pipe\\";
    if (path.size() < hostEnd + 1 + pipe.size() || _wcsnicmp(path.c_str() + hostEnd + 1, pipe.c_str(), pipe.size()) != 0)
        return false;
    std::wstring name = path.substr(hostEnd + 1 + pipe.size());
    return !name.empty() && name.find_first_of(L"\\/") == std::wstring::npos && name != L"." && name != L"..";
}

namespace {

// The path with its host as this session reaches it.
std::wstring ReachablePath(const std::wstring& path)
{
    // Needs a path that passed mbIsValidPipePath: the separator after the host is taken for
    // granted.
    const size_t hostEnd = path.find(L'\\', 2);
    return L"\\\\" + gsGetPipeHost(path.substr(2, hostEnd - 2)) + path.substr(hostEnd);
}

}  // namespace

UniqueFileHandle ProgressPipeClient::mhOpen(const std::wstring& path)
{
    if (!mbIsValidPipePath(path)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return UniqueFileHandle();
    }
    // Without SECURITY_SQOS_PRESENT the identification flag would be ignored and the server would
    // get impersonation level.
    UniqueFileHandle pipe(::CreateFileW(ReachablePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    // A client handle starts in byte read mode, but TransactNamedPipe needs message mode.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (pipe && !::SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr)) {
        // Kept because closing the handle may change the last error.
        const DWORD error = ::GetLastError();
        pipe.Reset();
        ::SetLastError(error);
    }
    return pipe;
}

bool ProgressPipeClient::mbTakeReply(const BYTE* reply, DWORD got, void* buffer)
{
    if (got < kReplySize)
        return false;
    DWORD batches = 0;
    // Copied bytewise, as reply need not be aligned for a DWORD.
    std::memcpy(&batches, reply + 4, sizeof(batches));
    if (batches == 0)
        return false;
    std::memcpy(buffer, reply, kReplySize);
    return true;
}

bool ProgressPipeClient::mbGetSnapshot(const std::wstring& path, void* buffer, DWORD timeoutMs)
{
    if (!buffer || !mbIsValidPipePath(path)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const DWORD limit = timeoutMs < kMaxWaitMs ? timeoutMs : kMaxWaitMs;
    const ULONGLONG start = ::GetTickCount64();

    UniqueFileHandle pipe;
    for (;;) {
        pipe = mhOpen(path);
        if (pipe)
            break;
        // The open error is read before any other call can replace it. A free instance may go to
        // another client before the next open, hence the loop.
        if (::GetLastError() != ERROR_PIPE_BUSY || ::GetTickCount64() - start >= limit ||
            !::WaitNamedPipeW(ReachablePath(path).c_str(), kBusyWaitMs))
            return false;
    }

    CEvent done;
    OVERLAPPED ov = {};
    ov.hEvent = done.GetHandle();
    BYTE reply[kReplySize] = {};
    DWORD got = 0;
    BOOL ok = ::TransactNamedPipe(pipe.Get(), nullptr, 0, reply, kReplySize, &got, &ov);
    DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
    if (!ok && err == ERROR_IO_PENDING) {
        ULONGLONG spent = ::GetTickCount64() - start;
        // With a limit of 1000 and 300 spent, 700 is left; the comparison keeps the unsigned
        // difference from wrapping.
        DWORD left = spent >= limit ? 0 : static_cast<DWORD>(limit - spent);
        if (!done.Wait(left)) {
            // The reply buffer and the OVERLAPPED block stay in use until the
            // cancellation has finished.
            ::CancelIoEx(pipe.Get(), &ov);
            ::GetOverlappedResult(pipe.Get(), &ov, &got, TRUE);
            return false;
        }
        ok = ::GetOverlappedResult(pipe.Get(), &ov, &got, FALSE);
        err = ok ? ERROR_SUCCESS : ::GetLastError();
    }
    // A longer message still fills the 32 bytes, so it goes on to mbTakeReply.
    if (!ok && err != ERROR_MORE_DATA)
        return false;
    return mbTakeReply(reply, got, buffer);
}
