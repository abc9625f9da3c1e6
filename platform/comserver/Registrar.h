#pragma once
// Writes and removes registry entries described by a registration script, the
// text format of the REGISTRY resources of a COM server:
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove '{...}' = s 'My Class'
//           {
//               LocalServer32 = s '"%MODULE%"'
//               val AppID = s '%APPID%'
//           }
//       }
//   }
//
// A key is a bare word or a quoted text, optionally "= s 'default'" and a body
// in braces; "val name = s 'text'" (or "= d 'number'") sets a named value.
// NoRemove keeps a key on unregistration (only what its body names goes),
// ForceRemove deletes and recreates it on registration, Delete removes it on
// registration. %NAME% is replaced from the replacement table, %% is a percent
// sign, '' inside a quoted text is one quote. Per-user registration writes HKCR
// under HKCU\Software\Classes.
#include <windows.h>
#include <map>
#include <string>

class CRegistrar {
public:
    void mvAddReplacement(const std::wstring& name, const std::wstring& value) { m_replacements[name] = value; }

    // The whole script is parsed before the registry is touched; a syntax error
    // gives E_INVALIDARG and changes nothing. A failed registration removes what
    // it wrote.
    HRESULT mhRegister(const std::wstring& script, bool perUser) const noexcept;
    HRESULT mhUnregister(const std::wstring& script, bool perUser) const noexcept;

    // The text of a REGISTRY resource of the module (8-bit text).
    static HRESULT mhLoadScript(HMODULE module, UINT id, std::wstring& script) noexcept;

private:
    HRESULT mhApply(const std::wstring& script, bool perUser, bool doRegister) const noexcept;
    std::map<std::wstring, std::wstring> m_replacements;
};
