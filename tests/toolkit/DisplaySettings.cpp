/*
 * Changes the DPI and theme values in the current user's registry for the life of an object, and
 * runs this program again so that a child process starts under them. A caller keeps a
 * ScopedDisplaySettings alive around giRunSelf, which hands the child one environment variable;
 * the child reads it back with gsChildSetting. An absent registry value is carried as an empty
 * optional, so that restoring it means deleting it.
 */
#include "DisplaySettings.h"
#include <vector>
#include "ChildProcess.h"
#include "TestFiles.h"

namespace {

constexpr const wchar_t* kDesktopKey = L"Control Panel\\Desktop";
constexpr const wchar_t* kThemeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager";

std::optional<DWORD> readDword(const wchar_t* key, const wchar_t* name)
{
    DWORD value = 0, size = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<std::wstring> readString(const wchar_t* key, const wchar_t* name)
{
    // The size passed to the registry is in bytes, so this buffer takes 63 characters and the
    // terminator.
    wchar_t value[64] = {};
    DWORD size = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

void writeDword(const wchar_t* key, const wchar_t* name, std::optional<DWORD> value)
{
    if (value)
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &*value, sizeof(DWORD));
    else
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
}

void writeString(const wchar_t* key, const wchar_t* name, const std::optional<std::wstring>& value)
{
    // The stored size counts bytes and includes the terminator: "1" is written as 4 bytes.
    if (value)
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value->c_str(),
                          static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
    else
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
}

}  // namespace

// The old values are read in the initializer list, before the body overwrites them.
ScopedDisplaySettings::ScopedDisplaySettings(DWORD dpi, bool themed)
    : m_oldDpi(readDword(kDesktopKey, L"LogPixels")), m_oldTheme(readString(kThemeKey, L"ThemeActive"))
{
    writeDword(kDesktopKey, L"LogPixels", dpi);
    writeString(kThemeKey, L"ThemeActive", std::wstring(themed ? L"1" : L"0"));
}

ScopedDisplaySettings::~ScopedDisplaySettings()
{
    writeDword(kDesktopKey, L"LogPixels", m_oldDpi);
    writeString(kThemeKey, L"ThemeActive", m_oldTheme);
}

std::wstring gsChildSetting(const wchar_t* name)
{
    wchar_t value[256] = {};
    DWORD n = ::GetEnvironmentVariableW(name, value, 256);
    // The call returns 0 for a missing variable and the needed size when the buffer is too small,
    // so a value over 255 characters also counts as empty.
    return n > 0 && n < 256 ? std::wstring(value) : std::wstring();
}

int giRunSelf(const std::wstring& filter, const wchar_t* name, const std::wstring& value, std::string& output)
{
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The process id keeps the logs of test programs running at the same time apart.
    std::wstring log = std::wstring(temp) + L"toolkit-child-" + std::to_wstring(::GetCurrentProcessId()) + L".log";
    ::SetEnvironmentVariableW(name, value.c_str());
    // The child inherits the variable from this process, so it is set before the start and removed
    // right after, which keeps later children from seeing it.
    UniqueHandle child = goStartWithOutput(exe, L"--gtest_color=no --gtest_filter=" + filter, log);
    ::SetEnvironmentVariableW(name, nullptr);
    int code = -1;
    if (child) {
        // A child that hangs is ended after two minutes, so the test fails instead of blocking the
        // run.
        if (::WaitForSingleObject(child.Get(), 120000) != WAIT_OBJECT_0)
            ::TerminateProcess(child.Get(), 99);
        DWORD exit = 0;
        if (::GetExitCodeProcess(child.Get(), &exit))
            code = static_cast<int>(exit);
    }
    gbReadFileBytes(log, output);
    ::DeleteFileW(log.c_str());
    return code;
}
