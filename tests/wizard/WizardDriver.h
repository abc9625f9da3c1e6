#pragma once
// Runs Traviso's application object on the test's thread, as the program does,
// while a "user" thread finds the wizard, reads what it shows, takes
// screenshots and posts clicks; or drives the wizard of a running program. Whatever the user function leaves open is
// closed afterwards, so a failed check never leaves the modal wizard running; a
// wizard that does not end or answer is reported within a bounded wait.
#include <windows.h>
#include <atomic>
#include <functional>
#include <string>

class WizardDriver {
public:
    // Starts the application with the command line and calls user with the
    // driver once the wizard shows; returns when the application has ended.
    static void Run(const std::wstring& commandLine, const std::function<void(WizardDriver&)>& user);

    // Calls user with a driver of the wizard that the program process shows
    // (a station's Traviso.exe); false when no wizard showed within the wait.
    static bool Attach(DWORD processId, const std::function<void(WizardDriver&)>& user, DWORD timeoutMs = 30000);

    HWND Sheet() const noexcept { return m_sheet; }
    // The dialog id of the page shown, 0 when none.
    int PageId() const;
    HWND Page() const;
    // Waits until the page with that dialog id is shown.
    bool WaitPage(int dialogId) const;
    HWND Control(int id) const { return ::GetDlgItem(Page(), id); }
    HWND SheetButton(int id) const { return ::GetDlgItem(m_sheet, id); }
    // The window of the wizard's thread that has the keyboard focus.
    HWND Focus() const;
    // Posts a click to a control of the page or, failing that, of the sheet.
    void Click(int id) const;
    // Clicks (Click) and waits until the page with that dialog id shows (WaitPage).
    bool ClickToPage(int id, int dialogId) const;
    // Clicks, then answers the message box that follows (AnswerBox).
    std::wstring ClickToBox(int id, const std::wstring& shot = L"", int button = IDOK) const;
    // Answers the message box that shows next with the button, after its
    // screenshot (under that name; none when empty); its text, or kNoBox when
    // no box showed within the wait.
    std::wstring AnswerBox(const std::wstring& shot = L"", int button = IDOK) const;
    static constexpr const wchar_t* kNoBox = L"<no message box>";
    // Posts a click to a radio button and waits until it is checked.
    bool ChooseRadio(int id) const;
    // A dialog of the UI thread other than the wizard with that title, once it
    // shows and has painted its controls; null after the wait.
    HWND WaitDialog(const std::wstring& title, DWORD timeoutMs = 20000) const;
    // A message box (a dialog of the UI thread with the message text control),
    // once its text shows; null after the wait.
    HWND WaitMessageBox(DWORD timeoutMs = 20000) const;
    // The text of a message box.
    static std::wstring MessageText(HWND box);
    // Clicks a message box's button and waits until the box is gone.
    static bool Answer(HWND box, int button);
    // Waits until the wizard has closed.
    bool WaitClosed(DWORD timeoutMs = 20000) const;

private:
    WizardDriver(DWORD uiThread, HWND sheet) : m_uiThread(uiThread), m_sheet(sheet) {}
    // Closes what the UI thread shows until the application has ended; after
    // a long wait it reports that and ends the thread's modal loops.
    static void CloseUntilEnded(DWORD uiThread, const std::atomic<bool>& ended);

    DWORD m_uiThread;
    HWND m_sheet;
};
