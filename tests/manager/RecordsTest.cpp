/*
 * Checks the manager's bookkeeping without running a batch: the values that new records and a new
 * manager start with, the rule that the first failure reason wins, the mode predicates, the
 * lookups and flag setters, and who deletes the records. The tests drive a FakeManager and read
 * its members directly. Some reach past it: the wizard test sets a process-wide pointer and clears
 * it at the end, the release test counts COM references, and the registry test writes a value
 * under HKEY_LOCAL_MACHINE.
 */
#include <gtest/gtest.h>
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "FakeManager.h"

using upgrade::ConvFileInfo;
using upgrade::FileVersion;

TEST(Records, NewRecordDefaults)
{
    ConvFileInfo r;
    EXPECT_TRUE(r.name.empty());
    EXPECT_TRUE(r.folder.empty());
    EXPECT_EQ(r.documentId, 0);
    EXPECT_EQ(r.folderId, 0);
    // Size and checkedInVersion do not start at 0 as the ids do, so a stored 0 stays distinct from
    // the start value.
    EXPECT_EQ(r.size, 0xFFFFFFFFu);
    EXPECT_EQ(r.checkedInVersion, -1);
    EXPECT_TRUE(r.upgrade);
    // The flags are or-ed together, so a failure says that one of them is set but not which.
    EXPECT_FALSE(r.visited || r.aborted || r.shared || r.folderFixed || r.checkedOutHere || r.unlockFailed ||
                 r.expanded || r.selected);
    EXPECT_TRUE(r.versions.empty());
    EXPECT_FALSE(r.vaultFile);
    EXPECT_EQ(r.stepStatus, FileStepStatus::None);
    EXPECT_EQ(r.whereUsedVersion, 0);
    // With a load factor of 1.0 and at least 8 buckets, eight folder paths fit before the table
    // has to rehash.
    EXPECT_EQ(r.folderPaths.max_load_factor(), 1.0f);
    EXPECT_GE(r.folderPaths.bucket_count(), 8u);

    upgrade::VersionRefs v;
    EXPECT_FALSE(v.noArchiveAction || v.replaced || v.converted || v.saved);
    FileVersion e;
    // A new entry carries the same stamp 0 as a new manager; the reason test below moves the
    // manager to 1 before it records anything.
    EXPECT_EQ(e.reasonBatchStamp, 0u);
    EXPECT_FALSE(e.notReplaced || e.converted || e.processed || e.checkOutFailed || e.conversionFailed ||
                 e.replaceFailed || e.ignored);
}

TEST(Records, ManagerDefaults)
{
    FakeManager m;
    EXPECT_EQ(m.m_currentBatch, 0);
    EXPECT_EQ(m.m_filesSoFar, 0);
    EXPECT_TRUE(m.m_debugLog.m_batchOpeningPending);
    // The kind tells the three members apart (3, 1 and 2); the sum further down is 0 as long as
    // none of them is enabled.
    EXPECT_EQ(m.m_displayDataMark.kind, 3);
    EXPECT_EQ(m.m_customProperties.kind, 1);
    EXPECT_EQ(m.m_rebuildMark.kind, 2);
    EXPECT_EQ(m.m_displayDataMark.enabled + m.m_customProperties.enabled + m.m_rebuildMark.enabled, 0);
    EXPECT_GE(m.m_workerCount, 1);
    EXPECT_EQ(m.msGetLogFilePath(), L"");
    EXPECT_EQ(m.m_batchStamp, 0u);
}

// Each entry keeps the first reason of an internal batch, per reason kind's flag.
TEST(Records, FirstReasonPerBatchStamp)
{
    FakeManager m;
    FileVersion e;
    m.m_batchStamp = 1;
    // Stamp 1 differs from the entry's 0, so this reason is stored and the entry takes over stamp
    // 1. The next two calls find equal stamps and return false, whichever kind of reason they
    // bring.
    EXPECT_TRUE(m.mbSetCheckOutReason(e, L"first"));
    EXPECT_FALSE(m.mbSetConversionReason(e, L"second"));
    EXPECT_FALSE(m.mbSetCheckOutReason(e, L"third"));
    EXPECT_EQ(e.checkOutReason, L"first");
    EXPECT_TRUE(e.checkOutFailed);
    // A refused reason leaves no trace: neither its flag nor its text is set.
    EXPECT_FALSE(e.conversionFailed);
    EXPECT_TRUE(e.conversionReason.empty());
    EXPECT_EQ(e.reasonBatchStamp, 1u);

    m.m_batchStamp = 2;  // the next internal batch may record a reason again
    EXPECT_TRUE(m.mbSetReplaceReason(e, L"replace"));
    EXPECT_EQ(e.replaceReason, L"replace");
    EXPECT_TRUE(e.replaceFailed);
    // Reasons of an earlier batch are not cleared. The entry now holds one from batch 1 and one
    // from batch 2, but only the newer stamp.
    EXPECT_EQ(e.checkOutReason, L"first");
    EXPECT_EQ(e.reasonBatchStamp, 2u);
}

