#pragma once
// The settings rules' host for a page window: message boxes over the page,
// the file system, and the focus on the page's controls.
#include "SettingsPageRules.h"

class CPageSettingsHost : public SettingsPageHost {
public:
    explicit CPageSettingsHost(HWND page) noexcept : m_page(page) {}

    void mvWarn(const std::wstring& text) override;
    bool mbAskYesNo(const std::wstring& text) override;
    bool mbFileExists(const std::wstring& path) override;
    bool mbFolderExists(const std::wstring& path) override;
    bool mbCreateFolder(const std::wstring& path) override;
    // An edit field also gets its text selected.
    void mvFocus(int controlId) override;

private:
    HWND m_page;
};
