#include "WizardText.h"
#include "util/Text.h"
#include "vault/VaultHelper.h"

std::wstring gsWizardText(UINT id)
{
    const wchar_t* english = nullptr;
    int length = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&english), 0);
    return gsText(static_cast<int>(id),
                  length > 0 ? std::wstring(english, static_cast<size_t>(length)).c_str() : L"");
}

int giWizardMessageBox(HWND owner, const std::wstring& text, UINT flags)
{
    // The vault operations' box: the same title and the one seam tests replace.
    return giShowVaultMessage(owner, text, flags);
}
