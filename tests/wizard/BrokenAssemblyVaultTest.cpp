// The broken assembly warning against the stand-in vault: the vault names the
// parents that overwriting the selected parts would break, and OK adds the
// parents the dialog shows to the selection.
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <algorithm>
#include <set>
#include <thread>
#include "Bstr.h"
#include "BrokenAssemblyWarningDlg.h"
#include "GuiTestUtil.h"
#include "Screenshot.h"
#include "VaultFixture.h"
#include "WizardResource.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

// Adds GDI+ and the dialog's controls to the vault fixture, and builds the two inputs of the
// scenario: a selection of parts and the vault's answer about the parents they would break.
class BrokenAssemblyVaultTest : public VaultAnalysisTest {
protected:
    void SetUp() override
    {
        VaultAnalysisTest::SetUp();
        gvInitTestControls();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&m_gdiplus, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override
    {
        // The test moves the manager into the wizard, so it is destroyed here, while what the base
        // class set up still exists. The remaining steps undo SetUp in reverse order.
        m_wizard.m_manager.reset();
        Gdiplus::GdiplusShutdown(m_gdiplus);
        VaultAnalysisTest::TearDown();
    }

    // Every other part as a ticked search result, entered into the files map
    // as the search readers do.
    std::vector<std::int32_t> SelectParts(CUpgradeMgr& manager)
    {
        std::vector<std::int32_t> ids;
        int parts = 0;
        for (const VaultGenDocument& d : m_generated.mvDocuments) {
            // The counter advances only for documents of type 1, because the first condition cuts
            // the second one short. Of five such documents the first, third and fifth are taken,
            // whatever lies between them.
            if (d.miType != 1 || parts++ % 2)
                continue;
            auto* record = new Record();
            record->documentId = static_cast<std::int32_t>(d.mlID);
            record->folderId = static_cast<std::int32_t>(d.mlFolderID);
            record->name = d.msName;
            // The list and the map hold the same pointer, so a change made through one is seen
            // through the other.
            manager.m_searchResults.push_back(record);
            manager.m_files[record->documentId] = record;
            ids.push_back(record->documentId);
        }
        return ids;
    }

    // The vault's broken-reference query for the ids, with one more record
    // copied from the first answer but without its referenced id.
    SafeArray BrokenParents(const std::vector<std::int32_t>& ids, std::int32_t& unusableParent)
    {
        ComPtr<IKvdUtilityFactory> factory = m_vault.QueryTo<IKvdUtilityFactory>();
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(S_OK, factory->CreateUtility(KVD_UTIL_REPLACE, unknown.Put()));
        ComPtr<IKvdReplaceUtil> replace = unknown.QueryTo<IKvdReplaceUtil>();
        SafeArray input(::SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(ids.size())));
        {
            // The inner block ends the accessor's life before the array is handed to the vault
            // call.
            SafeArrayData<long> data(input.Get());
            for (size_t i = 0; i < ids.size(); ++i)
                data[i] = ids[i];
        }
        SAFEARRAY* in = input.Get();
        SafeArray answer;
        EXPECT_EQ(S_OK, replace->GetBrokenReferences(&in, answer.Put()));
        const LONG count = answer.Count();
        EXPECT_GT(count, 0);

        IRecordInfo* info = nullptr;
        EXPECT_EQ(S_OK, ::GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdBrokenParent), &info));
        // One slot more than the answer has; the extra record goes to index count.
        SafeArray all(::SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(count + 1), info));
        info->Release();
        SafeArrayData<KvdBrokenParent> from(answer.Get());
        SafeArrayData<KvdBrokenParent> to(all.Get());
        std::set<long> parents;
        for (LONG i = 0; i < count; ++i) {
            // The assignment copies only the BSTR pointers. The next two lines replace them with
            // copies, since both arrays free their texts and would otherwise free the same ones
            // twice.
            to[i] = from[i];
            to[i].bsParentPath = ::SysAllocString(from[i].bsParentPath);
            to[i].bsRefPath = ::SysAllocString(from[i].bsRefPath);
            parents.insert(from[i].lParentDocumentID);
        }
        // A document that is neither selected nor a broken parent, named by an
        // unusable record.
        unusableParent = 0;
        // Takes the first document outside both sets. If there is none, unusableParent stays 0 and
        // the test stops at its assertion.
        for (const VaultGenDocument& d : m_generated.mvDocuments)
            if (!parents.count(static_cast<long>(d.mlID)) &&
                std::find(ids.begin(), ids.end(), static_cast<std::int32_t>(d.mlID)) == ids.end()) {
                unusableParent = static_cast<std::int32_t>(d.mlID);
                // The parent and folder ids come from a real document; the 0 after the path is the
                // missing referenced id for which the dialog must drop the record.
                to[count] = {static_cast<long>(d.mlID), static_cast<long>(d.mlFolderID), ::SysAllocString(L"\\x.vtnasm"),
                             0, 1, ::SysAllocString(L"\\p.vtnprt")};
                break;
            }
        return all;
    }

    ULONG_PTR m_gdiplus = 0;
};

