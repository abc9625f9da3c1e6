#pragma once
// What the Finish page needs from outside the wizard and the engine: the
// shell, other processes and the CAD check. The real host goes to Windows;
// tests pass a host of their own (CWizardFinish::mvSetHost).
#include <windows.h>
#include <string>

class CUpgradeMgr;

class FinishHost {
public:
    virtual ~FinishHost() = default;

    // Opens an existing file in its associated program; the shell's result
    // (above 32 on success).
    virtual INT_PTR miOpenFile(HWND owner, const std::wstring& path);
    // Opens an existing folder in a folder window; the shell's result.
    virtual INT_PTR miOpenFolder(HWND owner, const std::wstring& folder);
    // Shows the temporary list of files to convert; the shell's result.
    virtual INT_PTR miShowListFile(HWND owner, const std::wstring& path);
    // True when a monitor of upgrades runs in another process of this
    // program; its windows have then been brought to the front.
    virtual bool mbBringMonitorForward();
    // Starts the program at msGetProgramPath with the arguments ("open", the
    // default show state); a failure is not reported.
    virtual void mvStartProgram(HWND owner, const std::wstring& arguments);
    // This program's own executable.
    virtual std::wstring msGetProgramPath();
    // True when no CAD process runs; otherwise the user was told, false.
    virtual bool mbCheckCadClosed(CUpgradeMgr& manager);
};
