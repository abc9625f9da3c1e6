#pragma once
// What a work instruction file asks the vault while it is saved: the vault's
// name, the path of its root folder and the ids of the users to notify. The
// default asks the wizard's vault through its COM interface; tests plug in
// their own.
#include <windows.h>
#include <memory>
#include <string>

struct WizardUser;

class WifVault {
public:
    virtual ~WifVault() = default;
    // False when there is no vault or it cannot be asked.
    virtual bool mbGetName(std::wstring& name) = 0;
    virtual bool mbGetRootFolderPath(std::wstring& path) = 0;
    // The user's vault id; a failed HRESULT when it cannot be read.
    virtual HRESULT mhGetUserId(const WizardUser& user, int& id) = 0;
};

// Null restores the default.
void gvSetWifVault(std::shared_ptr<WifVault> vault);
std::shared_ptr<WifVault> gpoGetWifVault();
