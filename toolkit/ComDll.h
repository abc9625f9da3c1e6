#pragma once
// Creates objects straight from an in-process server DLL named by path, through
// its DllGetClassObject. The DLL is loaded by absolute path only, its own folder
// searched first for its dependencies; the process's current directory is never
// changed. Frees the DLL with itself.
#include <windows.h>
#include <objbase.h>
#include <string>

class ComDll {
public:
    ComDll() = default;
    virtual ~ComDll();
    ComDll(const ComDll&) = delete;
    ComDll& operator=(const ComDll&) = delete;

    // 0 loaded with its entry point; 1 the DLL did not load (or the path is not
    // absolute); 2 the DLL has no "DllGetClassObject" (it is freed again).
    // A DLL loaded before is unloaded first.
    int miLoad(const std::wstring& dllPath);
    // False when no DLL was loaded.
    bool mbUnload();
    // E_UNEXPECTED without entry point, E_INVALIDARG for a null out pointer,
    // else the class factory's answer (no outer object).
    HRESULT mhCreateInstance(REFCLSID clsid, REFIID iid, void** out);

private:
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    HMODULE m_module = nullptr;
    GetClassObjectFn m_getClassObject = nullptr;
};
