#pragma once
// Opening the vault's database and the COM error helpers of the vault operations.
#include <string>
#include "ComError.h"
#include "Db.h"
#include "RefPtr.h"

// A new connection to the named vault's database (all access kinds, no window);
// empty when the open fails.
RefPtr<Db> gpoOpenVaultDatabase(const std::wstring& vaultName);
// The procedure manager of an open connection; null for none or a closed one.
SpMgr* gpoGetProcedures(const RefPtr<Db>& connection);

// A COM error that carries a description besides its label.
class DescribedComError : public ComError {
public:
    DescribedComError(HRESULT hr, std::wstring description)
        : ComError(hr, description), m_description(std::move(description)) {}
    const std::wstring& Description() const noexcept { return m_description; }

private:
    std::wstring m_description;
};

// Raises a COM error with the HRESULT and a description holding the text.
[[noreturn]] void gvThrowComError(HRESULT hr, const std::wstring& text);
// The error's description, or the default text when it carries none.
std::wstring gsGetComErrorDescription(const ComError& error, const std::wstring& defaultText = L"");
