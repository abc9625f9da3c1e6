// The reference validation of the coordinator: which analysed documents
// reference versions that are not the latest, through the vault's older
// revision object or its newer reference and tag utility.
#include <map>
#include <vector>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "Lexara.h"
#include "analysis/AnalysisUi.h"
#include "analysis/AnalysisVault.h"
#include "manager/UpgradeMgr.h"
#include "util/Str.h"
#include "util/TranslatedFormat.h"
#include "util/Text.h"

namespace {

// Puts the HRESULT into the translated text as an unsigned number, so the text of each id passed
// here needs exactly one %X placeholder.
void gvShowCodeBox(int id, const wchar_t* english, HRESULT hr)
{
    giAnalysisMessageBox(nullptr, gsFormat(gsTranslatedFormat(id, english).c_str(), static_cast<unsigned>(hr)),
                         MB_OK | MB_ICONERROR);
}

// The Yes/No question of text 21 over the list; true for Yes.
bool gbAskToContinue(const std::wstring& list)
{
    std::wstring message = gsText(
        21, L"Some files have external references that are not of the latest version of those files. This can cause "
            L"problems with the upgrade utility as only the latest version of all files are upgraded. If you "
            L"continue all assemblies depending those files are automatically excluded from upgrade process. Do you "
            L"want to continue?");
    return giShowFilesDialog(true, gsText(22, L"Warning"), message, list, nullptr) == IDYES;
}

// One selection record per record of the files map, in document id order, as
// an array of the vault type library's record type.
SAFEARRAY* gpoCreateQueryArray(const std::map<std::int32_t, CUpgradeMgr::_CONVFILEINFO*>& files)
{
    ComPtr<IRecordInfo> info;
    // Looks the record type up by GUID in version 5.29 of the type library. A failure throws,
    // which sends mbValidateReferences to the older interface.
    if (FAILED(::GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 0, __uuidof(KvdSelItem), info.Put())) || !info)
        throw ComError(E_FAIL, L"Couldn't get record info from guids.");
    SAFEARRAY* array =
        ::SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(files.size()), info.Get());
    if (!array)
        throw ComError(E_OUTOFMEMORY, L"SafeArrayCreateVectorEx failed.");
    // Holds the array while it is being filled. Detach at the end passes ownership to the caller,
    // which has to destroy it.
    SafeArray owner(array);
    if (!files.empty()) {
        SafeArrayData<KvdSelItem> items(array);
        std::size_t i = 0;
        for (const auto& item : files) {
            items[i].lDocumentID = item.first;
            // A map entry without a record is still queried, with folder id 0, so the array has
            // one element for each map entry.
            items[i].lFolderID = item.second ? item.second->folderId : 0;
            ++i;
        }
    }
    return owner.Detach();
}

}  // namespace

// Prefers the newer utility and uses the older object when the vault is absent, its version is too
// low or the newer way throws. Only an exception causes the switch: a plain false from
// mbValidateReferencesNew, such as a declined question or a failed check, is returned as it is.
bool CUpgradeMgr::mbValidateReferences()
{
    ComPtr<IKvdVault> vault = gpoGetAnalysisVault();
    bool useNew = false;
    if (vault) {
        long major = 0, minor = 0;
        // A failed version call leaves useNew false. Only the major number decides: 9.0 takes the
        // newer way, 8.9 the older.
        useNew = SUCCEEDED(vault->GetApiVersion(&major, &minor)) && major >= 9;
    }
    if (useNew) {
        try {
            return mbValidateReferencesNew();
        } catch (const ComError&) {
            // The query array could not be built: the older interface instead.
        }
    }
    try {
        return mbValidateReferencesOld();
    } catch (const ComError&) {
        return mbValidateReferencesOld();  // a second failure reaches the analysis
    }
}

