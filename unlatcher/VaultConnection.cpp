/*
 * Drives the vault's COM interfaces to check in or undo one file at a time. After mbLogin has
 * stored the session in m_vault, mbCheckIn and mbUndoLock fetch the file object and pass it to
 * mbRunBatchUnlock, which builds a one-file selection, prepares it, marks the items and commits.
 * The private helpers throw ComError; mbLogin, mbCheckIn and mbUndoLock catch it, keep its code in
 * m_hrLast and return false.
 */
#include "VaultConnection.h"
#include "Bstr.h"
#include "ApplicationId.h"

namespace {

// Shared by the connections of the whole process, so it is set before serving starts.
DWORD g_retryWaitMs = 1000;
constexpr int kCheckInAttempts = 5;
constexpr long kCheckIn = 1;
constexpr long kUndo = 6;
// The item-list of the batch unlock that holds the files.
constexpr long kFileItems = 2;
// A prepare that declines is a failure of the file, with this code.
constexpr HRESULT kDeclined = E_ABORT;


// A one-element array of the selection record.
SafeArray MakeSelection(long documentId, long folderId)
{
    // The record's layout comes from the registered type library, so this throws where that
    // library version is not registered.
    ComPtr<IRecordInfo> info;
    gvThrowIfFailed(::GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdSelItem), info.Put()),
                    L"GetRecordInfoFromGuids()");
    SafeArray array(::SafeArrayCreateVectorEx(VT_RECORD, 0, 1, info.Get()));
    if (!array.Get())
        throw ComError(E_OUTOFMEMORY, L"SafeArrayCreateVectorEx()");
    SafeArrayData<KvdSelItem> data(array.Get());
    data[0].lDocumentID = documentId;
    data[0].lFolderID = folderId;
    return array;
}

}  // namespace

void VaultConnection::mvSetRetryWait(DWORD ms) noexcept { g_retryWaitMs = ms; }

bool VaultConnection::mbLogin(const std::wstring& vaultName)
{
    try {
        ComPtr<IUnknown> unknown;
        gvThrowIfFailed(::CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid()),
                        L"CoCreateInstance()");
        // Puts the object into the running state before its vault interface is asked for.
        gvThrowIfFailed(::OleRun(unknown.Get()), L"OleRun()");
        m_vault = unknown.QueryTo<IKvdVault>();
        gvThrowIfFailed(m_vault->LoginEx(Bstr(gszTravisoApplicationId).Get(), Bstr(vaultName).Get(), 0),
                        L"LoginEx()");
        return true;
    } catch (const ComError& e) {
        m_hrLast = e.GetErrorCode();
        return false;
    }
}

ComPtr<IKvdFile5> VaultConnection::mpoGetFile(long id)
{
    // Without a session there is nothing to ask, so this fails with E_POINTER in the same way as a
    // failing vault call.
    if (!m_vault)
        throw ComError(E_POINTER, L"GetObject()");
    ComPtr<IUnknown> object;
    gvThrowIfFailed(m_vault->GetObject(KVD_OBJECT_FILE, id, object.Put()), L"GetObject()");
    return object.QueryTo<IKvdFile5>();
}