TEST(Records, ModePredicates)
{
    // The mode, latest and withRevision are inputs; createsNew and latestParent are the expected
    // answers.
    struct Case { std::uint32_t mode; bool latest; bool withRevision; bool createsNew; bool latestParent; };
    // Mode 4 appears three times because its answer depends on the flags: latest without the
    // revision gives the latest-parent mode, while adding the revision or dropping latest turns it
    // off. Modes 3 and 4 create no new versions; 5 and 0xFFFFFFFF do, like 0 to 2.
    const Case cases[] = {
        {0, false, false, true, false},
        {1, true, false, true, false},
        {2, false, false, true, false},
        {3, true, false, false, false},
        {4, true, false, false, true},
        {4, true, true, false, false},
        {4, false, false, false, false},
        {5, true, false, true, false},
        {0xFFFFFFFFu, true, false, true, false},
    };
    for (const Case& c : cases) {
        FakeManager m;
        // The revision flag is passed before latest, the reverse of the table's column order.
        m.mvSetVersionOptions(static_cast<UpgradeMode>(c.mode), false, c.withRevision, c.latest, false, false);
        EXPECT_EQ(m.mbCreatesNewVersions(), c.createsNew) << c.mode;
        EXPECT_EQ(m.mbIsLatestParentMode(), c.latestParent) << c.mode << c.latest << c.withRevision;
        // The mode is kept unclamped: 0xFFFFFFFF reads back as -1 in signed 32 bits.
        EXPECT_EQ(m.miGetUpgradeMode(), static_cast<std::int32_t>(c.mode));
    }
}

TEST(Records, SearchResultsAndLookups)
{
    FakeManager m;
    auto* a = new ConvFileInfo;
    m.mvAddSearchResult(a);
    // Adding the same record again keeps one entry. The manager deletes its search results, so a
    // second entry for one pointer would mean deleting it twice.
    m.mvAddSearchResult(a);
    EXPECT_EQ(m.miGetSearchResultCount(), 1);
    EXPECT_EQ(m.mpoGetSearchResult(0), a);
    EXPECT_EQ(m.mpoGetSearchResult(1), nullptr);
    EXPECT_EQ(m.mpoGetSearchResult(-1), nullptr);

    // Looking up an unknown id must not insert an empty slot, as operator[] on the map would.
    EXPECT_EQ(m.mpoFindFile(42), nullptr);
    EXPECT_TRUE(m.m_files.empty());

    // Not owned by the map: emptied without deleting the search result.
    m.m_files[7] = a;
    m.mvDeleteFiles();
    EXPECT_TRUE(m.m_files.empty());
    EXPECT_EQ(m.mpoGetSearchResult(0), a);
    a->name = L"still alive";
    EXPECT_EQ(m.mpoGetSearchResult(0)->name, L"still alive");
}

TEST(Records, VersionFlagsOnlyForExistingVersions)
{
    FakeManager m;
    ConvFileInfo r;
    r.versions.resize(2);
    // Versions are numbered from 1, so version n is versions[n - 1]. With two entries, 0, 3 and -1
    // fall outside and change nothing.
    for (int v : {0, 3, -1})
        m.mvSetVersionConverted(&r, v, true);
    EXPECT_FALSE(r.versions[0].converted || r.versions[1].converted);
    m.mvSetVersionConverted(&r, 2, true);
    m.mvSetVersionSaved(&r, 1, true);
    EXPECT_TRUE(r.versions[1].converted);
    EXPECT_FALSE(r.versions[0].converted);
    EXPECT_TRUE(r.versions[0].saved);
    // A null record is ignored; the call just has to return.
    m.mvSetVersionConverted(nullptr, 1, true);
}

TEST(Records, EnumerationValuesAndTexts)
{
    // These numbers are fixed: an enumerator inserted before one of them would shift its value and
    // fail here.
    EXPECT_EQ(static_cast<int>(FileStepStatus::ArchiveAbandoned), 8);
    EXPECT_EQ(static_cast<int>(ConvertResult::RetryRequested), 5);
    EXPECT_EQ(static_cast<int>(WorkInstructionExitCode::TerminatedNotSaved), 4);
    EXPECT_EQ(static_cast<int>(NotificationEvent::Paused), 4);
    EXPECT_STREQ(gsFileVersionStatusText(FileVersionStatus::UnlockFailure), L"Unlock Failure");
    // A value without a text gives an empty string, not a null pointer.
    EXPECT_STREQ(gsFileVersionStatusText(static_cast<FileVersionStatus>(7)), L"");
    EXPECT_STREQ(gsUpgradeRunStateText(UpgradeRunState::InProcess), L"In Process");
}

