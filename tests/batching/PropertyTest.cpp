// Random vaults through the whole batching, in every mode: in every lot no
// version stands before a version it references, and no version stands twice.
#include <map>
#include <random>
#include <set>
#include "BatchingFixture.h"
#include "batching/LevelBuilder.h"

namespace {

// One row of settings, handed to SetMode in this order.
struct ModeCase {
    UpgradeMode mode;
    bool allVersions;
    bool latestParent;
    bool latestWithRevision;
};

// OverwriteVersion with all three switches off is left out: it places nothing, so it could never
// satisfy the check that each row was batched at least once.
const ModeCase kModes[] = {
    {UpgradeMode::NewVersion, false, false, false},
    {UpgradeMode::NewVersionMoveRevision, false, false, false},
    {UpgradeMode::NewVersionIncrementRevision, false, false, false},
    {UpgradeMode::OverwriteAllVersions, false, false, false},
    {UpgradeMode::OverwriteVersion, false, true, false},
    {UpgradeMode::OverwriteVersion, true, false, false},
    {UpgradeMode::OverwriteVersion, false, false, true},
    {UpgradeMode::OverwriteVersion, true, true, false},
};

class BatchingPropertyTest : public BatchingTest {
protected:
    // Documents in layers: parts at the bottom, subassemblies used by several
    // assemblies, drawings of models; each version references documents of
    // lower layers only, so a cycle is cut before it forms. Some versions of a
    // parent reference older versions of a child.
    void Generate(std::mt19937& rng)
    {
        Reset();
        // coin gives 0 to 3, so a test for 0 hits one time in four and a test for not 0 three
        // times in four.
        std::uniform_int_distribution<int> layers(2, 6), width(1, 10), versions(1, 3), coin(0, 3);
        const int layerCount = layers(rng);
        std::vector<std::vector<std::int32_t>> byLayer(static_cast<size_t>(layerCount));
        std::int32_t next = 1;
        for (int l = 0; l < layerCount; ++l) {
            const int n = width(rng);
            for (int k = 0; k < n; ++k) {
                const char type = l == 0 ? 'p' : 'a';
                // About three quarters of the documents are selected, and folders 1 and 2 are
                // equally likely.
                auto* r = Add(next, versions(rng), type, 1 + coin(rng) % 2, coin(rng) != 0);
                // The draw stands before the layer test and is therefore taken for assemblies too.
                // Swapping the two conditions would shift the random sequence and change the
                // vaults generated from a given seed.
                if (coin(rng) == 0 && l == 0)
                    r->folderId = 0;  // an internal file now and then
                byLayer[static_cast<size_t>(l)].push_back(next++);
            }
        }
        for (int l = 1; l < layerCount; ++l)
            for (std::int32_t parent : byLayer[static_cast<size_t>(l)]) {
                auto* p = manager.m_files[parent];
                for (int v = 1; v <= p->latestVersion; ++v) {
                    // Keeps a child to one reference for each parent version; a repeated draw is
                    // dropped and not replaced, so a version ends up with one to four references.
                    std::set<std::int32_t> used;
                    const int refs = 1 + coin(rng);
                    for (int i = 0; i < refs; ++i) {
                        // Any lower layer may be chosen, not just the next one, which makes the
                        // same document reachable at different depths.
                        const auto& lower = byLayer[static_cast<size_t>(std::uniform_int_distribution<int>(0, l - 1)(rng))];
                        const std::int32_t child = lower[std::uniform_int_distribution<size_t>(0, lower.size() - 1)(rng)];
                        if (!used.insert(child).second)
                            continue;
                        const int latest = manager.m_files[child]->latestVersion;
                        Ref(parent, v, child, std::uniform_int_distribution<int>(1, latest)(rng));
                    }
                }
            }
        // Drawings of some models.
        const std::int32_t models = next - 1;
        // The number of models was taken before this loop adds ids, so a drawing refers to a part
        // or an assembly and never to another drawing. There are none to three drawings.
        for (int d = 0, n = coin(rng); d < n; ++d) {
            Add(next, versions(rng), 'd');
            for (int v = 1; v <= manager.m_files[next]->latestVersion; ++v) {
                const std::int32_t model = std::uniform_int_distribution<std::int32_t>(1, models)(rng);
                Ref(next, v, model, manager.m_files[model]->latestVersion);
            }
            ++next;
        }
    }

