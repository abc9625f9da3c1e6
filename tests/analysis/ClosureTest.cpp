// The reference structure on records held in memory: the walk, cycles,
// exclusions, the slot dealing of the parallel read and the where-used rules.
#include <numeric>
#include "AnalysisFixture.h"
#include "FakeVaultObjects.h"
#include "analysis/RecordSlots.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

struct SlotCase {
    std::size_t records, workers;
    std::vector<std::size_t> sizes;
};

}  // namespace

// Each row gives the size expected for every slot, and the slots joined from first to last must
// equal the input. That rules out lost, repeated and reordered ids together.
TEST(RecordSlots, DealsInOrderWithoutRepeats)
{
    // Seven records on 3 workers give a whole share of 7 / 3 = 2 per slot, and the last slot takes
    // the remainder: 2, 2, 3. With fewer records than workers the share is 0, so 3 on 8 puts one
    // record each into slots 1 to 3 and leaves slot 0 empty.
    const SlotCase cases[] = {
        {3, 8, {0, 1, 1, 1, 0, 0, 0, 0}},
        {7, 3, {2, 2, 3}},
        {16, 8, {2, 2, 2, 2, 2, 2, 2, 2}},
        {9, 4, {2, 2, 2, 3}},
        {1, 1, {1}},
        {0, 4, {0, 0, 0, 0}},
        {10, 9, {1, 1, 1, 1, 1, 1, 1, 1, 2}},
    };
    for (const SlotCase& c : cases) {
        std::vector<int> ids(c.records);
        std::iota(ids.begin(), ids.end(), 1);
        auto slots = gvDealIntoSlots(ids, c.workers);
        // Must stop the test on a mismatch, because the loop below indexes the expected sizes by
        // slot number.
        ASSERT_EQ(c.workers, slots.size());
        std::vector<int> seen;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            EXPECT_EQ(c.sizes[i], slots[i].size()) << c.records << " records on " << c.workers << ", slot " << i;
            seen.insert(seen.end(), slots[i].begin(), slots[i].end());
        }
        EXPECT_EQ(ids, seen) << "every record once, in id order";
    }
}

TEST_F(AnalysisTest, ChildReferencedFromTwoParentVersionsCountsTwiceAndIsExcludedWithItsParent)
{
    mpoAdd(10, 2);
    Record* child = mpoAdd(20, 1);
    mvLink(10, 1, 20);
    mvLink(10, 2, 20);
    m_manager->mvWalkReferences(m_manager->mpoFindFile(10));
    EXPECT_EQ(2, child->referencingParents);
    // Links are kept per parent document and version, so one parent document holding the child in
    // two versions gives two entries and a count of 2.
    EXPECT_EQ((std::set<upgrade::DocVersion>{{10, 1}, {10, 2}}), child->parentLinks);

    // With false the record stays in the list and is only marked aborted, which is why it can
    // still be looked up below.
    m_manager->mvExcludeFile(m_manager->mpoFindFile(10), false);
    EXPECT_EQ(0, child->referencingParents);
    EXPECT_TRUE(child->aborted);
    EXPECT_TRUE(m_manager->mpoFindFile(10)->aborted);
}

TEST_F(AnalysisTest, ExclusionKeepsChildrenOfOtherParentsAndConvertedChildren)
{
    mpoAdd(1, 1);
    mpoAdd(2, 1);
    Record* sharedChild = mpoAdd(30, 1);
    Record* convertedChild = mpoAdd(40, 1);
    // Document 40 has no parent other than 1, so its count falls to 0 with the exclusion; the
    // converted version alone keeps it in the list.
    convertedChild->versions[0].converted = true;
    mvLink(1, 1, 30);
    mvLink(2, 1, 30);
    mvLink(1, 1, 40);
    m_manager->mvWalkReferences(m_manager->mpoFindFile(1));
    m_manager->mvWalkReferences(m_manager->mpoFindFile(2));
    ASSERT_EQ(2, sharedChild->referencingParents);

    // Copied before the exclusion, since the record can no longer be looked up afterwards.
    std::wstring path = m_manager->mpoFindFile(1)->folderPaths.at(1);
    m_manager->mvExcludeFiles({1}, true);
    EXPECT_EQ(nullptr, m_manager->mpoFindFile(1));
    EXPECT_EQ(1u, m_manager->m_excludedFiles.count(path));
    EXPECT_EQ(sharedChild, m_manager->mpoFindFile(30));
    EXPECT_EQ(1, sharedChild->referencingParents);
    EXPECT_EQ(convertedChild, m_manager->mpoFindFile(40)) << "an already converted child stays";
    EXPECT_EQ(0, convertedChild->referencingParents);
}

