/*
 * Reads and writes two small UTF-8 text files: a control file of key=value lines and a
 * tab-separated journal of calls. Both readers share one line splitter, skip lines they cannot use
 * and return an empty result for an unreadable file. Journal writers in several processes take
 * turns through a named mutex and open the file anew for each line. The control path is looked up
 * on each request, environment before registry, so a changed setting counts from the next lookup
 * on.
 */
#include "CadControl.h"
#include <fstream>
#include <sstream>
#include <ProcessTime.h>
#include <StrConv.h>
#include <UniqueHandle.h>

namespace {

std::wstring gsTrimSpace(const std::wstring& s)
{
    size_t b = s.find_first_not_of(L" \t\r\n");
    if (b == std::wstring::npos) return {};
    size_t e = s.find_last_not_of(L" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::wstring> gvReadLines(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::vector<std::wstring> lines;
    if (!in) return lines;
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the CR of a CRLF ending in the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(gsWiden(line, CP_UTF8));
    }
    return lines;
}

} // namespace

std::vector<CadJournalEntry> gvReadCadJournal(const std::wstring& path)
{
    std::vector<CadJournalEntry> entries;
    for (const auto& line : gvReadLines(path)) {
        if (line.empty()) continue;
        std::vector<std::wstring> fields;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find(L'\t', start);
            fields.push_back(line.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
            if (tab == std::wstring::npos) break;
            start = tab + 1;
        }
        // An entry needs a writer and a call name; a line with just these two gets an empty
        // argument list.
        if (fields.size() < 2) continue;
        CadJournalEntry e;
        // _wtoi stops at the '@': "812@133" gives process id 812, and the creation time 133 is
        // parsed from behind the sign.
        e.miPid = static_cast<DWORD>(_wtoi(fields[0].c_str()));
        if (const size_t at = fields[0].find(L'@'); at != std::wstring::npos)
            e.mullCreated = _wcstoui64(fields[0].c_str() + at + 1, nullptr, 10);
        e.msCall = fields[1];
        e.mvArgs.assign(fields.begin() + 2, fields.end());
        entries.push_back(std::move(e));
    }
    return entries;
}

void gvAppendCadJournal(const std::wstring& path, const std::wstring& call, const std::vector<std::wstring>& args)
{
    if (path.empty()) return;
    // Built once, as neither the id nor the creation time changes while the process runs.
    static const std::wstring writer =
        std::to_wstring(::GetCurrentProcessId()) + L"@" + std::to_wstring(gullProcessCreated(::GetCurrentProcess()));
    std::wstring line = writer + L"\t" + call;
    for (auto a : args) {
        // A tab or line break inside an argument would read back as an extra field or line, so
        // each becomes a space in this copy.
        for (auto& c : a)
            if (c == L'\t' || c == L'\r' || c == L'\n') c = L' ';
        line += L"\t" + a;
    }
    line += L"\r\n";
    std::string bytes = gsNarrow(line, CP_UTF8);
    // An appending handle is not atomic across processes under Wine (two
    // writers may take the same end): one named mutex orders the writers. Its
    // wait is long, since a writer that goes on without it may write over
    // another's line (a writer can be held up for long: a debugger walking
    // the session's threads stops them).
    static HANDLE writers = ::CreateMutexW(nullptr, FALSE, L"Local\\TrvCadJournalWriters");
    const DWORD wait = writers ? ::WaitForSingleObject(writers, 60000) : WAIT_FAILED;
    // WAIT_ABANDONED grants ownership too: the previous owner ended without releasing the mutex,
    // and it must be released here all the same.
    const bool held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    // Tries the open up to 50 times, 10 ms apart, to get past a passing failure.
    for (int attempt = 0; attempt < 50; ++attempt) {
        UniqueFileHandle h(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h) {
            DWORD written = 0;
            ::WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            break;
        }
        ::Sleep(10);
    }
    if (held)
        ::ReleaseMutex(writers);
}

std::wstring gsCadControlPath()
{
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = ::GetEnvironmentVariableW(L"VORTAPP_CONTROL", buffer, ARRAYSIZE(buffer));
    // A result of the buffer's size or more means the value did not fit; the registry is asked
    // then.
    if (n > 0 && n < ARRAYSIZE(buffer)) return buffer;
    // RegGetValueW takes the size in bytes, not in characters.
    DWORD size = sizeof(buffer);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\VORTAN\\StandIn", L"ControlFile", RRF_RT_REG_SZ, nullptr,
                       buffer, &size) == ERROR_SUCCESS)
        return buffer;
    return {};
}

void gvSetCadControlPath(const std::wstring& path)
{
    ::SetEnvironmentVariableW(L"VORTAPP_CONTROL", path.empty() ? nullptr : path.c_str());
}

bool gbWriteCadControl(const std::wstring& path, const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const auto& l : lines) text += l + L"\r\n";
    std::string bytes = gsNarrow(text, CP_UTF8);
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::pair<std::wstring, std::wstring>> gvReadCadControl(const std::wstring& path)
{
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    if (path.empty()) return pairs;
    for (const auto& raw : gvReadLines(path)) {
        std::wstring line = gsTrimSpace(raw);
        if (line.empty() || line[0] == L'#') continue;
        size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        // The first '=' splits, so "journal=C:\a=b" keeps "C:\a=b" as its value.
        pairs.emplace_back(gsTrimSpace(line.substr(0, eq)), gsTrimSpace(line.substr(eq + 1)));
    }
    return pairs;
}
