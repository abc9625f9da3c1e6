// The per-user remembered work instruction file of an interrupted run.
#include "WorkInstructionFile.h"
#include "WifMessage.h"
#include "WifSeams.h"
#include "util/KazRegistry.h"
#include "util/Str.h"
#include "Lexara.h"
#include "util/TranslatedFormat.h"

namespace {
// Keeps one path in a registry value of the current user, so that it outlives the process. The key
// comes from gsGetWifRememberKey on each call and nothing is cached. Remembering and forgetting
// tell the user about a failure; reading just returns false.
const wchar_t kValue[] = L"Work Instruction File";
}

bool WorkInstructionFile::mbGetRememberedPath(std::wstring& path)
{
    KazRegistry reg;
    return reg.mbOpenCurrentUser(gsGetWifRememberKey().c_str(), KEY_READ, false) && reg.mbGetString(kValue, path);
}

bool WorkInstructionFile::mbRememberPath(const std::wstring& path)
{
    // Fetched once, so that the message names the very key that was opened.
    const std::wstring key = gsGetWifRememberKey();
    KazRegistry reg;
    if (reg.mbOpenCurrentUser(key.c_str(), KEY_READ | KEY_WRITE, true) && reg.mbSetString(kValue, path))
        return true;
    giWifMessageBox(gsFormat(gsTranslatedFormat(98, 
                                          L"Failed setting values in key 'HKEY_CURRENT_USER\\%s' in registry. Result: %d")
                                 .c_str(),
                             key.c_str(), static_cast<int>(reg.miGetLastError())),
                    MB_OK | MB_ICONERROR);
    return false;
}

bool WorkInstructionFile::mbForgetRememberedPath()
{
    // Only the value is deleted; the key itself stays.
    const std::wstring key = gsGetWifRememberKey();
    KazRegistry reg;
    LONG result = ERROR_SUCCESS;
    if (!reg.mbOpenCurrentUser(key.c_str(), KEY_READ | KEY_WRITE, false))
        result = reg.miGetLastError();
    else
        result = ::RegDeleteValueW(reg.mhGetKey(), kValue);
    // A missing key and a missing value both end up here as not found and count as forgotten, so
    // calling this twice does no harm.
    if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND)
        return true;
    giWifMessageBox(gsFormat(gsTranslatedFormat(109, 
                                          L"Failed to remove key 'HKEY_CURRENT_USER\\%s' from registry. Result: %d")
                                 .c_str(),
                             key.c_str(), static_cast<int>(result)),
                    MB_OK);
    return false;
}