TEST_F(AnalysisTest, MutuallyReferencingDocumentsAreBothCyclic)
{
    Record* a = mpoAdd(5, 1);
    Record* b = mpoAdd(6, 1);
    mvLink(5, 1, 6);
    mvLink(6, 1, 5);
    // One walk from document 5 has to follow 5 to 6 and back to 5, stop there, and leave both
    // documents registered as cyclic.
    m_manager->mvWalkReferences(a);
    EXPECT_TRUE(m_manager->mbIsCyclicReference(a, 6));
    EXPECT_TRUE(m_manager->mbIsCyclicReference(b, 5));
    EXPECT_FALSE(m_manager->mbIsCyclicReference(b, 7));
    EXPECT_EQ(2u, m_manager->m_cyclicFiles.size());
}

TEST_F(AnalysisTest, VersionLoopsStayWithinTheEntriesARecordHas)
{
    Record* parent = mpoAdd(1, 2);
    Record* child = mpoAdd(2, 1);
    mvLink(1, 2, 2);
    // The record has entries for versions 1 and 2 only, and the link sits in version 2. A loop
    // running up to latestVersion would read entries 3 to 9, which do not exist.
    parent->latestVersion = 9;  // more versions than entries
    m_manager->mvWalkReferences(parent);
    EXPECT_EQ(1, child->referencingParents);
    std::list<std::int32_t> ids;
    m_manager->mvCollectDescendants(parent, ids);
    EXPECT_EQ(std::list<std::int32_t>{2}, ids);
    m_manager->mvExcludeFile(parent, false);
    EXPECT_TRUE(parent->aborted);

    std::vector<BatchEntry> refs;
    // Version numbers start at 1, so 0, 3, 9 and -1 all lie outside the two entries; 9 does so
    // even though it equals latestVersion. Such a version counts as a leaf, has no references and
    // is not in the target format.
    for (int version : {0, 3, 9, -1}) {
        EXPECT_TRUE(m_manager->mbHasLeafVersion(parent, version)) << version;
        m_manager->mvGetReferences(parent, version, refs);
        EXPECT_TRUE(refs.empty()) << version;
        EXPECT_FALSE(m_manager->mbIsVersionInTargetFormat(parent, version)) << version;
    }
    EXPECT_TRUE(m_manager->mbHasLeafVersion(nullptr, 1));
    EXPECT_FALSE(m_manager->mbHasLeafVersion(parent, 2));
    m_manager->mvGetReferences(parent, 2, refs);
    EXPECT_EQ(1u, refs.size());
}

// Child 3 starts with two parents, 1 and 2. Document 1 is both the record passed in and its own
// top level, so handling it in both roles would lower the count to 0 instead of 1.
TEST_F(AnalysisTest, ExcludingATopLevelRecordWithItsAncestorsLowersItsChildrenOnce)
{
    Record* top = mpoAdd(1, 1);
    mpoAdd(2, 1);
    Record* child = mpoAdd(3, 1);
    mvLink(1, 1, 3);
    mvLink(2, 1, 3);
    m_manager->mvWalkReferences(top);
    m_manager->mvWalkReferences(m_manager->mpoFindFile(2));
    ASSERT_EQ(2, child->referencingParents);
    top->vaultFile.Attach(new FakeFile(1, {}));  // nothing uses it: top level

    std::vector<Record*> records{top};
    m_manager->mvExcludeWithAncestors(records);
    EXPECT_EQ(nullptr, m_manager->mpoFindFile(1));
    // The pointer is compared with the list before it is dereferenced in the next check.
    ASSERT_EQ(child, m_manager->mpoFindFile(3));
    EXPECT_EQ(1, child->referencingParents);
}

