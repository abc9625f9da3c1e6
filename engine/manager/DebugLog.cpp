/*
 * Writes debug lines to a log file that is opened and closed again for each write. mvOpen must run
 * first with the registry switch on, since it alone sets the path that mvWrite needs. In buffered
 * mode mvWrite only collects the lines in memory and touches neither file nor registry.
 */
#include "manager/DebugLog.h"
#include <ctime>
#include <cwchar>
#include <string>
#include "UniqueHandle.h"
#include "util/KazRegistry.h"

namespace {

// "UseLogDebug" of the vault client's machine-wide key; missing counts as 0.
bool gbDebugLogSwitchedOn()
{
    KazRegistry key;
    if (!key.mbOpenLocalMachine(L"Software\\Vortan\\Applications\\Korvid", KEY_READ))
        return false;
    DWORD value = 0;
    return key.mbGetDWORD(L"UseLogDebug", value) && value != 0;
}

// 8-bit text in the narrow code page, every "\n" written as CR LF.
std::string gsDebugBytes(const std::wstring& text)
{
    std::wstring crlf;
    crlf.reserve(text.size() + 8);
    for (wchar_t c : text) {
        if (c == L'\n')
            crlf += L'\r';
        crlf += c;
    }
    if (crlf.empty())
        return {};
    // The length is passed explicitly, so n counts no terminator and the string gets exactly the
    // converted bytes.
    int n = ::WideCharToMultiByte(CP_ACP, 0, crlf.data(), static_cast<int>(crlf.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, crlf.data(), static_cast<int>(crlf.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// Opens for appending, writes, closes; false when the file cannot be opened.
bool gbAppend(const std::wstring& path, const std::wstring& text)
{
    // Append access puts each write at the end of the file, and OPEN_ALWAYS creates the file if it
    // has gone.
    UniqueFileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    std::string bytes = gsDebugBytes(text);
    DWORD written = 0;
    if (!bytes.empty())
        ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return true;
}

}  // namespace

void DebugLog::mvOpen(const std::wstring& folder, const std::wstring& name, bool batchOpeningPending, bool buffered)
{
    if (!gbDebugLogSwitchedOn())
        return;
    std::wstring path = folder + L"\\" + name + L".log";
    // Opened only to create or empty the file; the handle closes when the method returns.
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    m_path = path;
    m_batchOpeningPending = batchOpeningPending;
    m_buffered = buffered;
}

void DebugLog::mvWrite(const std::wstring& text, bool stamp)
{
    std::wstring line = text;
    if (stamp)
        line += L"\tTimeStamp:\t" + msGetTimeText() + L"\n";
    if (m_buffered) {
        m_buffer += line;
        return;
    }
    // An empty path means the switch was off at mvOpen, so turning it on later does not start the
    // log.
    if (m_path.empty() || !gbDebugLogSwitchedOn())
        return;
    // The marker goes out once, before the first line actually sent to the file; buffered lines
    // leave it pending.
    if (m_batchOpeningPending) {
        gbAppend(m_path, L"\nNEW BATCH\n");
        m_batchOpeningPending = false;
    }
    gbAppend(m_path, line);
}

std::wstring DebugLog::msGetTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    // The formatted time takes 19 characters, well within the buffer.
    wchar_t text[64] = {};
    // "%X" of the C locale: 24-hour hours:minutes:seconds.
    std::wcsftime(text, 64, L"%Y-%m-%d %H:%M:%S", &local);
    return text;
}
