#include "TravisoApp.h"
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shlobj.h>
#include <shlwapi.h>
#include "Lexara.h"
#include "SettingsLight.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "util/FileUtil.h"
#include "util/Str.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' '; }

bool SameSwitch(const std::wstring& token, const wchar_t* name) { return ::lstrcmpiW(token.c_str(), name) == 0; }

// Runs a function when the scope ends, however it ends.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : m_f(std::move(f)) {}
    ~ScopeExit() { m_f(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F m_f;
};

}  // namespace

CTravisoApp::CTravisoApp(std::wstring commandLine) : m_commandLine(std::move(commandLine)) {}

std::wstring CTravisoApp::msGetProgramArguments()
{
    return ::PathGetArgsW(::GetCommandLineW());
}

std::wstring CTravisoApp::msGetHelpFilePath(SettingsLight& settings)
{
    return settings.GetPath(SettingsLight::PathKind::LanguageFolder) + L"Traviso.chm";
}

void CTravisoApp::mvReadCommandLine()
{
    const std::wstring& text = m_commandLine;
    size_t pos = 0;
    const size_t end = text.size();
    for (;;) {
        while (pos < end && IsBlank(text[pos]))
            ++pos;
        if (pos >= end)
            break;
        size_t stop = pos;
        while (stop < end && !IsBlank(text[stop]))
            ++stop;
        const std::wstring token = text.substr(pos, stop - pos);
        // The blank that ended the token is used up with it.
        pos = stop < end ? stop + 1 : end;
        if (SameSwitch(token, L"/verbose") || SameSwitch(token, L"/v")) {
            m_verbose = true;
        } else if (SameSwitch(token, L"/monitor")) {
            // The folder runs from after any "<" to the next "<" or the end, blanks included.
            while (pos < end && text[pos] == L'<')
                ++pos;
            if (pos >= end)
                break;
            size_t close = text.find(L'<', pos);
            if (close == std::wstring::npos)
                close = end;
            m_monitorFolder = text.substr(pos, close - pos);
            m_monitorMode = true;
            pos = close < end ? close + 1 : end;
        }
    }
}

bool CTravisoApp::mbCreateDirectory(HWND owner, const std::wstring& path)
{
    if (::SHCreateDirectoryExW(owner, path.c_str(), nullptr) == ERROR_SUCCESS)
        return true;
    giWizardMessageBox(owner, gsFormat(gsWizardText(IDS_CREATE_DIRECTORY_FAILED).c_str(), path.c_str()), MB_OK);
    return false;
}

bool CTravisoApp::InitInstance()
{
    SettingsLight settings;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), 0xFF};
    ::InitCommonControlsEx(&controls);
    ::CoInitialize(nullptr);
    // Rich edit 2 for the pages that show formatted text.
    ::LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    Gdiplus::GdiplusStartupInput gdiplus;
    Gdiplus::GdiplusStartup(&m_gdiplusToken, &gdiplus, nullptr);

    const std::wstring language = settings.GetLanguage();
    gvInitStrDll(L"VORTAN", L"Vortan Korvid", language.c_str(), nullptr, L"Traviso");
    gvPushDefaultFile(L"Traviso");
    m_appName = gsWizardText(IDS_APP_TITLE);
    m_helpFile = msGetHelpFilePath(settings);
    mvReadCommandLine();

    // What follows the wizard's end runs also when a handler's failure ends it.
    ScopeExit popDefaultFile([] { gvPopDefaultFile(); });
    CUpgradeWizard wizard(gsWizardText(IDS_WIZARD_CAPTION), nullptr, 0);
    m_wizard = &wizard;
    gvSetWizard(&wizard);
    ScopeExit clear([this] {
        gvClearContents();
        gvSetWizard(nullptr);
        m_wizard = nullptr;
    });
    wizard.mvAddPages(m_verbose);
    wizard.mvSetHelpFile(m_helpFile);
    if (m_monitorMode) {
        // Only an existing folder is followed; another goes to the Monitor
        // page, which says so and shows it for the user to mend.
        wizard.m_monitorFolder = m_monitorFolder;
        wizard.SetActivePage(static_cast<int>(gbFolderExists(m_monitorFolder) ? CUpgradeWizard::kMonitorProgressIndex
                                                                               : CUpgradeWizard::kMonitorIndex));
    }
    wizard.DoModal();
    return false;
}

int CTravisoApp::ExitInstance()
{
    if (m_gdiplusToken)
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
    ::CoUninitialize();
    return 1;
}