// The where-used lists lead from 3 to 2 and from 2 to 1. Only document 1 comes out: 2 is an
// intermediate step, and 99 is passed over without ending the search.
TEST_F(AnalysisTest, AncestorsWithoutSelfAreCopiesOfTheTopLevelRecords)
{
    Record* top = mpoAdd(1, 1);
    Record* middle = mpoAdd(2, 1);
    Record* leaf = mpoAdd(3, 1);
    top->vaultFile.Attach(new FakeFile(1, {}));
    middle->vaultFile.Attach(new FakeFile(2, {1}));
    leaf->vaultFile.Attach(new FakeFile(3, {2, 99}));  // 99 has no record

    std::vector<Record*> out;
    m_manager->mvClearVisitedFlags();
    m_manager->mvCollectAncestors(leaf, out, false, false);
    ASSERT_EQ(1u, out.size());
    // The result is a separate object with the same document id, and the caller owns it, hence the
    // delete.
    EXPECT_NE(top, out[0]);
    EXPECT_EQ(1, out[0]->documentId);
    delete out[0];

    out.clear();
    std::vector<Record*> alone;
    // The flags outlive a search, and this one starts at a record the previous search already
    // reached.
    m_manager->mvClearVisitedFlags();
    m_manager->mvCollectAncestors(top, alone, false, false);
    ASSERT_EQ(1u, alone.size()) << "a record nothing uses is its own top level";
    EXPECT_EQ(1, alone[0]->documentId);
    delete alone[0];

    EXPECT_TRUE(m_manager->mvAbortAncestors(leaf));
    EXPECT_TRUE(leaf->aborted);
    EXPECT_TRUE(middle->aborted);
    EXPECT_TRUE(top->aborted);
}

// Three outcomes are told apart: a record whose users cannot be asked for fails, an id without a
// record is reported but does not fail, and a vault error is both reported and a failure.
TEST_F(AnalysisTest, AncestorSearchFailures)
{
    Record* orphan = mpoAdd(7, 1);  // no vault file and no vault to ask
    std::list<upgrade::NonLatestReference> list(1);
    list.front().referencingId = 7;
    std::vector<Record*> out;
    EXPECT_FALSE(m_manager->mbGetAncestors(list, out, false));
    EXPECT_FALSE(m_manager->mvAbortAncestors(orphan));

    list.front().referencingId = 1234;
    // Emptied so that the box counted below comes from the unknown id and not from the failures
    // above.
    m_boxes.clear();
    EXPECT_TRUE(m_manager->mbGetAncestors(list, out, false));
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(L"Error: mbGetAncestors failed to find file ID 1234 in list of files to convert.", m_boxes[0]);

    Record* failing = mpoAdd(8, 1);
    auto* file = new FakeFile(8, {});
    file->m_whereUsedResult = E_ACCESSDENIED;
    failing->vaultFile.Attach(file);
    list.front().referencingId = 8;
    EXPECT_FALSE(m_manager->mbGetAncestors(list, out, false)) << "a vault failure ends the search";
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(2u, m_boxes.size()) << "and is shown";
    EXPECT_FALSE(m_boxes[1].empty());
}

TEST_F(AnalysisTest, WhereUsedPairsAreTakenOnlyInTheRevisionModes)
{
    m_manager->m_whereUsedPairs = {{1, 2}, {3, 1}};
    // Neither revision mode is on, so even the unlisted pair 9, 9 is accepted and the list stays
    // untouched.
    EXPECT_TRUE(m_manager->mbTakeWhereUsedPair(false, 9, 9));
    m_manager->m_overwriteLatestWithRevision = true;
    EXPECT_FALSE(m_manager->mbTakeWhereUsedPair(false, 9, 9));
    // A first argument of true accepts an unlisted pair even in a revision mode.
    EXPECT_TRUE(m_manager->mbTakeWhereUsedPair(true, 9, 9));
    EXPECT_TRUE(m_manager->mbTakeWhereUsedPair(false, 1, 2));
    EXPECT_FALSE(m_manager->mbTakeWhereUsedPair(false, 1, 2)) << "a pair is taken once";
    m_manager->m_overwriteLatestWithRevision = false;
    m_manager->m_overwriteVersionWithRevision = true;
    EXPECT_TRUE(m_manager->mbTakeWhereUsedPair(false, 3, 1));
    // Both pairs were removed by the calls that matched them, one in each mode.
    EXPECT_TRUE(m_manager->m_whereUsedPairs.empty());
}

