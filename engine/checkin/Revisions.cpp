// Step 5 of an internal batch: increment revisions (mode 2) or move revision
// tags to the new versions (mode 1), through the older revision object for
// vaults whose API is older than 9 and through the utility of kind 18 otherwise.
#include "checkin/CheckInCommon.h"
#include "checkin/CheckInMessage.h"
#include "manager/UpgradeMgr.h"
#include "progress/ProgressReporter.h"
#include "util/Str.h"
#include "vault/VaultDatabase.h"
#include "vault/VaultHelper.h"
#include "util/TranslatedFormat.h"

namespace {

constexpr long kNewRevisionApi = 9;

// A record counts unless the version it was checked in as needs no archive
// action (a version beyond its entries: the last entry's flag).
bool IsIncluded(const upgrade::ConvFileInfo& record)
{
    // A record without version entries has no flag that could exclude it, so it counts.
    if (record.versions.empty())
        return true;
    const upgrade::VersionRefs* refs = record.mpoGetVersion(record.checkedInVersion);
    // With three entries and a check-in as version 4, a lookup that finds nothing takes the third
    // entry's flag. A missing version within the range, such as 2, leaves refs null and the record
    // counts.
    if (!refs && record.checkedInVersion > static_cast<std::int32_t>(record.versions.size()))
        refs = &record.versions.back();
    return !refs || !refs->noArchiveAction;
}

void ShowCodeBox(int id, const wchar_t* english, HRESULT hr)
{
    giCheckInMessageBox(gsFormat(gsTranslatedFormat(id, english).c_str(), static_cast<unsigned>(hr)), MB_OK | MB_ICONERROR);
}

void LogTagFailure(LogFile* log, HRESULT hr)
{
    if (log)
        log->mvWriteLine(true, L"ERROR: Failed to update revision tags. Error code: 0x0%X", static_cast<unsigned>(hr));
}

}  // namespace

bool CUpgradeMgr::mbIncreaseRevisionsStep(ProgressReporter* reporter)
{
    VaultHelper helper(gpoGetWizardVault().Get(), m_mainLog.get(), m_errorsLog.get());
    // Nothing checked in is a success, and the reporter's position is then left alone.
    if (m_checkedInRecords.empty())
        return true;
    std::vector<long> ids;
    for (_CONVFILEINFO* record : m_checkedInRecords)
        if (IsIncluded(*record))
            ids.push_back(record->documentId);
    std::vector<std::pair<long, std::wstring>> failures;
    // The helper's result is returned as it stands; the failures it collects are logged but do not
    // change it.
    bool result = helper.mbIncreaseRevisions(ids, m_checkInComment, failures);
    if (!failures.empty() && m_mainLog) {
        for (const auto& [documentId, text] : failures) {
            _CONVFILEINFO* record = mpoFindFile(documentId);
            // A document id without a record is logged with an empty name, so its reason still
            // reaches the log.
            m_mainLog->mvWriteLineId(true, 179, L"ERROR: Failed to increase revision for the file '%s'. Reason:",
                                     record ? record->name.c_str() : L"");
            m_mainLog->mvWriteLine(true, L"%s", text.c_str());
        }
    }
    if (reporter)
        reporter->mvSetPosition(1, std::wstring());
    return result;
}

// Chooses between the two ways of moving tags by the major API version: 8 takes the older object,
// 9 the utility. Without a vault the version cannot be asked, so the older way is taken.
bool CUpgradeMgr::mbMoveRevisionTags(ProgressReporter*)
{
    ComPtr<IKvdVault> vault = gpoGetWizardVault();
    if (!vault)
        return mbMoveRevisionTagsOld();
    try {
        long major = 0, minor = 0;
        gvThrowIfFailed(vault->GetApiVersion(&major, &minor), L"GetApiVersion()");
        if (major < kNewRevisionApi)
            return mbMoveRevisionTagsOld();
        return mbMoveRevisionTagsNew();
    } catch (const ComError&) {
        // Reached when the version query fails, and also when the newer way throws, for instance
        // because gpoCreateSelectionArray found no record info. A plain false from the newer way
        // is returned without a second try.
        return mbMoveRevisionTagsOld();
    }
}

