/*
 * Carries the Finish page's requests to Windows: files and folders go through one shell helper,
 * the running monitor through a process search, and the CAD check to the upgrade manager.
 */
#include "FinishHost.h"
#include <shellapi.h>
#include "MonitorLaunch.h"
#include "VNUpgradeMgr.h"
#include "WizardResource.h"

namespace {

INT_PTR giShellOpen(HWND owner, const wchar_t* verb, const std::wstring& path, const wchar_t* arguments = nullptr)
{
    // ShellExecuteW's result is a number typed as a handle: above 32 is success, a lower one is an
    // error code.
    return reinterpret_cast<INT_PTR>(::ShellExecuteW(owner, verb, path.c_str(), arguments, nullptr, SW_SHOWNORMAL));
}

}  // namespace

INT_PTR FinishHost::miOpenFile(HWND owner, const std::wstring& path)
{
    return giShellOpen(owner, L"open", path);
}

INT_PTR FinishHost::miOpenFolder(HWND owner, const std::wstring& folder)
{
    return giShellOpen(owner, L"explore", folder);
}

INT_PTR FinishHost::miShowListFile(HWND owner, const std::wstring& path)
{
    return giShellOpen(owner, L"open", path);
}

bool FinishHost::mbBringMonitorForward()
{
    return gbBringRunningMonitorForward(L"Traviso.exe", IDD_WIZARD_MONITOR_PROGRESS);
}

void FinishHost::mvStartProgram(HWND owner, const std::wstring& arguments)
{
    giShellOpen(owner, L"open", msGetProgramPath(), arguments.c_str());
}

std::wstring FinishHost::msGetProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // GetModuleFileNameW returns the buffer size when it cuts a path, so a length of MAX_PATH
    // gives an empty string instead of half a path.
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

bool FinishHost::mbCheckCadClosed(CUpgradeMgr& manager)
{
    auto* cad = dynamic_cast<CVNUpgradeMgr*>(&manager);
    // A manager that is not a CVNUpgradeMgr has no such check, so the answer is true.
    return !cad || cad->mbCheckCadClosed(false);
}
