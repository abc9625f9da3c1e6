// VORTAPP.exe: the CAD application stand-in, a COM local server.
//   VORTAPP.exe /RegServer | /UnregServer
//   VORTAPP.exe /Release <year> [-Embedding]   serves one activation of that release
//   VORTAPP.exe /Idle                          runs without serving (a bystander
//                                              of the same name, for tests)
// Each activation gets its own process (single-use class object), as every
// start of the CAD application does.
#include <windows.h>
#include <shellapi.h>
#include <atomic>
#include <string>
#include <ComBoundary.h>
#include <ProcessTime.h>
#include <Station.h>
#include <UniqueHandle.h>
#include "AppObject.h"
#include "InterfacePins.h"
#include "Registration.h"
#include "StandIn.h"

namespace {

constexpr UINT kExitMessage = WM_APP + 1;
std::atomic<long> g_locks{0};
std::atomic<bool> g_created{false};
DWORD g_classCookie = 0;
REFCLSID gClsid() { return *gpoFindCadClass(giStandInYear)->mpClsid; }

class CAppFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    // The factory lives as long as the process.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        g_created = true;
        // "Create" is the method name the fail/hang/crash/dialog keys use for the creation.
        HRESULT fail = ghEnterCall(L"Create", {std::to_wstring(giStandInYear)});
        DWORD hang = static_cast<DWORD>(giParseNumber(gsControlValue(L"create.hang"), 0));
        if (hang) ::Sleep(hang);
        if (SUCCEEDED(fail)) fail = static_cast<HRESULT>(giParseNumber(gsControlValue(L"create.fail"), 0));
        if (FAILED(fail)) {
            wchar_t code[16];
            swprintf(code, 16, L"0x%08X", static_cast<unsigned>(fail));
            gvJournal(L"create-failed", {code});
            // The process ends once this answer is out (the class is withdrawn
            // then). The answer leaves from an RPC thread after this call has
            // returned to it: ending at once could cut it off, and the client
            // would see the call fail (0x800706BE) instead of this result.
            ::PostThreadMessageW(giMainThreadId, kExitMessage, 1000, 1);
            return fail;
        }
        IVortApp* app = gpoNewAppObject(gClsid());
        HRESULT hr = app->QueryInterface(riid, ppv);
        app->Release();
        return hr;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP LockServer(BOOL lock) override
    try {
        if (lock) ++g_locks;
        else --g_locks;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
};

// Starts VORTQUIT.exe from this program's folder with this process's id.
void gvStartExitProcess()
{
    wchar_t exe[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"VORTQUIT.exe";
    std::wstring command = L"\"" + path + L"\" " + std::to_wstring(::GetCurrentProcessId());
    // A start that fails is journalled with its error and tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        STARTUPINFOW si = {sizeof(si)};
        PROCESS_INFORMATION pi = {};
        // Marked as this computer's before it runs: another computer's clean-up
        // of its own exit processes leaves it alone from its start.
        if (::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_SUSPENDED,
                             nullptr, nullptr, &si, &pi)) {
            gvMarkStationChild(pi.hProcess);
            ::ResumeThread(pi.hThread);
            // Its id and creation time, as its own journal lines give them.
            gvJournal(L"quit-spawned",
                      {std::to_wstring(pi.dwProcessId), std::to_wstring(gullProcessCreated(pi.hProcess))});
            ::CloseHandle(pi.hThread);
            ::CloseHandle(pi.hProcess);
            return;
        }
        gvJournal(L"quit-failed", {std::to_wstring(::GetLastError())});
        ::Sleep(200);
    }
}

int giServe()
{
    giMainThreadId = ::GetCurrentThreadId();
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    gvJournal(L"start", {std::to_wstring(giStandInYear)});
    static CAppFactory factory;
    gvPinServedInterfaces(&factory, gClsid());
    DWORD cookie = 0;
    HRESULT hr = ::CoRegisterClassObject(gClsid(), &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie);
    g_classCookie = cookie;
    if (FAILED(hr)) {
        ::CoUninitialize();
        return 2;
    }
    // Thread timers: their ids are the ones SetTimer hands out.
    UINT_PTR lifeTimer = ::SetTimer(nullptr, 0, static_cast<UINT>(giParseNumber(gsControlValue(L"maxlife"), 3600000)), nullptr);
    UINT_PTR idleTimer = ::SetTimer(nullptr, 0, 60000, nullptr);
    UINT_PTR exitTimer = 0;
    bool quitProcess = false;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == kExitMessage) {
            // lParam 1: the creation failed; no exit process then.
            quitProcess = msg.lParam == 0;
            if (msg.wParam == 0) break;
            exitTimer = ::SetTimer(nullptr, 0, static_cast<UINT>(msg.wParam), nullptr);
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == WM_TIMER) {
            if (exitTimer && msg.wParam == exitTimer) break;
            if (msg.wParam == lifeTimer) {
                gvJournal(L"maxlife", {});
                break;
            }
            if (msg.wParam == idleTimer) {
                ::KillTimer(nullptr, idleTimer);
                if (!g_created) break;  // started but never activated
                continue;
            }
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    gvJournal(L"exit", {});
    if (quitProcess) gvStartExitProcess();
    if (g_classCookie) ::CoRevokeClassObject(g_classCookie);
    // Ends at once: the client may still hold proxies to objects of this process.
    ::ExitProcess(0);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    // Started by a station of a shared test machine: one of that computer's processes.
    gvMarkStationProcess();
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (_wcsicmp(a.c_str(), L"/RegServer") == 0 || _wcsicmp(a.c_str(), L"-RegServer") == 0) {
            ::CoInitialize(nullptr);
            HRESULT hr = ghRegisterServer();
            ::CoUninitialize();
            return SUCCEEDED(hr) ? 0 : 1;
        }
        if (_wcsicmp(a.c_str(), L"/UnregServer") == 0 || _wcsicmp(a.c_str(), L"-UnregServer") == 0) {
            ::CoInitialize(nullptr);
            ghUnregisterServer();
            ::CoUninitialize();
            return 0;
        }
        if (_wcsicmp(a.c_str(), L"/Release") == 0 && i + 1 < argc) giStandInYear = _wtoi(argv[++i]);
        if (_wcsicmp(a.c_str(), L"/Idle") == 0) {
            ::Sleep(static_cast<DWORD>(giParseNumber(gsControlValue(L"maxlife"), 3600000)));
            return 0;
        }
    }
    ::LocalFree(argv);
    if (!gpoFindCadClass(giStandInYear)) return 3;
    return giServe();
}