TEST(WizardState, ProcessWidePointerAndDefaults)
{
    UpgradeWizardState state;
    EXPECT_EQ(state.m_searchCriteria.workflowStateId, -1);
    for (const auto& v : state.m_searchCriteria.variables)
        EXPECT_EQ(v.variableId, -1);
    EXPECT_FALSE(state.m_searchCriteria.csvMode);
    // The state is a local object, so the process-wide pointer to it must be cleared before the
    // test returns, or later tests would reach a dead object.
    gvSetWizard(&state);
    FakeManager m;
    EXPECT_FALSE(m.mbHasWorkInstructionFile());
    // The same manager sees the new path at once, so the answer comes from the wizard state and
    // not from a copy made when the manager was built.
    state.m_workInstructionPath = L"C:\\x\\a b.wrkins";
    EXPECT_TRUE(m.mbHasWorkInstructionFile());
    m.mvSetVaultName(L"Vault1");
    EXPECT_EQ(state.m_vaultName, L"Vault1");
    gvSetWizard(nullptr);
}

namespace {

// Counts the references that holders release.
class CountedObject : public IUnknown {
public:
    // Refuses each interface asked for and clears the out pointer, as COM requires on failure.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Counts down without deleting, since the objects live on the stack and their counts are read
    // after the last holder is gone.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // The 1 stands for the test itself: one holder makes it 2, and a full release brings it back
    // to 1.
    ULONG refs = 1;
};

}  // namespace

// Records of the search results and of an owning files map are deleted with
// the manager, releasing their vault files; the caches release their objects.
TEST(Records, ManagerReleasesWhatItHolds)
{
    // Declared outside the inner block so that they outlive the manager and can be read after its
    // destructor.
    CountedObject searchFile, mapFile, cached;
    {
        FakeManager m;
        auto* found = new ConvFileInfo;
        // The object implements just the IUnknown methods, so nothing else may be called through
        // this pointer. The ComRef adds its own reference, which takes the count to 2.
        found->vaultFile = ComRef<IKvdFile5>(reinterpret_cast<IKvdFile5*>(&searchFile));
        m.mvAddSearchResult(found);
        auto* analysed = new ConvFileInfo;
        analysed->vaultFile = ComRef<IKvdFile5>(reinterpret_cast<IKvdFile5*>(&mapFile));
        m.m_files[1] = analysed;
        // Without this flag the map would be emptied and its records left alone, as in the lookup
        // test. The record found above is not in the map, so it is not deleted twice.
        m.m_recordsOwned = true;
        m.m_fileCache[1] = ComRef<IKvdFile5>(reinterpret_cast<IKvdFile5*>(&cached));
        EXPECT_EQ(cached.refs, 2u);
        m.mvClearFileCaches();
        EXPECT_EQ(cached.refs, 1u);
        // The first cache has already let go, so the object is put into the other one to give the
        // manager's destruction a cached reference to release.
        m.m_ancestorCache[1] = ComRef<IKvdFile5>(reinterpret_cast<IKvdFile5*>(&cached));
        EXPECT_EQ(searchFile.refs, 2u);
        EXPECT_EQ(mapFile.refs, 2u);
    }
    EXPECT_EQ(searchFile.refs, 1u);
    EXPECT_EQ(mapFile.refs, 1u);
    EXPECT_EQ(cached.refs, 1u);
}

TEST(Records, ToolDwordFromTheMachineKey)
{
    const wchar_t* name = L"ManagerTestValue";
    HKEY key = nullptr;
    // The key is opened with full access under HKEY_LOCAL_MACHINE, so the test stops here for an
    // account without that right.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\TRVT", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    FakeManager m;
    // The 7 shows that a failed read leaves the caller's variable alone; only the successful read
    // turns it into 1.
    std::uint32_t value = 7;
    ::RegDeleteValueW(key, name);
    EXPECT_FALSE(m.mbGetToolDWORD(name, value));
    EXPECT_EQ(value, 7u);
    const DWORD one = 1;
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    EXPECT_TRUE(m.mbGetToolDWORD(name, value));
    EXPECT_EQ(value, 1u);
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 4);
    // The value exists now, but as text, and a type other than REG_DWORD counts as a failed read.
    // Its size of 4 bytes covers the digit and the terminating null.
    EXPECT_FALSE(m.mbGetToolDWORD(name, value));
    ::RegDeleteValueW(key, name);
    ::RegCloseKey(key);
}
