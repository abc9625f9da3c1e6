// Properties of the file format: what the writer writes loads back as it was,
// for generated lots and settings; a damaged copy of a real file is refused or
// loads as a file the writer could have made.
#include "WifFakes.h"
#include <cstdio>
#include <map>
#include <random>
#include "wif/WifBlocks.h"
#include "util/Str.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Everything a load hands to the manager and the wizard.
struct WifModel {
    struct Entry {
        int doc, folder, version;
        bool processed, converted;
        bool operator==(const Entry&) const = default;
    };
    struct Record {
        int doc, folder;
        bool shared;
        std::vector<bool> converted;  // one per version
        bool operator==(const Record&) const = default;
    };
    struct Group {
        int enabled, scope;  // scope only when enabled
        bool operator==(const Group&) const = default;
    };
    int version = 0;
    std::wstring vaultName, comment, logFolder, prefix, suffix, csvPath;
    bool csvMode = false;
    int mode = 0;
    bool autoBom = false, cosmetic = false, ignoreMissing = false, skipBroken = false, forceRebuild = false,
         processTarget = false, latestParent = false, allVersions = false, latestWithRevision = false,
         activateAll = false, resave = false;
    Group customProperties{}, displayMark{}, rebuildMark{};
    std::vector<int> users;
    std::vector<std::vector<Entry>> batches;
    std::vector<Record> records;
    // The comparison covers each member by itself, so a new field is compared at once. It must
    // then also be filled in FromLoaded, ToWriter and Generate, or it proves nothing.
    bool operator==(const WifModel&) const = default;
};

// Reads the scope of a switched-off option as 0, because the scope is meaningless then and a
// leftover value would make equal models differ.
WifModel::Group GroupOf(const upgrade::CadOption& o)
{
    return {o.enabled, o.enabled ? o.scope : 0};
}

// Collects one comparable value from the two places a load fills, the manager and the wizard. The
// result is a copy, so it stays valid after the next load replaces both.
WifModel FromLoaded(FakeUpgradeMgr& m, const UpgradeWizardState& w)
{
    WifModel x;
    x.version = m.miGetTargetVersion();
    x.vaultName = w.m_vaultName;
    x.comment = m.m_checkInComment;
    x.logFolder = m.m_logFolder;
    x.prefix = w.m_logPrefix;
    x.suffix = w.m_logSuffix;
    x.csvMode = w.m_searchCriteria.csvMode;
    x.csvPath = w.m_searchCriteria.csvPath;
    x.mode = static_cast<int>(m.m_upgradeMode);
    x.autoBom = m.m_autoUpdateBom;
    x.cosmetic = m.m_upgradeCosmeticThreads;
    x.ignoreMissing = m.m_ignoreMissingRefs;
    x.skipBroken = m.m_skipBrokenRefCheck;
    x.forceRebuild = m.m_forceRebuild;
    x.processTarget = m.m_processTargetFormat;
    // This and the next two fields pair with arguments of mvSetVersionOptions in ToWriter, where
    // allVersions comes before latestParent. Swapping two of them on one side only makes the
    // models differ.
    x.latestParent = m.m_overwriteLatestVersion;
    x.allVersions = m.m_overwriteVersionWithRevision;
    x.latestWithRevision = m.m_overwriteLatestWithRevision;
    x.activateAll = m.m_activateAllConfigurations;
    x.resave = m.m_resaveMissingBomData;
    x.customProperties = GroupOf(m.m_customProperties);
    x.displayMark = GroupOf(m.m_displayDataMark);
    x.rebuildMark = GroupOf(m.m_rebuildMark);
    x.users.assign(w.m_usersToNotify.begin(), w.m_usersToNotify.end());
    // Only the first lot is read; with no lots at all the model simply has no batches.
    if (!m.m_lots.empty()) {
        for (const auto& batch : m.m_lots[0]) {
            // Added before the entries are looked at, so an empty batch still counts and the
            // number of batches is compared too.
            x.batches.emplace_back();
            for (const BatchEntry& e : batch)
                x.batches.back().push_back(
                    {e.first, e.second.folderId, e.second.version, e.second.processed, e.second.converted});
        }
    }
    // Taken in the manager's order. The comparison is on lists, so records in another order count
    // as different.
    for (const upgrade::ConvFileInfo* r : m.m_searchResults) {
        WifModel::Record record{r->documentId, r->folderId, r->shared, {}};
        for (const auto& v : r->versions)
            record.converted.push_back(v.converted);
        x.records.push_back(record);
    }
    return x;
}

