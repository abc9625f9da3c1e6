/*
 * Finishes a version replace on the vault's notice: the version is marked replaced, then its
 * comment is written through the vault's version-comment utility. The two helpers build and set
 * that comment and need no callback object.
 */
#include "checkin/ReplaceFileCallback.h"
#include "Bstr.h"
#include "checkin/CheckInCommon.h"

std::wstring gsReplacedVersionComment(const upgrade::VersionRefs& version, const std::wstring& comment)
{
    // Version text "Rev B" and comment "Upgrade" give "Rev B - Upgrade".
    return version.versionText.empty() ? comment : version.versionText + L" - " + comment;
}

void gvSetVersionComment(IKvdUtilityFactory* factory, long documentId, long version, const std::wstring& text)
{
    if (!factory)
        throw ComError(E_NOINTERFACE, L"IKvdUtilityFactory");
    ComPtr<IUnknown> utility;
    gvThrowIfFailed(factory->CreateUtility(KVD_UTIL_VERSIONCOMMENT, utility.Put()), L"CreateUtility()");
    ComPtr<IKvdVersionCommentUtil> commentUtil = utility.QueryTo<IKvdVersionCommentUtil>();
    gvThrowIfFailed(commentUtil->SetComment(documentId, version, Bstr(text).Get()), L"SetComment()");
    gvThrowIfFailed(commentUtil->Commit(), L"Commit()");
}

long CUpgradeMgr::ReplaceFileCallback::mlOnReplaced(long, long)
{
    // Works with the record and entry given at construction; the ids the vault passes are ignored.
    upgrade::VersionRefs* refs = m_record ? m_record->mpoGetVersion(m_entry->version) : nullptr;
    if (!refs)
        return 0;
    // Set before the comment is tried, so a ComError there leaves the version replaced but m_done
    // false.
    refs->replaced = true;
    try {
        ComPtr<IKvdUtilityFactory> factory = gpoGetUtilityFactory();
        gvSetVersionComment(factory.Get(), m_documentId, m_entry->version, gsReplacedVersionComment(*refs, m_comment));
        m_done = true;
    } catch (const ComError&) {
        // The step sets the comment again after a replace it saw succeed.
    }
    return 0;
}