bool CUpgradeMgr::mbMoveRevisionTagsOld()
{
    ComRef<IUnknown> object = mpoGetOldRevisionObject();
    // Checked before the empty list: without the object the step fails even when no file was
    // checked in.
    if (!object)
        return false;
    if (m_checkedInRecords.empty())
        return true;
    ComPtr<IKvdRevisionMgr> revisions = object.TryQuery<IKvdRevisionMgr>();
    if (!revisions)
        return false;
    std::vector<long> ids(m_checkedInRecords.size(), 0);
    std::size_t filled = 0;
    for (_CONVFILEINFO* record : m_checkedInRecords)
        if (IsIncluded(*record))
            ids[filled++] = record->documentId;
    HRESULT hr = revisions->UpdateTags(static_cast<long>(ids.size()), ids.data());
    if (FAILED(hr)) {
        LogTagFailure(m_mainLog.get(), hr);
        return false;
    }
    return true;
}

bool CUpgradeMgr::mbMoveRevisionTagsNew()
{
    ComRef<IUnknown> object = mpoGetRevisionTagUtility();
    if (!object)
        return false;
    if (m_checkedInRecords.empty())
        return true;
    ComPtr<IKvdRefTagUtil> tags = object.QueryTo<IKvdRefTagUtil>();
    // The wrapper holds the array from here on, so a later throw does not leak it.
    SafeArray array(gpoCreateSelectionArray(static_cast<unsigned long>(m_checkedInRecords.size())));
    {
        // Element access is confined to this block and has ended before the array is handed to the
        // utility.
        SafeArrayData<KvdSelItem> items(array.Get());
        std::size_t filled = 0;
        for (_CONVFILEINFO* record : m_checkedInRecords) {
            if (!IsIncluded(*record))
                continue;
            items[filled].lDocumentID = record->documentId;
            items[filled].lFolderID = record->folderId;
            ++filled;
        }
    }
    SAFEARRAY* psa = array.Get();
    HRESULT hr = tags->UpdateRevisionTags(&psa);
    // The array is no longer needed once the call returns; hr already holds the outcome, so the
    // checks below do not depend on it.
    array.Reset();
    if (FAILED(hr)) {
        LogTagFailure(m_mainLog.get(), hr);
        return false;
    }
    return true;
}

ComRef<IUnknown> CUpgradeMgr::mpoGetOldRevisionObject()
{
    ComPtr<IUnknown> unknown;
    // Asks for IUnknown first and puts the object into the running state with OleRun before
    // querying the revision interface. Each step runs only if the one before succeeded, so the
    // check below covers all three and reports the first failure.
    HRESULT hr = ::CoCreateInstance(CLSID_KvdRevisionMgr, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid());
    if (SUCCEEDED(hr))
        hr = ::OleRun(unknown.Get());
    ComPtr<IKvdRevisionMgr> revisions;
    if (SUCCEEDED(hr))
        hr = unknown->QueryInterface(IID_IKvdRevisionMgr, revisions.PutVoid());
    if (FAILED(hr)) {
        ShowCodeBox(17, L"Failed to create revision manager API extensions.\nError code: 0x0%X", hr);
        return nullptr;
    }
    // The object is bound to the wizard's vault before it is handed out; a failure has its own
    // message, so it can be told from a failed creation.
    hr = revisions->Init(gpoGetWizardVault().Get());
    if (FAILED(hr)) {
        ShowCodeBox(18, L"Failed to initialize revision manager API extensions.\nError code: 0x0%X", hr);
        return nullptr;
    }
    return ComRef<IUnknown>(static_cast<IUnknown*>(revisions.Get()));
}

ComRef<IUnknown> CUpgradeMgr::mpoGetRevisionTagUtility()
{
    ComPtr<IKvdUtilityFactory> factory = gpoGetUtilityFactory();
    // No factory means no utility; this returns null without a message box, and
    // mbMoveRevisionTagsNew then reports failure.
    if (!factory)
        return nullptr;
    ComPtr<IUnknown> utility;
    HRESULT hr = factory->CreateUtility(KVD_UTIL_REVISION, utility.Put());
    ComPtr<IKvdRefTagUtil> tags;
    if (SUCCEEDED(hr))
        hr = utility->QueryInterface(IID_IKvdRefTagUtil, tags.PutVoid());
    // A vault that does not offer the utility or its interface is passed over without a message
    // box; other errors are shown to the user.
    if (hr == E_NOINTERFACE)
        return nullptr;
    if (FAILED(hr)) {
        ShowCodeBox(17, L"Failed to create revision manager API extensions.\nError code: 0x0%X", hr);
        return nullptr;
    }
    return ComRef<IUnknown>(static_cast<IUnknown*>(tags.Get()));
}