    // Position of every entry when the lot's levels are read in order.
    void CheckLot(const CUpgradeMgr::Lot& lot, const ModeCase& mode, const std::string& where)
    {
        // Filled completely before any reference is checked. Comparing during the first pass would
        // miss a referenced document that stands later, which is exactly the error looked for.
        std::map<std::int32_t, std::vector<std::pair<size_t, std::int16_t>>> at;  // doc -> (position, version)
        std::set<std::tuple<std::int32_t, std::int32_t, std::int16_t>> seen;
        size_t position = 0;
        for (const auto& level : lot)
            for (const auto& e : level) {
                at[e.first].emplace_back(position++, e.second.version);
                // The folder belongs to the key, so the same version in two folders is not taken
                // as a repetition.
                EXPECT_TRUE(seen.emplace(e.first, e.second.folderId, e.second.version).second)
                    << where << ": " << e.first << "." << e.second.version << " twice";
                EXPECT_NE(manager.m_files[e.first]->folderId, 0) << where;
            }
        const bool newVersions = gbCreatesNewVersions(mode.mode);
        position = 0;
        for (const auto& level : lot)
            for (const auto& e : level) {
                const size_t here = position++;
                const auto* version = manager.m_files[e.first]->mpoGetVersion(e.second.version);
                for (const auto& ref : version->references) {
                    auto it = at.find(ref.first);
                    // A referenced document may be absent from the lot, for instance an internal
                    // file. Only the order of what is there is judged here; completeness is
                    // checked elsewhere for some of the modes.
                    if (it == at.end())
                        continue;
                    // A reference is served by the document at that version
                    // or higher (new versions: at any version).
                    bool stands = false, before = false;
                    // One serving entry before the user is enough. For a reference to 5.1 from
                    // position 3, an entry 5.2 at position 0 satisfies it, while 5.1 at position 7
                    // alone fails. If the lot holds only versions below the one referenced, stands
                    // remains false and the check passes, except in the new-version modes, where
                    // any version serves.
                    for (const auto& [p, v] : it->second)
                        if (newVersions || v >= ref.second.version) {
                            stands = true;
                            before = before || p < here;
                        }
                    EXPECT_TRUE(!stands || before) << where << ": " << e.first << "." << e.second.version
                                                   << " before " << ref.first << "." << ref.second.version;
                }
            }
    }

