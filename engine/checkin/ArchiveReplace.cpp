/*
 * Replaces one version of a document on the archive server and tells the caller how it went.
 * gsReplaceVersion first gets the replace utility, creating it at first use, then calls it until
 * it returns S_OK or the attempts run out. NoUtility and ComErrorOnLast come back already
 * reported, while after Failed the reporting is left to the caller, with gsReplaceFailedText for
 * the wording.
 */
#include "checkin/ArchiveReplace.h"
#include "Bstr.h"
#include "checkin/ArchiveTiming.h"
#include "checkin/CheckInCommon.h"
#include "checkin/ReplaceFileCallback.h"
#include "util/Str.h"
#include "vault/VaultHelper.h"
#include "util/TranslatedFormat.h"

namespace {

constexpr int kReplaceAttempts = 5;

std::wstring ErrorDescription()
{
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so a description can be
    // read once per failure; without one the text is empty.
    if (::GetErrorInfo(0, info.Put()) != S_OK || !info)
        return {};
    Bstr text;
    if (FAILED(info->GetDescription(text.Put())))
        return {};
    return text.Str();
}

void LogBoth(CUpgradeMgr& manager, const std::wstring& text)
{
    if (manager.m_mainLog)
        manager.m_mainLog->mvWriteLine(true, L"%s", text.c_str());
    if (manager.m_errorsLog)
        manager.m_errorsLog->mvWriteLine(false, L"%s", text.c_str());
}

}  // namespace

std::wstring gsReplaceFailedText(const CUpgradeMgr::_CONVFILEINFO& record, const CUpgradeMgr::_FILEVERSION& entry)
{
    return gsFormat(gsTranslatedFormat(346, L"ERROR: Failed to replaced the file '%s' version  '%d' on the archive server.")
                        .c_str(),
                    record.msGetPath(entry.folderId).c_str(), static_cast<int>(entry.version));
}

ReplaceAttempts gsReplaceVersion(CUpgradeMgr& manager, IKvdUtilityFactory* factory, VaultHelper& helper,
                                 CUpgradeMgr::_CONVFILEINFO& record, CUpgradeMgr::_FILEVERSION& entry)
{
    ReplaceAttempts result;
    ComPtr<IKvdReplaceUtil> utility;
    try {
        if (!manager.m_replaceUtility) {
            ComRef<IUnknown> created;
            if (!factory)
                throw ComError(E_NOINTERFACE, L"IKvdUtilityFactory");
            gvThrowIfFailed(factory->CreateUtility(KVD_UTIL_REPLACE, created.Put()), L"CreateUtility()");
            manager.m_replaceUtility = created;
        }
        utility = manager.m_replaceUtility.QueryTo<IKvdReplaceUtil>();
    } catch (const ComError& e) {
        LogBoth(manager, gsReplaceFailedText(record, entry));
        helper.mvReportComError(e, true);
        result.outcome = ReplaceOutcome::NoUtility;
        result.hrLast = e.GetErrorCode();
        return result;
    }

    const std::wstring path = record.msGetPath(entry.folderId);
    for (int attempt = 1; attempt <= kReplaceAttempts; ++attempt) {
        auto callback = std::make_shared<CUpgradeMgr::ReplaceFileCallback>(record.documentId,
                                                                           manager.m_checkInComment, &record, &entry);
        // The utility gets only a raw address, which keeps nothing alive; the manager's list holds
        // the callback beyond this pass of the loop.
        manager.m_replaceCallbacks.push_back(callback);
        HRESULT hr = utility->ReplaceVersion(
            record.documentId, entry.version, Bstr(path).Get(), 0,
            reinterpret_cast<LONG_PTR>(static_cast<ReplaceVersionCallback*>(callback.get())));
        // Another success code, such as S_FALSE, is retried too and after five attempts leaves the
        // outcome at Failed, with the code in hrLast.
        if (hr == S_OK) {
            result.outcome = ReplaceOutcome::Replaced;
            return result;
        }
        result.hrLast = hr;
        std::wstring description = FAILED(hr) ? ErrorDescription() : std::wstring();
        // Waits of 1, 2, 3, 4 and 5 units, 15 in all when no attempt succeeds. The description is
        // fetched before the wait, while the error object is still this call's.
        gvArchiveSleep(static_cast<DWORD>(attempt) * grArchiveTiming().dwReplaceWaitUnitMs);
        if (attempt == kReplaceAttempts && FAILED(hr)) {
            LogBoth(manager, description);
            helper.mvReportComError(ComError(hr, L"ReplaceVersion()"), true);
            result.outcome = ReplaceOutcome::ComErrorOnLast;
        }
    }
    return result;
}