bool VaultConnection::mbRunBatchUnlock(IKvdFile5* file, const std::wstring& comment, long flags)
{
    ComPtr<IKvdUtilityFactory> factory = m_vault.QueryTo<IKvdUtilityFactory>();
    long documentId = 0, folderId = 0;
    gvThrowIfFailed(file->get_ID(&documentId), L"get_ID()");
    gvThrowIfFailed(file->get_FolderID(&folderId), L"get_FolderID()");
    SafeArray selection = MakeSelection(documentId, folderId);

    ComPtr<IUnknown> utility;
    gvThrowIfFailed(factory->CreateUtility(KVD_UTIL_BATCHUNLOCK, utility.Put()), L"CreateUtility()");
    ComPtr<IKvdBatchUnlock> unlock = utility.QueryTo<IKvdBatchUnlock>();
    gvThrowIfFailed(unlock->put_Comment(Bstr(comment).Get()), L"put_Comment()");
    SAFEARRAY* psa = selection.Get();
    gvThrowIfFailed(unlock->SetSelection(m_vault.Get(), &psa), L"SetSelection()");

    // Prepare can succeed as a call and still decline through goOn; the method then returns before
    // Commit.
    VARIANT_BOOL goOn = VARIANT_FALSE;
    gvThrowIfFailed(unlock->Prepare(0, flags, 0, &goOn), L"Prepare()");
    if (!goOn)
        return false;

    ComPtr<IKvdBatchUnlockItemList> items;
    gvThrowIfFailed(unlock->GetItemList(kFileItems, items.Put()), L"GetItemList()");
    long count = 0;
    gvThrowIfFailed(items->get_Count(&count), L"get_Count()");
    for (long i = count - 1; i >= 0; --i) {
        ComPtr<IKvdBatchUnlockItem> item;
        gvThrowIfFailed(items->GetItem(i, item.Put()), L"GetItem()");
        // An item this user cannot act on here keeps its settings.
        Variant state;
        // gvThrowIfFailed passes success codes through; S_FALSE with a non-empty value is the one
        // case in which the state is examined.
        HRESULT hr = gvThrowIfFailed(item->GetProperty(KVD_PROP_STATE, state.Put()), L"GetProperty()");
        if (hr == S_FALSE && state.Type() != VT_EMPTY) {
            long value = state.AsLong();
            if (value == KVD_ITEMSTATE_NOTLOCKEDBYYOU || value == KVD_ITEMSTATE_OTHERCOMPUTER)
                continue;
        }
        // True for item 0 alone, which is taken as the selected file: with three items, 2 and 1
        // get false and 0 gets true.
        Variant only(i == 0);
        if (flags & KVD_UNLOCK_CHECKIN)
            gvThrowIfFailed(item->SetProperty(KVD_PROP_CHECKIN, only.Ref()), L"SetProperty()");
        else if (flags & KVD_UNLOCK_UNDO)
            gvThrowIfFailed(item->SetProperty(KVD_PROP_UNDO, only.Ref()), L"SetProperty()");
    }
    gvThrowIfFailed(unlock->Commit(0, 0), L"Commit()");
    return true;
}

bool VaultConnection::mbUndoLock(long id)
{
    try {
        ComPtr<IKvdFile5> file = mpoGetFile(id);
        Bstr name;
        gvThrowIfFailed(file->get_Name(name.Put()), L"get_Name()");
        // One attempt without retry. A decline brings no error code of its own, so kDeclined is
        // stored for GetLastHr.
        if (!mbRunBatchUnlock(file.Get(), std::wstring(), kUndo)) {
            m_hrLast = kDeclined;
            return false;
        }
        return true;
    } catch (const ComError& e) {
        m_hrLast = e.GetErrorCode();
        return false;
    }
}

bool VaultConnection::mbCheckIn(long id, const std::wstring& comment, long& version)
{
    ComPtr<IKvdFile5> file;
    try {
        // Fetched once, outside the retries: a file that cannot be fetched fails at once, without
        // waiting.
        file = mpoGetFile(id);
    } catch (const ComError& e) {
        m_hrLast = e.GetErrorCode();
        return false;
    }
    for (int attempt = 1; attempt <= kCheckInAttempts; ++attempt) {
        try {
            // A decline ends the loop; only thrown errors lead to another attempt.
            if (!mbRunBatchUnlock(file.Get(), comment, kCheckIn)) {
                m_hrLast = kDeclined;
                return false;
            }
            long current = 0;
            gvThrowIfFailed(file->get_CurrentVersion(&current), L"get_CurrentVersion()");
            version = current;
            return true;
        } catch (const ComError& e) {
            m_hrLast = e.GetErrorCode();
            // No wait follows the last attempt: five failures cost four waits, 4 seconds at the
            // default of 1000 ms.
            if (attempt < kCheckInAttempts)
                ::Sleep(g_retryWaitMs);
        }
    }
    // m_hrLast now holds the last attempt's error, and version is as the caller left it.
    return false;
}
