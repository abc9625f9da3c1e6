// The work instruction file's vault queries over the wizard's vault object.
#include "WifVault.h"
#include "Bstr.h"
#include "state/WizardState.h"
#include "KorvidVault.h"

namespace {

// Holds no vault of its own: name and path queries look up the wizard's vault at each call, while
// a user id comes from the user's own object.
class ComWifVault : public WifVault {
public:
    bool mbGetName(std::wstring& name) override
    {
        return mbAsk([&](IKvdVault* vault, Bstr& text) { return vault->get_Name(text.Put()); }, name);
    }
    bool mbGetRootFolderPath(std::wstring& path) override
    {
        return mbAsk([&](IKvdVault* vault, Bstr& text) { return vault->get_RootFolderPath(text.Put()); }, path);
    }
    HRESULT mhGetUserId(const WizardUser& user, int& id) override
    {
        if (!user.user)
            return E_POINTER;
        // The COM getter fills a long, so a local takes it and id changes only on success.
        long value = 0;
        HRESULT hr = user.user->get_ID(&value);
        if (SUCCEEDED(hr))
            id = static_cast<int>(value);
        return hr;
    }

private:
    // Shares the null checks and text transfer of both string queries; out is left unchanged on
    // failure.
    template <typename F>
    static bool mbAsk(F call, std::wstring& out)
    {
        UpgradeWizardState* wizard = gpoGetWizard();
        if (!wizard || !wizard->m_vault)
            return false;
        Bstr text;
        if (FAILED(call(wizard->m_vault.Get(), text)))
            return false;
        out = text.Str();
        return true;
    }
};

}  // namespace

std::shared_ptr<WifVault> gpoCreateComWifVault()
{
    return std::make_shared<ComWifVault>();
}