// Sets the writer's side (manager, wizard, vault) so that it writes the model.
void ToWriter(const WifModel& x, FakeUpgradeMgr& m, UpgradeWizardState& w, FakeWifVault& vault)
{
    // The manager is new for each save, but the wizard and the vault are used again. Their fields
    // must therefore be assigned here each time, even when empty, or values of an earlier model
    // would get into the file.
    m.mvSetTargetVersion(x.version);
    vault.m_name = x.vaultName;
    vault.m_reachable = true;
    m.m_checkInComment = x.comment;
    m.mvSetLogFolder(x.logFolder);
    w.m_logPrefix = x.prefix;
    w.m_logSuffix = x.suffix;
    w.m_searchCriteria.csvMode = x.csvMode;
    w.m_searchCriteria.csvPath = x.csvPath;
    m.mvSetVersionOptions(static_cast<UpgradeMode>(x.mode), false, x.allVersions, x.latestParent,
                          x.latestWithRevision, x.skipBroken);
    m.mvSetConversionOptions(x.autoBom, x.ignoreMissing, x.forceRebuild, x.processTarget, x.activateAll);
    m.mvSetUpgradeCosmeticThreads(x.cosmetic);
    m.m_resaveMissingBomData = x.resave;
    m.m_customProperties.enabled = x.customProperties.enabled;
    m.m_customProperties.scope = x.customProperties.scope;
    m.m_displayDataMark.enabled = x.displayMark.enabled;
    m.m_displayDataMark.scope = x.displayMark.scope;
    m.m_rebuildMark.enabled = x.rebuildMark.enabled;
    m.m_rebuildMark.scope = x.rebuildMark.scope;
    // The users are all chosen, and their ids come from the vault's list, which has the same
    // length. Assigning drops the users of the save before.
    w.m_users.assign(x.users.size(), WizardUser());
    for (auto& user : w.m_users)
        user.chosen = true;
    vault.m_userIds = x.users;
    for (const auto& r : x.records) {
        // Creates as many versions as the model has flags, which the loop below relies on when it
        // indexes versions by position.
        upgrade::ConvFileInfo* record = m.AddFile(r.doc, static_cast<int>(r.converted.size()));
        record->folderId = r.folder;
        record->shared = r.shared;
        // A converted version of the model is one whose new version is in the vault.
        for (size_t v = 0; v < r.converted.size(); ++v)
            record->versions[v].converted = record->versions[v].archived = r.converted[v];
    }
}

std::vector<CUpgradeMgr::Batch> BatchesOf(const WifModel& x)
{
    std::vector<CUpgradeMgr::Batch> batches;
    for (const auto& b : x.batches) {
        batches.emplace_back();
        for (const auto& e : b) {
            // The converted flag of the entry is not passed on. The writer has to find it in the
            // records that ToWriter set up.
            upgrade::FileVersion fv;
            fv.folderId = e.folder;
            // Versions are 16 bits wide in the manager, so 32767 is the highest that survives this
            // cast; 32768 would become -32768.
            fv.version = static_cast<std::int16_t>(e.version);
            fv.processed = e.processed;
            batches.back().emplace_back(e.doc, fv);
        }
    }
    return batches;
}

// Root folder of the vault in these tests. Log folders at or below it are stored with [VAULT_PATH]
// in its place.
const wchar_t kRoot[] = L"C:\\Vaults\\Eng";

// Ties the model to the real writer and loader: Save turns a model into a file, LoadFresh of the
// base class reads one, and Loaded turns the outcome of the latest LoadFresh back into a model.
class WifPropertyTest : public WifFileTest {
protected:
    // Writes the model through a fresh writer; false when the save fails.
    bool Save(const WifModel& x, const std::wstring& path, const std::wstring& root = L"")
    {
        m_mgr = std::make_unique<FakeUpgradeMgr>();
        // Without a root argument the vault has an empty root, also when an earlier save had set
        // one.
        m_vault->m_root = root;
        ToWriter(x, *m_mgr, m_wizard, *m_vault);
        return WorkInstructionFile(m_mgr.get(), path).mbSave(BatchesOf(x));
    }
    WifModel Loaded() { return FromLoaded(*m_loaded, *m_loadedWizard); }

