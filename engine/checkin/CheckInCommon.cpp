/*
 * Gives the check-in steps their vault interfaces, read from the wizard state on each call, a list
 * without repeats and the array for revision tags.
 */
#include "checkin/CheckInCommon.h"
#include <algorithm>
#include "Lexara.h"
#include "state/WizardState.h"
#include "vault/VaultDatabase.h"
#include "util/Text.h"

void gvAppendCheckedIn(std::vector<upgrade::ConvFileInfo*>& list, upgrade::ConvFileInfo* record)
{
    // Compares addresses, not document ids: two records of one document would both stay.
    if (std::find(list.begin(), list.end(), record) == list.end())
        list.push_back(record);
}

ComPtr<IKvdVault> gpoGetWizardVault()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    return wizard ? ComPtr<IKvdVault>(wizard->m_vault) : ComPtr<IKvdVault>();
}

ComPtr<IKvdUtilityFactory> gpoGetUtilityFactory()
{
    return gpoGetWizardVault().TryQuery<IKvdUtilityFactory>();
}

SAFEARRAY* gpoCreateSelectionArray(unsigned long count)
{
    ComPtr<IRecordInfo> info;
    // Looks the record up in type library version 5.29, locale 9; a failure throws before any
    // array exists.
    HRESULT hr = ::GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdSelItem), info.Put());
    if (FAILED(hr))
        gvThrowComError(hr, L"Couldn't get record info from guids.");
    SAFEARRAY* array = ::SafeArrayCreateVectorEx(VT_RECORD, 0, count, info.Get());
    if (!array)
        gvThrowComError(E_OUTOFMEMORY, L"SafeArrayCreateVectorEx failed.");
    // The caller owns the array and has to destroy it.
    return array;
}
