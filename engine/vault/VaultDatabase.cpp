/*
 * Opens vault database connections, hands out the procedure manager of an open one, and carries a
 * readable text inside COM errors. gvThrowComError raises the derived type that
 * gsGetComErrorDescription recognises by dynamic_cast, so the two must keep using the same class.
 */
#include "vault/VaultDatabase.h"

RefPtr<Db> gpoOpenVaultDatabase(const std::wstring& vaultName)
{
    RefPtr<Db> db = new Db(L"", false);
    if (FAILED(db->mhOpen(DbAccessAll, vaultName.c_str(), nullptr, nullptr, false)))
        return {};
    return db;
}

void gvThrowComError(HRESULT hr, const std::wstring& text) { throw DescribedComError(hr, text); }

std::wstring gsGetComErrorDescription(const ComError& error, const std::wstring& defaultText)
{
    if (auto* d = dynamic_cast<const DescribedComError*>(&error); d && !d->Description().empty())
        return d->Description();
    return defaultText;
}

SpMgr* gpoGetProcedures(const RefPtr<Db>& connection)
{
    if (!connection || !connection->mbIsOpen(nullptr))
        return nullptr;
    return connection->mpoGetSp(nullptr);
}