    // A random lot and settings; expected is what a load must give.
    void Generate(std::mt19937& rng, WifModel& written, WifModel& expected)
    {
        // Gives 0 to n - 1 and needs n above zero. It uses the engine's raw output, whose sequence
        // the C++ standard fixes, whereas the standard distributions may give different numbers
        // with each library.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto flag = [&] { return pick(2) == 1; };
        // Texts with quotes, blanks inside and characters at the code page's edge.
        const std::wstring pieces[] = {L"Release", L"\"", L"'", L"2027", L" ", L"\u20AC", L"\u00FF", L"=", L"[x]",
                                       L"\u0081", L";", L"%s", L"\u00E9t\u00E9"};
        auto text = [&](int parts) {
            std::wstring t;
            for (int i = 0; i < parts; ++i)
                t += pieces[pick(static_cast<int>(std::size(pieces)))];
            return t;
        };
        auto trimmed = [](const std::wstring& t) { return gsTrim(t); };
        WifModel& x = written;
        x = WifModel();
        x.version = kOfferedReleases[pick(3)];
        x.vaultName = trimmed(L"Vault " + text(2));  // as a vault names itself
        // The load trims the comment, so one made of blanks only would come back empty. Such a
        // draw is repeated until some text is left.
        do
            x.comment = text(1 + pick(5));
        while (trimmed(x.comment).empty());
        const std::wstring sub = L"Logs\\" + std::to_wstring(pick(100));
        const int where = pick(5);
        // The five cases are a folder below the root, the same in other case, a neighbour whose
        // name merely starts like the root, the root itself and a share. The third is the trap:
        // "C:\Vaults\Eng2\Logs\5" must not turn into "[VAULT_PATH]2\Logs\5".
        const std::wstring folders[] = {std::wstring(kRoot) + L"\\" + sub, L"c:\\vaults\\ENG\\" + sub,
                                        std::wstring(kRoot) + L"2\\" + sub, std::wstring(kRoot),
                                        L"\\\\server\\share\\" + sub};
        // Runs parallel to the list above, entry by entry, since one index picks from both.
        const std::wstring loadedFolders[] = {L"[VAULT_PATH]\\" + sub, L"[VAULT_PATH]\\" + sub, folders[2],
                                              L"[VAULT_PATH]", folders[4]};
        x.logFolder = folders[where];
        x.prefix = pick(3) ? L"P" + std::to_wstring(pick(10)) : L"";
        x.suffix = pick(3) ? L"\u00C5r" : L"";
        x.csvMode = flag();
        if (x.csvMode)  // without the flag the path is written but not read
            x.csvPath = L"C:\\Lists\\" + text(2) + L".csv";
        x.mode = pick(5);
        x.autoBom = flag();
        x.cosmetic = flag();
        x.ignoreMissing = flag();
        x.skipBroken = flag();
        x.forceRebuild = flag();
        x.processTarget = flag();
        x.latestParent = flag();
        x.allVersions = flag();
        x.latestWithRevision = flag();
        x.activateAll = flag();
        x.resave = flag();
        // Each group has its own set of scopes: 1 and 5 belong to the custom properties only, 2
        // only to the marks.
        const int customScopes[] = {1, 3, 4, 5}, markScopes[] = {2, 3, 4};
        x.customProperties = pick(2) ? WifModel::Group{1, customScopes[pick(4)]} : WifModel::Group{0, 0};
        x.displayMark = pick(2) ? WifModel::Group{1, markScopes[pick(3)]} : WifModel::Group{0, 0};
        x.rebuildMark = pick(2) ? WifModel::Group{1, markScopes[pick(3)]} : WifModel::Group{0, 0};
        for (int i = pick(4); i > 0; --i)
            x.users.push_back(1 + pick(1000));
        // Documents with versions; the overwrite modes list several versions of one document.
        const int documents = 1 + pick(12);
        std::vector<WifModel::Record> all;
        for (int d = 0; d < documents; ++d) {
            // Each document draws its id from its own block of seven, 1000 to 1006 for the first
            // and 1007 to 1013 for the second, so ids cannot collide and the lookup by id below is
            // unique.
            WifModel::Record r{1000 + d * 7 + pick(7), 1 + pick(50), flag(), {}};
            for (int v = 1 + pick(6); v > 0; --v)
                r.converted.push_back(flag());
            all.push_back(r);
        }
        x.records = all;
        // Counts down to and including 0, which gives one to four batches. Each has zero to five
        // entries, so empty batches occur, and the same version of a document may be listed more
        // than once.
        for (int b = pick(4); b >= 0; --b) {
            x.batches.emplace_back();
            for (int n = pick(6); n > 0; --n) {
                const auto& r = all[static_cast<size_t>(pick(documents))];
                const int version = 1 + pick(static_cast<int>(r.converted.size()));
                // The converted flag stays false in the written model and is worked out for the
                // expected one further down.
                x.batches.back().push_back({r.doc, r.folder, version, flag(), false});
            }
        }

        // Starts from the written model and changes just what the file does not keep exactly:
        // trimmed texts, the log folder, an unread path and the records.
        expected = x;
        expected.comment = trimmed(x.comment);
        expected.vaultName = trimmed(x.vaultName);
        expected.logFolder = loadedFolders[where];
        if (!x.csvMode)
            expected.csvPath.clear();
        // Records as the lines rebuild them: in the order of their first line,
        // with the versions up to the highest listed.
        std::map<int, size_t> index;
        // The written records cover every document, but the file knows only those its lines
        // mention, so the list is built anew.
        expected.records.clear();
        for (auto& batch : expected.batches) {
            for (auto& e : batch) {
                const WifModel::Record* r = nullptr;
                for (const auto& candidate : all)
                    if (candidate.doc == e.doc)
                        r = &candidate;
                // Versions count from 1, the flags from 0. The search above always finds a record,
                // because entries are drawn from the same list.
                e.converted = r->converted[static_cast<size_t>(e.version) - 1];
                // The size is taken before the record is appended, so it is the index the record
                // will get. For a document seen before, emplace changes nothing and gives back the
                // earlier index.
                auto [it, first] = index.emplace(e.doc, expected.records.size());
                if (first)
                    expected.records.push_back({r->doc, r->folder, r->shared, {}});
                // A document with five versions of which only version 3 is listed comes back with
                // three: the first two unconverted, whatever they were in the vault, and the third
                // with its real flag. A later line for version 1 then fills in the first.
                auto& converted = expected.records[it->second].converted;
                if (converted.size() < static_cast<size_t>(e.version))
                    converted.resize(static_cast<size_t>(e.version), false);
                converted[static_cast<size_t>(e.version) - 1] = e.converted;
            }
        }
    }
};

