#include "CadProcess.h"
#include <psapi.h>
#include <tlhelp32.h>
#include <UniqueHandle.h>
#include <PathParts.h>
#include <ProcessTime.h>
#include <Station.h>

namespace {

bool gbEqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The ids of the session's processes. Whether one is a process of this
// computer (Station.h) is asked once it is open: its marks are known by its
// id, which names it only while it exists.
std::vector<DWORD> gvAllProcessIds(bool* readable = nullptr)
{
    std::vector<DWORD> ids;
    UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (readable) *readable = static_cast<bool>(snapshot);
    if (!snapshot) return ids;
    PROCESSENTRY32W entry = {sizeof(entry)};
    for (BOOL ok = ::Process32FirstW(snapshot.Get(), &entry); ok; ok = ::Process32NextW(snapshot.Get(), &entry))
        if (entry.th32ProcessID != 0) ids.push_back(entry.th32ProcessID);
    return ids;
}

// The process of that id, opened with the access asked for besides the
// query, when it is one of this computer's.
UniqueHandle ghOpenProcessOfThisComputer(DWORD pid, DWORD access)
{
    UniqueHandle h(::OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (h && !gbIsProcessOfThisComputer(pid)) h.Reset();
    return h;
}

} // namespace

std::wstring gsProcessImagePath(HANDLE process)
{
    wchar_t path[MAX_PATH * 2];
    DWORD size = ARRAYSIZE(path);
    if (!process || !::QueryFullProcessImageNameW(process, 0, path, &size)) return {};
    return std::wstring(path, size);
}

std::wstring gsProcessImagePath(DWORD pid)
{
    UniqueHandle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return gsProcessImagePath(h.Get());
}

std::wstring gsFolderOf(const std::wstring& path) { return path.substr(0, path.size() - gsFileNamePart(path).size()); }

int giCountProcessImages(const wchar_t* name)
{
    bool readable = false;
    int n = 0;
    for (DWORD pid : gvAllProcessIds(&readable))
        if (UniqueHandle h = ghOpenProcessOfThisComputer(pid, 0);
            h && gbEqualNoCase(gsFileNamePart(gsProcessImagePath(h.Get())), name))
            ++n;
    return readable ? n : -1;
}

namespace {

// Calls found(pid, handle) for each process of the folder's image of this
// session begun within [since, until], the handle opened with access besides
// the query: what is done is done to the process that was matched, not to a
// later one that took its id.
template <typename Found>
void gvForEachProcess(const std::wstring& folder, const wchar_t* name, ULONGLONG since, ULONGLONG until,
                      DWORD access, Found found)
{
    if (folder.empty()) return;
    std::wstring want = folder;
    if (want.back() != L'\\') want += L'\\';
    want += name;
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    for (DWORD pid : gvAllProcessIds()) {
        if (pid == ::GetCurrentProcessId()) continue;
        UniqueHandle h = ghOpenProcessOfThisComputer(pid, access);
        if (!h || !gbEqualNoCase(gsProcessImagePath(h.Get()), want)) continue;
        DWORD theirs = 0;
        if (!::ProcessIdToSessionId(pid, &theirs) || theirs != session) continue;
        if (since || until) {
            const ULONGLONG c = gullProcessCreated(h.Get());
            if (!c) continue;
            if (c < since || (until && c > until)) continue;
        }
        found(pid, h.Get());
    }
}

} // namespace

std::vector<DWORD> gvFindProcesses(const std::wstring& folder, const wchar_t* name, ULONGLONG since, ULONGLONG until)
{
    std::vector<DWORD> found;
    gvForEachProcess(folder, name, since, until, 0, [&](DWORD pid, HANDLE) { found.push_back(pid); });
    return found;
}

int giTerminateProcesses(const std::wstring& folder, const wchar_t* name, ULONGLONG since, ULONGLONG until)
{
    int n = 0;
    gvForEachProcess(folder, name, since, until, PROCESS_TERMINATE | SYNCHRONIZE, [&](DWORD, HANDLE h) {
        if (::TerminateProcess(h, 255)) {
            ::WaitForSingleObject(h, 5000);
            ++n;
        }
    });
    return n;
}

ULONGLONG giNowFileTime()
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

ULONGLONG giProcessWorkingSet(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters = {sizeof(counters)};
    if (!process || !::GetProcessMemoryInfo(process, &counters, sizeof(counters))) return 0;
    return counters.WorkingSetSize;
}
