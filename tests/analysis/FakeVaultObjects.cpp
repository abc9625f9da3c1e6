/*
 * Builds the where-used answer as a real SAFEARRAY of records and notes the thread that asks for
 * an enumerator.
 */
#include "FakeVaultObjects.h"

STDMETHODIMP FakeFile::GetWhereUsed(long, SAFEARRAY** out)
{
    *out = nullptr;
    if (FAILED(m_whereUsedResult))
        return m_whereUsedResult;
    ComPtr<IRecordInfo> info;
    // An array of VT_RECORD needs the record's type description, so this fails where the type
    // library is not registered.
    HRESULT hr = ::GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 0, __uuidof(KvdWhereUsedItem), info.Put());
    if (FAILED(hr))
        return hr;
    // Without parents this is an array of length 0, returned with S_OK.
    SAFEARRAY* array = ::SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(m_parents.size()), info.Get());
    if (!array)
        return E_OUTOFMEMORY;
    KvdWhereUsedItem* items = nullptr;
    ::SafeArrayAccessData(array, reinterpret_cast<void**>(&items));
    for (std::size_t i = 0; i < m_parents.size(); ++i) {
        items[i].lDocumentID = m_parents[i];
        items[i].lFolderID = 1;
        items[i].lVersion = 1;
        items[i].bsName = ::SysAllocString(L"parent.vtnasm");
    }
    ::SafeArrayUnaccessData(array);
    *out = array;
    return S_OK;
}

STDMETHODIMP FakeFile::GetEnumeratorVersion(IKvdEnumeratorVersion5** out)
{
    *out = nullptr;
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    m_enumeratorWithCom = ::CoGetApartmentType(&type, &qualifier) == S_OK;
    // Stored before returning, so a call set to fail still leaves its trace.
    m_enumeratorThread = ::GetCurrentThreadId();
    return m_enumeratorResult;
}