TEST_F(WifPropertyTest, WrittenLotsAndSettingsLoadBackAsTheyWere)
{
    // The fixed seed makes each run draw the same models, so the round number in a failure is
    // enough to find the case again.
    std::mt19937 rng(20261219);
    const std::wstring path = m_dir.File(L"Upgrade 6512A3F0 Batch 1.wrkins");
    for (int round = 0; round < 150; ++round) {
        WifModel written, expected;
        Generate(rng, written, expected);
        ASSERT_TRUE(Save(written, path, kRoot)) << round;
        m_messages.Clear();
        ASSERT_EQ(LoadFresh(path), 1) << round << ": " << (m_messages.Texts().empty() ? L"" : m_messages.Texts()[0]);
        ASSERT_TRUE(Loaded() == expected) << "round " << round;
        // What was loaded is written again byte for byte, the placeholder kept.
        const std::string bytes = gsReadFileBytes(path);
        // The loaded model has fewer records and versions than the first one, yet must give the
        // same bytes: what no line mentions may not influence the file.
        ASSERT_TRUE(Save(Loaded(), path, kRoot)) << round;
        ASSERT_EQ(gsReadFileBytes(path), bytes) << round;
    }
}

// A digit of a file line changed into any byte that is neither a digit nor a
// separator of the line is refused: no damaged number reads as another one.
TEST_F(WifPropertyTest, DamagedDigitsOfFileLinesAreRefused)
{
    std::mt19937 rng(17);
    std::vector<char> junk;
    // This leaves 243 byte values, among them zero, line breaks and brackets. Blank, tab and "="
    // are left out because they would split a number into two valid ones.
    for (int c = 0; c < 256; ++c)
        if (!(c >= '0' && c <= '9') && c != ' ' && c != '\t' && c != '=')
            junk.push_back(static_cast<char>(c));
    const std::wstring path = m_dir.File(L"Upgrade 6512A3F0 Batch 1.wrkins");
    for (int round = 0; round < 20; ++round) {
        WifModel written, expected;
        Generate(rng, written, expected);
        ASSERT_TRUE(Save(written, path, kRoot));
        const std::string bytes = gsReadFileBytes(path);
        std::vector<size_t> digits;
        // Visits each [Files] block and collects the positions of its digits, from the line after
        // the heading up to the next "[", where another section begins.
        for (size_t open = bytes.find("[Files]"); open != std::string::npos; open = bytes.find("[Files]", open + 1))
            for (size_t i = bytes.find('\n', open) + 1; i < bytes.size() && bytes[i] != '['; ++i)
                if (bytes[i] >= '0' && bytes[i] <= '9')
                    digits.push_back(i);
        // Limits the slow full loads to eight per round. It is raised only when a byte falls into
        // the sample, because the second half of the condition is skipped otherwise.
        size_t loads = 0;
        for (size_t at : digits) {
            for (char c : junk) {
                std::string damaged = bytes;
                damaged[at] = c;
                std::vector<std::vector<WifFileLine>> blocks;
                // The parser alone is tried on each combination of digit and byte. EXPECT lets the
                // loop go on, so one run names all the bytes that slip through.
                EXPECT_NE(geParseWifFiles(damaged, blocks), WifFilesResult::Read) << "byte " << at << " = " << int(c);
                // The whole load, for a sample of the bytes.
                if ((static_cast<unsigned char>(c) + at) % 61 == 0 && loads++ < 8) {
                    WriteBytes(path, damaged);
                    m_messages.Clear();
                    EXPECT_EQ(LoadFresh(path), 0) << "byte " << at << " = " << int(c);
                    ASSERT_EQ(m_messages.Texts().size(), 1u);
                    EXPECT_NE(m_messages.Texts()[0].find(L"' is corrupted. "), std::wstring::npos);
                    EXPECT_FALSE(m_loaded->m_lotsLoaded);
                }
            }
        }
    }
}