TEST_F(BrokenAssemblyVaultTest, OkAddsTheShownParentsToTheSelection)
{
    VaultGenOptions o;
    o.muSeed = 23;
    o.miDocuments = 60;
    o.miFolders = 3;
    o.mdLockedByOtherShare = 0;
    mvMakeVault(&o);
    m_manager->m_recordsOwned = false;
    // m_manager is empty after the move, so the flag is set before it and the reference is taken
    // from the wizard after it.
    m_wizard.m_manager = std::move(m_manager);
    CUpgradeMgr& manager = *m_wizard.m_manager;
    const std::vector<std::int32_t> parts = SelectParts(manager);
    ASSERT_FALSE(parts.empty());
    std::int32_t unusable = 0;
    SafeArray parents = BrokenParents(parts, unusable);
    ASSERT_NE(unusable, 0) << "every document of the generated vault is selected or a broken parent";

    CBrokenAssemblyWarningDlg dialog(parents.Get(), msRootPath(), nullptr);
    ASSERT_TRUE(dialog.mbCollectBrokenParents());
    // A set, because several shown records may name the same parent, which is expected in the
    // selection only once.
    std::set<std::int32_t> shown;
    for (const KvdBrokenParent& record : dialog.GetShownRecords())
        shown.insert(record.lParentDocumentID);
    EXPECT_FALSE(shown.count(unusable));

    const DWORD ui = ::GetCurrentThreadId();
    // DoModal blocks this thread, so the clicks come from another one. Expanding the list serves
    // the screenshot; OK alone adds the parents.
    std::thread user([&] {
        HWND wnd = ghWaitThreadDialog(ui, [](HWND w) { return gsWindowText(w) == L"Broken assembly warning"; });
        if (!wnd)
            return;
        ::PostMessageW(::GetDlgItem(wnd, IDC_BROKEN_DETAILS), BM_CLICK, 0, 0);
        gbWaitUntil([&] { return ::IsWindowVisible(::GetDlgItem(wnd, IDC_BROKEN_LIST)) != FALSE; });
        gvShowOnTopPainted(wnd);
        gsSaveScreenshot(wnd, L"vault-parents");
        ::PostMessageW(::GetDlgItem(wnd, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    user.join();

    std::set<std::int32_t> added;
    // Added records are expected behind the selected parts, so with 10 parts the new ones start at
    // index 10.
    for (std::int64_t i = parts.size(); i < manager.miGetSearchResultCount(); ++i) {
        const Record* record = manager.mpoGetSearchResult(static_cast<std::int32_t>(i));
        EXPECT_TRUE(record->upgrade);
        EXPECT_FALSE(record->shared) << record->documentId;
        added.insert(record->documentId);
    }
    EXPECT_EQ(added, shown);
    EXPECT_FALSE(added.count(unusable));
    // The sets above would hide a parent added twice. With 10 parts and 4 distinct parents the
    // count must be 14; a repeated parent would make it 15.
    EXPECT_EQ(manager.miGetSearchResultCount(), static_cast<std::int64_t>(parts.size() + shown.size()));
}

}  // namespace