// Returns false when the revision object can't be had, the check fails or the user declines to
// continue. Findings go into m_nonLatestReferences before the question is asked, so they are there
// whatever the answer.
bool CUpgradeMgr::mbValidateReferencesOld()
{
    ComRef<IUnknown> object = mpoGetOldRevisionObject();
    if (!object)
        return false;
    ComPtr<IKvdRevisionMgr> revisions = object.QueryTo<IKvdRevisionMgr>();
    std::vector<KvdSelItem> query;
    query.reserve(m_files.size());
    for (const auto& item : m_files)
        query.push_back({item.first, item.second ? item.second->folderId : 0});
    SafeArray ids;
    Bstr text;
    // The call fills two results: ids lists the referenced documents, and text holds the list
    // shown in the question at the end. An empty query is passed as count 0 with a null pointer.
    HRESULT hr = revisions->CheckReferences(static_cast<long>(query.size()), query.empty() ? nullptr : query.data(),
                                            ids.Put(), text.Put());
    if (FAILED(hr)) {
        gvShowCodeBox(19, L"Call to check revisions failed.\nError code: 0x0%X", hr);
        return false;
    }
    if (ids.Get() && ids.Count() > 0) {
        long* data = nullptr;
        hr = ::SafeArrayAccessData(ids.Get(), reinterpret_cast<void**>(&data));
        if (FAILED(hr) || !data) {
            gvShowCodeBox(20, L"Failed to access safe array with references.\nError code: 0x0%X", FAILED(hr) ? hr : E_POINTER);
            return false;
        }
        // Copies the ids so that the array can be released before the records are searched.
        std::vector<long> referenced(data, data + ids.Count());
        ::SafeArrayUnaccessData(ids.Get());
        // The older interface names only the referenced documents: every record
        // that references one of them at an older version becomes the
        // referencing document of an entry, so that its ancestors can be
        // excluded; the entry carries the version really referenced.
        for (long documentId : referenced) {
            // Null when the referenced document is not in m_files. Its latest version is then
            // unknown, and any reference to it with a version above 0 counts as a finding.
            const _CONVFILEINFO* target = mpoFindFile(documentId);
            for (const auto& item : m_files) {
                const _CONVFILEINFO* record = item.second;
                if (!record)
                    continue;
                // Collects each outdated version once per record, however many of the record's
                // versions use it. With a latest version of 5 and references at 3, 3, 4 and 5, the
                // set holds 3 and 4, which gives two findings.
                std::set<std::int16_t> versions;
                for (const _VERSIONREFS& entry : record->versions)
                    for (const BatchEntry& reference : entry.references)
                        if (reference.first == documentId && reference.second.version > 0 &&
                            (!target || reference.second.version < target->latestVersion))
                            versions.insert(reference.second.version);
                for (std::int16_t version : versions) {
                    upgrade::NonLatestReference finding;
                    finding.referencingId = record->documentId;
                    finding.referencedId = documentId;
                    finding.referencedVersion = version;
                    m_nonLatestReferences.push_back(finding);
                }
            }
        }
    }
    // An empty text means there is nothing to ask about, and the validation passes.
    if (text.Length() != 0 && !gbAskToContinue(text.Str()))
        return false;
    return true;
}

// Makes one finding per result and also groups the results by referencing document for the
// question. An exception from building the query array leaves this method and makes
// mbValidateReferences fall back to the older interface.
bool CUpgradeMgr::mbValidateReferencesNew()
{
    ComRef<IUnknown> object = mpoGetRevisionTagUtility();
    if (!object)
        return false;
    ComPtr<IKvdRefTagUtil> tags = object.QueryTo<IKvdRefTagUtil>();
    SafeArray query(gpoCreateQueryArray(m_files));
    SafeArray results;
    HRESULT hr = E_FAIL;
    try {
        SAFEARRAY* input = query.Get();
        hr = tags->CheckReferences(&input, results.Put());
    } catch (const ComError& e) {
        // A ComError from the call itself becomes a result code, so it is shown below and gives
        // false instead of starting the fallback.
        hr = e.GetErrorCode();
    }
    // Keyed by document name: results for one document come together even if the utility returns
    // them scattered, and the report is sorted by name.
    std::map<std::wstring, std::vector<std::wstring>> groups;
    if (results.Get() && results.Count() > 0) {
        SafeArrayData<KvdNonLatestRef> data(results.Get());
        for (LONG i = 0, n = results.Count(); i < n; ++i) {
            const KvdNonLatestRef& result = data[static_cast<std::size_t>(i)];
            std::wstring document = result.bsDocument ? result.bsDocument : L"";
            std::wstring referenced = result.bsRefDocument ? result.bsRefDocument : L"";
            // With the English text, a reference to bolt.vtnprt at version 3 of 5 becomes
            // "bolt.vtnprt - Version 3/5".
            groups[document].push_back(gsFormat(gsTranslatedFormat(222, L"%s - Version %d/%d").c_str(), referenced.c_str(),
                                                static_cast<int>(result.lRefVersion),
                                                static_cast<int>(result.lLatestVersion)));
            upgrade::NonLatestReference finding;
            finding.referencingId = result.lDocumentID;
            finding.referencedId = result.lRefDocumentID;
            finding.referencedVersion = static_cast<std::int16_t>(result.lRefVersion);
            m_nonLatestReferences.push_back(finding);
        }
    }
    if (FAILED(hr)) {
        gvShowCodeBox(19, L"Call to check revisions failed.\nError code: 0x0%X", hr);
        return false;
    }
    std::wstring report;
    for (const auto& group : groups) {
        // Each document takes a line of its own, followed by its references, one per line and
        // indented by a tab.
        report += group.first + L"\r\n";
        for (const std::wstring& line : group.second)
            report += L"\t" + line + L"\r\n";
    }
    // The question is asked only if mbCreatesNewVersions holds. Otherwise the method returns true
    // without asking, and the findings stay in m_nonLatestReferences.
    if (!report.empty() && mbCreatesNewVersions() && !gbAskToContinue(report))
        return false;
    return true;
}