// Mutated copies of real files (bytes changed, lines cut, doubled, swapped or
// dropped, numbers made huge) never crash or hang the load: each is refused
// with the corrupted-file message or loads as a file the writer could have
// made, which the writer then writes and a load gives back unchanged.
TEST_F(WifPropertyTest, FuzzedFilesAreRefusedOrLoadAsWritten)
{
    std::mt19937 rng(4711);
    std::vector<std::string> seeds{ToFileBytes(GoldenText())};
    const std::wstring seedPath = m_dir.File(L"seed.wrkins");
    // Adds four generated files to the golden one.
    while (seeds.size() < 5) {
        WifModel written, expected;
        Generate(rng, written, expected);
        // A first batch without entries would give a file with few or no lines worth damaging, so
        // another model is drawn.
        if (written.batches.empty() || written.batches[0].empty())
            continue;
        ASSERT_TRUE(Save(written, seedPath, kRoot));
        seeds.push_back(gsReadFileBytes(seedPath));
        if (seeds.size() == 3) {
            // A file whose exit code the profile functions rewrote.
            WorkInstructionFile::mvSetExitCode(seedPath, 2);
            seeds.back() = gsReadFileBytes(seedPath);
        }
    }
    // Unlike the one in Generate, this accepts zero and then gives 0, so an empty range does not
    // divide by zero.
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    auto lines = [](const std::string& bytes) {
        std::vector<std::string> out;
        size_t start = 0;
        // Each piece keeps its line feed, and a last piece without one is added after the loop, so
        // joining the pieces gives back exactly the same bytes: "a\nb" is cut into "a\n" and "b".
        for (size_t nl; (nl = bytes.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(bytes.substr(start, nl + 1 - start));
        if (start < bytes.size())
            out.push_back(bytes.substr(start));
        return out;
    };
    auto join = [](const std::vector<std::string>& parts) {
        std::string out;
        for (const auto& p : parts)
            out += p;
        return out;
    };
    // Holds the largest 16-bit and 32-bit values, which still fit, and the numbers just above
    // them, which do not. 4294967296 would become 0 if cut to 32 bits, so a careless conversion
    // would read it as a plausible number.
    const char* huge[] = {"2147483648", "99999999999999999999", "32768", "4294967296", "2147483647", "32767"};

    const std::wstring path = m_dir.File(L"Upgrade 6512A3F0 Batch 1.wrkins");
    const std::wstring again = m_dir.File(L"again.wrkins");
    int loaded = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = seeds[pick(seeds.size())];
        for (int mutations = 1 + static_cast<int>(pick(2)); mutations > 0; --mutations) {
            // Cut anew for each mutation, since the one before may have changed the bytes.
            std::vector<std::string> parts = lines(bytes);
            if (parts.empty())
                break;
            switch (pick(7)) {
            case 0:  // a byte changed
                if (!bytes.empty())
                    bytes[pick(bytes.size())] = static_cast<char>(rng());
                break;
            case 1:  // a bit flipped
                // Flipping a bit always changes the file, while the case above may draw the byte
                // that is already there.
                if (!bytes.empty())
                    bytes[pick(bytes.size())] ^= static_cast<char>(1 << pick(8));
                break;
            case 2: {  // a line cut short
                std::string& line = parts[pick(parts.size())];
                // The new length runs from 0 to the full line. Any real cut takes the line feed
                // with it, so the rest runs into the next line.
                line.resize(pick(line.size() + 1));
                bytes = join(parts);
                break;
            }
            case 3: {  // a line doubled
                const size_t i = pick(parts.size());
                // Inserting an element of the vector into itself is allowed here: the standard
                // requires insert to cope with a reference to its own content.
                parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(i), parts[i]);
                bytes = join(parts);
                break;
            }
            case 4:  // two lines swapped
                // Both draws may hit the same line, and the file then stays as it was.
                std::swap(parts[pick(parts.size())], parts[pick(parts.size())]);
                bytes = join(parts);
                break;
            case 5:  // a line dropped, or the file cut
                // Half of the draws remove one line, the others keep only the first lines,
                // possibly none at all.
                if (pick(2))
                    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(pick(parts.size())));
                else
                    parts.resize(pick(parts.size() + 1));
                bytes = join(parts);
                break;
            case 6: {  // a number made huge
                // Collects where each run of digits begins, so a number counts once whatever its
                // length: "Version=2026" gives one position, that of the first 2.
                std::vector<size_t> starts;
                for (size_t i = 0; i < bytes.size(); ++i)
                    if (bytes[i] >= '0' && bytes[i] <= '9' && (i == 0 || bytes[i - 1] < '0' || bytes[i - 1] > '9'))
                        starts.push_back(i);
                if (starts.empty())
                    break;
                const size_t at = starts[pick(starts.size())];
                size_t end = at;
                while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9')
                    ++end;
                // The whole run is replaced, not one digit of it, so the number in the file is
                // exactly the one from the list.
                bytes.replace(at, end - at, huge[pick(std::size(huge))]);
                break;
            }
            }
        }
        WriteBytes(path, bytes);
        m_messages.Clear();
        // A refusal must be complete: one message, naming this file as corrupted, and no lots
        // marked as loaded. Any other message means the damage was noticed too late or in the
        // wrong place.
        if (LoadFresh(path) == 0) {
            ++refused;
            ASSERT_EQ(m_messages.Texts().size(), 1u) << "round " << round;
            ASSERT_EQ(m_messages.Texts()[0].rfind(L"Work instruction file '" + path + L"' is corrupted. ", 0), 0u)
                << "round " << round << ": " << m_messages.Texts()[0];
            ASSERT_FALSE(m_loaded->m_lotsLoaded) << round;
            continue;
        }
        ++loaded;
        ASSERT_TRUE(m_messages.Texts().empty()) << round;
        // The copy must be taken before the next load, which replaces the manager and wizard it is
        // read from.
        const WifModel model = Loaded();
        // No root is given here, so a log folder has to pass through the writer just as it was
        // loaded, with or without the placeholder.
        ASSERT_TRUE(Save(model, again)) << "round " << round;
        m_messages.Clear();
        ASSERT_EQ(LoadFresh(again), 1) << "round " << round;
        ASSERT_TRUE(Loaded() == model) << "round " << round << ": the loaded file is not one the writer makes";
    }
    std::printf("fuzzed files: %d loaded, %d refused\n", loaded, refused);
    // Both outcomes are exercised.
    EXPECT_GT(loaded, 50);
    // Each round ends in one of the two counts, which add up to 3000. The low bounds guard against
    // a test that passes for nothing, say because the loader refuses whatever it gets.
    EXPECT_GT(refused, 500);
}

}  // namespace
