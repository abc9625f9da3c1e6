#pragma once
// The application object: starts the platform libraries, resolves the language
// and the help file, reads the command line, runs the wizard modally and ends
// the program when it closes. One per process, on the UI thread.
#include <windows.h>
#include <string>

class CUpgradeWizard;
class SettingsLight;

class CTravisoApp {
public:
    // commandLine: the text after the program path.
    explicit CTravisoApp(std::wstring commandLine);
    virtual ~CTravisoApp() = default;
    CTravisoApp(const CTravisoApp&) = delete;
    CTravisoApp& operator=(const CTravisoApp&) = delete;

    // The start-up sequence, the wizard and its end; always false (the program ends).
    bool InitInstance();
    // Shuts GDI+ down and COM; the process exit code (1).
    int ExitInstance();
    // The command line into the verbose flag, monitor mode and monitor folder.
    void mvReadCommandLine();
    // Creates the folder and its missing parents; text 7 in a box and false on
    // any failure (an existing folder included).
    static bool mbCreateDirectory(HWND owner, const std::wstring& path);

    bool mbIsVerbose() const noexcept { return m_verbose; }
    bool mbIsMonitorMode() const noexcept { return m_monitorMode; }
    const std::wstring& msGetMonitorFolder() const noexcept { return m_monitorFolder; }
    // The wizard while InitInstance runs it; null otherwise.
    CUpgradeWizard* mpoGetWizard() const noexcept { return m_wizard; }
    // The application's name (text 225), the title of its message boxes.
    const std::wstring& msGetAppName() const noexcept { return m_appName; }
    const std::wstring& msGetHelpFile() const noexcept { return m_helpFile; }

    // The language folder followed by "Traviso.chm".
    static std::wstring msGetHelpFilePath(SettingsLight& settings);
    // The program's command line after its path.
    static std::wstring msGetProgramArguments();

private:
    std::wstring m_commandLine;
    bool m_verbose = false;
    CUpgradeWizard* m_wizard = nullptr;
    ULONG_PTR m_gdiplusToken = 0;
    bool m_monitorMode = false;
    std::wstring m_monitorFolder;
    std::wstring m_appName;
    std::wstring m_helpFile;
};