TEST_F(AnalysisTest, DroppingClampsReferencingParentsAtZero)
{
    Record* parent = mpoAdd(1, 1);
    Record* child = mpoAdd(2, 1);
    mvLink(1, 1, 2);
    mvLink(1, 1, 2, 1, 3);  // the same child through a second folder
    // Set by hand without a walk, so the count is lower than the two links. Dropping the parent
    // subtracts one per link, 1 - 2 = -1, which has to end as 0.
    child->referencingParents = 1;
    std::vector<Record*> drop{parent};
    m_manager->mvDropFiles(drop);
    EXPECT_EQ(nullptr, m_manager->mpoFindFile(1));
    EXPECT_EQ(0, child->referencingParents);
}

TEST_F(AnalysisTest, PrefetchFailureEndsTheAnalysisWithAMessage)
{
    auto* vault = new StubVault;
    vault->m_objectsResult = E_ACCESSDENIED;
    m_wizard.m_vault.Attach(vault);
    auto* result = new Record();
    result->documentId = 12;
    result->folderId = 2;
    m_manager->m_searchResults.push_back(result);
    EXPECT_FALSE(m_manager->PreAnalyze(nullptr));
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(L"The vault is not reachable.", m_boxes[0]);
    // The single event shows that the analysis stopped at the prefetch and announced no later
    // step.
    EXPECT_EQ(std::vector<std::wstring>{L"Retrieving file information..."}, m_events);
}

TEST_F(AnalysisTest, ParallelReadWorkersInitialiseComAndDropWhatTheyCannotRead)
{
    m_wizard.m_vaultName = L"NoSuchVaultView";  // no worker gets a connection
    // Eight records on 4 workers make slots of two.
    m_manager->m_workerCount = 4;
    std::vector<FakeFile*> files;
    for (std::int32_t id = 1; id <= 8; ++id) {
        Record* record = mpoAdd(id, 1);
        auto* file = new FakeFile(id, {});
        file->m_enumeratorResult = id == 3 ? E_FAIL : S_OK;  // S_OK without an enumerator fails too
        record->vaultFile.Attach(file);
        files.push_back(file);
    }
    // The read drops the records and with them their hold on the files. The extra reference keeps
    // each file alive until its notes are checked below.
    for (FakeFile* file : files)
        file->AddRef();
    // Keeps the log text in memory, where the last loop searches it for one line per document.
    m_manager->m_debugLog.m_buffered = true;
    m_manager->mvReadReferencesParallel();
    // The test's own thread has no COM: whichever thread ran a block initialised it.
    for (FakeFile* file : files) {
        // The field starts at 0 and no Windows thread has that id, so any other value proves that
        // the enumerator was requested.
        EXPECT_NE(0u, file->m_enumeratorThread.load());
        EXPECT_TRUE(file->m_enumeratorWithCom) << "COM was initialised on the worker";
        file->Release();
    }
    EXPECT_TRUE(m_manager->m_files.empty()) << "nothing is kept without versions";
    EXPECT_EQ(8u, m_manager->m_excludedFiles.size());
    for (std::int32_t id = 1; id <= 8; ++id)
        EXPECT_NE(std::wstring::npos, m_manager->m_debugLog.m_buffer.find(
                                          L"::Record of document " + std::to_wstring(id) + L" (doc" + std::to_wstring(id) +
                                          L".vtnasm) dropped: a vault call failed"))
            << id;
}