    // Documents a lot must hold in the new-version modes: everything the lot's
    // main files reach through latest versions, except internal files.
    std::set<std::int32_t> Reached(const CUpgradeMgr::Lot& lot)
    {
        std::set<std::int32_t> reached;
        std::vector<std::int32_t> todo;
        // The walk starts from the main files found in the lot itself, those that no document
        // references.
        for (const auto& level : lot)
            for (const auto& e : level)
                if (manager.m_files[e.first]->referencingParents == 0)
                    todo.push_back(e.first);
        while (!todo.empty()) {
            const std::int32_t d = todo.back();
            todo.pop_back();
            // A document seen before is not expanded again, so shared subassemblies cost one
            // visit.
            if (!reached.insert(d).second)
                continue;
            const auto* r = manager.m_files[d];
            for (const auto& ref : r->mpoGetVersion(r->latestVersion)->references)
                todo.push_back(ref.first);
        }
        // Internal files are removed only after the walk, since the lot never holds them. erase
        // returns the next valid iterator, so the loop must not advance it again.
        for (auto it = reached.begin(); it != reached.end();)
            it = manager.m_files[*it]->folderId == 0 ? reached.erase(it) : std::next(it);
        return reached;
    }
};

TEST_F(BatchingPropertyTest, EveryLotKeepsReferenceOrderAndPlacesEachVersionOnce)
{
    // A fixed seed makes a failing vault number repeatable with the same toolchain; the standard
    // does not fix the results of the distributions, so another library may generate other vaults.
    std::mt19937 rng(20261218);
    std::set<size_t> modesBatched;  // every mode must have been exercised
    for (int vault = 0; vault < 600; ++vault) {
        const size_t modeIndex = static_cast<size_t>(vault) % std::size(kModes);
        const ModeCase& mode = kModes[modeIndex];
        Generate(rng);
        SetMode(mode.mode, mode.allVersions, mode.latestParent, mode.latestWithRevision);
        // One to three lots in turn. With eight mode rows, three lot counts and concatenation off
        // in every fifth vault, all combinations recur after 120 vaults, so each comes up five
        // times in 600.
        manager.m_workInstructionFileCount = 1 + vault % 3;
        host.concatenationSet = vault % 5 == 0;
        host.concatenationValue = 1;
        host.whereUsed.clear();
        // The where-used query names some versions of every main file.
        for (const auto& [id, r] : manager.m_files)
            if (r->latestVersion > 1)
                host.whereUsed.emplace_back(id, r->latestVersion - 1);
        host.messages.clear();
        const bool made = gbCalcBatches(manager, host);
        const std::string where = "vault " + std::to_string(vault) + " mode " +
                                  std::to_string(static_cast<int>(mode.mode));
        // A random vault can legitimately have nothing to place. The failure must then have been
        // explained by exactly one message, and there are no lots to check.
        if (!made) {
            ASSERT_EQ(host.messages.size(), 1u) << where;
            continue;
        }
        // Recorded only after a successful run; otherwise a mode that fails on each vault would
        // pass without one order check.
        modesBatched.insert(modeIndex);
        for (size_t l = 0; l < manager.m_lots.size(); ++l)
            CheckLot(manager.m_lots[l], mode, where + " lot " + std::to_string(l));
        // The internal batches are formed from a lot and have the same shape, so the same rules
        // are checked on them again.
        CheckLot(manager.m_internalBatches, mode, where + " internal batches");
        if (gbCreatesNewVersions(mode.mode))
            for (size_t l = 0; l < manager.m_lots.size(); ++l) {
                std::set<std::int32_t> held;
                for (const auto& level : manager.m_lots[l])
                    for (const auto& e : level)
                        held.insert(e.first);
                // Equality works both ways: a document the main files reach must not be missing,
                // and nothing they do not reach may have been added.
                EXPECT_EQ(held, Reached(manager.m_lots[l])) << where << " lot " << l;
            }
        if (mode.mode == UpgradeMode::OverwriteAllVersions)
            for (const auto& lot : manager.m_lots)
                for (const auto& level : lot)
                    for (const auto& e : level) {
                        const auto* r = manager.m_files[e.first];
                        // Only main files are guaranteed all their versions; a referenced document
                        // may appear just at the versions asked for.
                        if (r->referencingParents != 0)
                            continue;
                        // Each version from 1 to the latest must stand somewhere in the same lot,
                        // in whichever level.
                        for (int v = 1; v <= r->latestVersion; ++v) {
                            bool found = false;
                            for (const auto& l2 : lot)
                                for (const auto& e2 : l2)
                                    found = found || (e2.first == e.first && e2.second.version == v);
                            EXPECT_TRUE(found) << where << ": main " << e.first << " version " << v;
                        }
                    }
    }
    EXPECT_EQ(modesBatched.size(), std::size(kModes));
}

// Skipping walks repeated inside a level is only a shortcut: the lots are the
// same with it and without it.
TEST_F(BatchingPropertyTest, SkippingRepeatedWalksChangesNoLot)
{
    for (int vault = 0; vault < 200; ++vault) {
        const ModeCase& mode = kModes[static_cast<size_t>(vault) % std::size(kModes)];
        std::string lots[2];
        for (int pass = 0; pass < 2; ++pass) {
            // Seeded anew in each pass, so both passes batch an identical vault and any difference
            // comes from the shortcut alone.
            std::mt19937 rng(1000 + vault);
            Generate(rng);
            SetMode(mode.mode, mode.allVersions, mode.latestParent, mode.latestWithRevision);
            manager.m_workInstructionFileCount = 1 + vault % 3;
            // Pass 0 runs with the shortcut, pass 1 without it.
            LevelBuilder::mvSetSkipRepeatedWalks(pass == 0);
            gbCalcBatches(manager, host);
            // The slash marks the end of a lot, so an entry that moves from one lot to the next
            // changes the string as well.
            for (const auto& lot : manager.m_lots)
                lots[pass] += Describe(lot) + "/";
        }
        // The switch is static and outlives this test, so it is turned on again for whatever runs
        // next.
        LevelBuilder::mvSetSkipRepeatedWalks(true);
        EXPECT_EQ(lots[0], lots[1]) << "vault " << vault;
    }
}

}  // namespace
