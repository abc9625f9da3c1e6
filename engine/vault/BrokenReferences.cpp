/*
 * Asks the vault which parents an overwrite would leave with broken references. The path runs from
 * the vault to its utility factory and on to the replace utility; the ids of the flagged records
 * go in as a LONG array, and the answer is returned as received.
 */
#include "vault/BrokenReferences.h"
#include <algorithm>
#include <vector>
#include "ComError.h"
#include "ComPtr.h"
#include "manager/UpgradeMgr.h"

SafeArray gsaQueryBrokenParents(IKvdVault* vault, const CUpgradeMgr& manager)
{
    if (!vault)
        throw ComError(E_POINTER, L"IKvdVault");
    ComPtr<IKvdUtilityFactory> factory = ComPtr<IKvdVault>(vault).QueryTo<IKvdUtilityFactory>();
    ComPtr<IUnknown> created;
    gvThrowIfFailed(factory->CreateUtility(KVD_UTIL_REPLACE, created.Put()), L"CreateUtility()");
    ComPtr<IKvdReplaceUtil> utility = created.QueryTo<IKvdReplaceUtil>();

    std::vector<LONG> ids;
    for (const CUpgradeMgr::_CONVFILEINFO* record : manager.m_searchResults)
        if (record && record->upgrade)
            ids.push_back(record->documentId);
    // With nothing flagged the array has zero elements and the query still runs.
    SafeArray array(::SafeArrayCreateVectorEx(VT_I4, 0, static_cast<ULONG>(ids.size()), nullptr));
    if (!array.Get())
        throw ComError(E_OUTOFMEMORY, L"SafeArrayCreateVectorEx failed.");
    {
        LONG* data = nullptr;
        if (FAILED(::SafeArrayAccessData(array.Get(), reinterpret_cast<void**>(&data))))
            throw ComError(E_OUTOFMEMORY, L"Could not lock safe array.");
        std::copy(ids.begin(), ids.end(), data);
        ::SafeArrayUnaccessData(array.Get());
    }
    // The call wants the address of an array pointer, so it gets a local copy and array stays the
    // owner.
    SAFEARRAY* input = array.Get();
    SafeArray parents;
    gvThrowIfFailed(utility->GetBrokenReferences(&input, parents.Put()), L"GetBrokenReferences()");
    return parents;
}
