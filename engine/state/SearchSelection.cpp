/*
 * Runs one vault search per folder criterion and hands each to the upgrade manager, which collects
 * the results. giRunSelection chooses the source: folders come before CSV pairs, and with neither
 * the manager is emptied. The vault calls share one label naming the current operation, so a
 * single catch block can report which step failed and turn it into -1.
 */
#include "state/SearchSelection.h"
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "analysis/AnalysisUi.h"
#include "state/CsvIdList.h"

namespace {

// Sets one property of the search, the label first so that a failure names it.
void Set(const wchar_t*& label, const wchar_t* name, HRESULT hr)
{
    // The vault call has already run while the arguments were evaluated; only its result is
    // checked here.
    label = name;
    gvThrowIfFailed(hr, label);
}

}  // namespace

std::int32_t giSearchFolders(IKvdVault* vault, const SearchCriteria& criteria, CUpgradeMgr& manager)
{
    const wchar_t* label = L"";
    try {
        if (!vault)
            throw ComError(E_POINTER, label);
        ComPtr<IKvdSearch> search;
        gvThrowIfFailed(vault->CreateSearch(search.Put()), label);
        bool first = true;
        std::int32_t count = 0;
        for (const FolderCriterion& folderCriterion : criteria.folders) {
            // One search object serves all folders, so it is reset and given its conditions again
            // for each of them.
            gvThrowIfFailed(search->Reset(), label);
            Set(label, L"SetFileName()", search->SetFileName(Bstr(criteria.fileNamePattern).Get()));
            Set(label, L"SetFindFiles()", search->SetFindFiles(VARIANT_TRUE));
            Set(label, L"SetFindFolders()", search->SetFindFolders(VARIANT_FALSE));
            Set(label, L"SetFindHistoricStates()", search->SetFindHistoricStates(VARIANT_FALSE));
            Set(label, L"SetFindLockedFiles()", search->SetFindLockedFiles(VARIANT_TRUE));
            Set(label, L"SetFindUnlockedFiles()", search->SetFindUnlockedFiles(VARIANT_TRUE));
            label = L"GetFolderFromPath()";
            ComPtr<IKvdFolder5> folder;
            gvThrowIfFailed(vault->GetFolderFromPath(Bstr(folderCriterion.path).Get(), folder.Put()), label);
            if (!folder)
                continue;
            long folderId = 0;
            gvThrowIfFailed(folder->get_ID(&folderId), label);
            Set(label, L"SetStartFolderID()", search->SetStartFolderID(folderId));
            Set(label, L"SetRecursive()", search->SetRecursive(folderCriterion.recursive ? VARIANT_TRUE : VARIANT_FALSE));
            if (criteria.workflowStateId != -1)
                Set(label, L"SetState()", search->SetState(criteria.workflowStateId));
            for (const VariableCriterion& variable : criteria.variables)
                if (variable.variableId != -1)
                    Set(label, L"AddVariable()", search->AddVariable(variable.variableId, Bstr(variable.value).Get()));
            // A search object without the result interface gives the manager no search.
            ComPtr<IKvdSearchResults> results;
            const HRESULT hr = search->QueryInterface(__uuidof(IKvdSearchResults), results.PutVoid());
            if (hr != E_NOINTERFACE)
                gvThrowIfFailed(hr, label);
            // first is still true only for the first folder that reaches this call: with folders A
            // (unknown to the vault), B and C, A is skipped before it, B passes true and clears
            // the old results, and C passes false and adds to them.
            count += manager.miProcessSearchResults(SUCCEEDED(hr) ? search.Get() : nullptr, first);
            first = false;
        }
        // An empty folder list, or one with only unknown folders, ends here, and the old results
        // still have to go.
        if (first)
            manager.miProcessSearchResults(nullptr, true);
        return count;
    } catch (const ComError& e) {
        gvShowComFailure(label, e.GetErrorCode());
        return -1;
    }
}

std::int32_t giRunSelection(IKvdVault* vault, const SearchCriteria& criteria, CUpgradeMgr& manager)
{
    if (!criteria.folders.empty())
        return giSearchFolders(vault, criteria, manager);
    if (!criteria.csvIdPairs.empty())
        return giSelectCsvIds(vault, criteria.csvIdPairs, manager);
    manager.mvDeleteSearchResults();
    manager.mvDeleteFiles();
    return 0;
}
