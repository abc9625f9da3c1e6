#pragma once
// Runs tests of this program again in child processes under other display
// settings of the Wine prefix: the DPI (the LogPixels setting) and whether the
// visual style is active. The settings are the prefix's, seen by every process
// started while they hold, so the tests that change them run alone (ctest
// RUN_SERIAL). The previous values come back when the object goes.
#include <windows.h>
#include <optional>
#include <string>

class ScopedDisplaySettings {
public:
    ScopedDisplaySettings(DWORD dpi, bool themed);
    ~ScopedDisplaySettings();
    ScopedDisplaySettings(const ScopedDisplaySettings&) = delete;
    ScopedDisplaySettings& operator=(const ScopedDisplaySettings&) = delete;

private:
    std::optional<DWORD> m_oldDpi;
    std::optional<std::wstring> m_oldTheme;
};

// The value of the child's environment variable, empty in the parent.
std::wstring gsChildSetting(const wchar_t* name);
// Runs this program with a gtest filter and one environment variable set;
// returns its exit code (-1 when it did not start) and its output.
int giRunSelf(const std::wstring& filter, const wchar_t* name, const std::wstring& value, std::string& output);
