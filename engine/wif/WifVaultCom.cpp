// The work instruction file's vault queries over the wizard's vault object.
#include "WifVault.h"
#include "state/WizardState.h"

namespace {

class ComWifVault : public WifVault {
public:
    bool mbGetName(std::wstring&) override { return false; }
    bool mbGetRootFolderPath(std::wstring&) override { return false; }
    HRESULT mhGetUserId(const WizardUser&, int&) override { return E_NOTIMPL; }
};

}  // namespace

std::shared_ptr<WifVault> gpoCreateComWifVault()
{
    return std::make_shared<ComWifVault>();
}
