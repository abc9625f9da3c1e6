/*
 * Runs the server process as its command line asks: mhRun picks registration, unregistration or
 * serving. Both registration paths load the same two scripts from the executable's resources and
 * fill in the same replacements, so they work on matching entries. mhServe sets the waits, enters
 * the apartment, registers the class object and stays in the module's Run until that returns.
 */
#include "UnlatcherModule.h"
#include <cstdlib>
#include "BatchUnlockHelper.h"
#include "UnlatcherIds.h"
#include "VaultConnection.h"
#include "ComBoundary.h"
#include "comserver/ClassFactory.h"
#include "comserver/ServerModule.h"
#include "comserver/TypeLib.h"

namespace {

constexpr UINT kAppIdScript = 101;
constexpr UINT kClassScript = 102;

// Test runs shorten the server's waits through the environment; a missing or
// unreadable value keeps the default.
DWORD DelayFromEnvironment(const wchar_t* name, DWORD fallback)
{
    wchar_t buf[32];
    DWORD n = ::GetEnvironmentVariableW(name, buf, 32);
    // Zero means unset or empty; 32 or more means the value did not fit, as the call then returns
    // the size it needs.
    if (n == 0 || n >= 32)
        return fallback;
    wchar_t* end = nullptr;
    unsigned long v = wcstoul(buf, &end, 10);
    // The whole text must be a decimal number: "250" gives 250, "250ms" gives the fallback.
    return (*end || end == buf) ? fallback : static_cast<DWORD>(v);
}

HRESULT LoadScripts(std::wstring& appId, std::wstring& cls)
{
    HMODULE self = ::GetModuleHandleW(nullptr);
    HRESULT hr = CRegistrar::mhLoadScript(self, kAppIdScript, appId);
    return FAILED(hr) ? hr : CRegistrar::mhLoadScript(self, kClassScript, cls);
}

}  // namespace

void CUnlatcherModule::AddCommonRGSReplacements(CRegistrar& registrar)
{
    registrar.mvAddReplacement(L"MODULE", gsGetModulePath());
    registrar.mvAddReplacement(L"APPID", kUnlatcherAppIdText);
}

HRESULT CUnlatcherModule::mhRegisterServer(bool perUser) noexcept
try {
    std::wstring appId, cls;
    HRESULT hr = LoadScripts(appId, cls);
    if (FAILED(hr))
        return hr;
    CRegistrar registrar;
    AddCommonRGSReplacements(registrar);
    // AppID, class and type library follow in this order, each step only when the one before
    // succeeded.
    hr = registrar.mhRegister(appId, perUser);
    if (SUCCEEDED(hr))
        hr = registrar.mhRegister(cls, perUser);
    if (SUCCEEDED(hr))
        hr = ghRegisterTypeLib(gsGetModulePath(), perUser);
    // The results of the clean-up calls are dropped, so hr still holds the failure that led here.
    if (FAILED(hr)) {
        // Leave nothing half registered.
        registrar.mhUnregister(cls, perUser);
        registrar.mhUnregister(appId, perUser);
    }
    return hr;
} catch (...) {
    return ghResultFromCaughtException();
}

HRESULT CUnlatcherModule::mhUnregisterServer(bool perUser) noexcept
try {
    std::wstring appId, cls;
    HRESULT hr = LoadScripts(appId, cls);
    if (FAILED(hr))
        return hr;
    CRegistrar registrar;
    AddCommonRGSReplacements(registrar);
    HRESULT hrTlb = ghUnregisterTypeLib(gsGetModulePath(), perUser);
    HRESULT hrCls = registrar.mhUnregister(cls, perUser);
    HRESULT hrApp = registrar.mhUnregister(appId, perUser);
    // The three removals have been attempted regardless of each other's result; a class error is
    // reported first, then an AppID error, then the type library's.
    return FAILED(hrCls) ? hrCls : FAILED(hrApp) ? hrApp : hrTlb;
} catch (...) {
    return ghResultFromCaughtException();
}

HRESULT CUnlatcherModule::mhServe() noexcept
{
    CComServerModule& module = CComServerModule::Instance();
    CComServerModule::ShutdownTiming timing;
    // The current value doubles as the fallback, so an unset variable changes nothing.
    timing.dwIdleTimeoutMs = DelayFromEnvironment(L"TRV_UNLATCHER_IDLE_MS", timing.dwIdleTimeoutMs);
    timing.dwPauseMs = DelayFromEnvironment(L"TRV_UNLATCHER_PAUSE_MS", timing.dwPauseMs);
    timing.dwStartupGraceMs = DelayFromEnvironment(L"TRV_UNLATCHER_STARTUP_MS", timing.dwStartupGraceMs);
    module.mvSetShutdownTiming(timing);
    VaultConnection::mvSetRetryWait(DelayFromEnvironment(L"TRV_UNLATCHER_RETRY_MS", 1000));

    // CBatchUnlockHelper counts references without interlocking and so depends on this
    // single-threaded apartment. Declared before factory, com outlives it, and the factory pointer
    // is released before COM is left.
    ComInit com(COINIT_APARTMENTTHREADED);
    if (FAILED(com.Result()))
        return com.Result();
    ComPtr<IClassFactory> factory;
    factory.Attach(new (std::nothrow) CClassFactory(&CBatchUnlockHelper::Create));
    if (!factory)
        return E_OUTOFMEMORY;
    HRESULT hr = module.RegisterClassObject(CLSID_BatchUnlockHelper, factory.Get());
    if (FAILED(hr))
        return hr;
    return static_cast<HRESULT>(module.Run());
}

HRESULT CUnlatcherModule::mhRun(const std::wstring& arguments) noexcept
{
    switch (geParseServerCommand(arguments)) {
    case ServerCommand::RegServer:
        return mhRegisterServer(false);
    case ServerCommand::UnregServer:
        return mhUnregisterServer(false);
    case ServerCommand::RegServerPerUser:
        return mhRegisterServer(true);
    case ServerCommand::UnregServerPerUser:
        return mhUnregisterServer(true);
    case ServerCommand::Serve:
        break;
    }
    return mhServe();
}
