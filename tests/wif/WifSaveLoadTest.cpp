// Saving and loading whole work instruction files.
#include "WifFakes.h"
#include "wif/WorkInstructionFile.h"
#include <cstring>

namespace {

// Many tests save under this name in the fixture's folder. The name has blanks in it, so paths
// with blanks are covered along the way.
const wchar_t kName[] = L"Upgrade 6512A3F0 Batch 1.wrkins";

// Builds a line as the golden text spells it, ending in a single \n. In the saved bytes the same
// line ends in \r\r\n, so searches in saved files must use that ending instead.
std::string KeyLine(const std::string& key, const std::string& value)
{
    return key + "=" + value + "\n";
}

}  // namespace

// Compares the whole file byte for byte, so a changed key order, blank or line ending fails here
// even when the load would still accept the file. The folder listing then shows that a save leaves
// no second file, such as a temporary one, behind.
TEST_F(WifFileTest, SavedBytesMatchTheGoldenFile)
{
    const std::wstring path = m_dir.File(kName);
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave(MakeGoldenRun()));
    EXPECT_TRUE(m_messages.Texts().empty());
    const std::string saved = gsReadFileBytes(path);
    EXPECT_EQ(saved, ToFileBytes(GoldenText()));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(m_dir.Names(), std::vector<std::wstring>{kName});
}

// Saves the golden run, loads it into a fresh manager and wizard, and checks where each part of
// the file ends up. mbLoad reports 1 for success and 0 for a refused file. Some settings land in
// the manager and others, such as the vault name, log prefix and users, in the wizard, so both are
// looked at.
TEST_F(WifFileTest, SaveThenLoadRestoresSettingsLotAndFlags)
{
    const std::wstring path = m_dir.File(kName);
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave(MakeGoldenRun()));
    ASSERT_EQ(LoadFresh(path), 1);
    EXPECT_TRUE(m_messages.Texts().empty());

    const FakeUpgradeMgr& m = *m_loaded;
    EXPECT_EQ(m_loaded->miGetTargetVersion(), 2025);
    EXPECT_EQ(m_loadedWizard->m_vaultName, L"Engineering Vault");
    EXPECT_EQ(m.m_checkInComment, L"Upgrade to 2025");
    // The load leaves the placeholder as it stands in the file; it is not expanded to the vault's
    // folder here.
    EXPECT_EQ(m.m_logFolder, L"[VAULT_PATH]\\Logs");
    EXPECT_EQ(m.m_cadProgramPath, L"");
    EXPECT_EQ(m_loadedWizard->m_logPrefix, L"P");
    EXPECT_EQ(m_loadedWizard->m_logSuffix, L"S");
    EXPECT_TRUE(m_loadedWizard->m_searchCriteria.csvMode);
    EXPECT_EQ(m_loadedWizard->m_searchCriteria.csvPath, L"C:\\Lists\\ids.csv");
    EXPECT_EQ(m.m_upgradeMode, UpgradeMode::OverwriteVersion);
    EXPECT_FALSE(m.m_relinkToNewVersion) << "a loaded run never re-links";
    EXPECT_TRUE(m.m_autoUpdateBom);
    EXPECT_FALSE(m.m_upgradeCosmeticThreads);
    EXPECT_TRUE(m.m_ignoreMissingRefs);
    EXPECT_FALSE(m.m_skipBrokenRefCheck);
    EXPECT_TRUE(m.m_forceRebuild);
    EXPECT_FALSE(m.m_processTargetFormat);
    EXPECT_TRUE(m.m_overwriteLatestVersion);
    EXPECT_FALSE(m.m_overwriteVersionWithRevision);
    EXPECT_FALSE(m.m_overwriteLatestWithRevision);
    EXPECT_TRUE(m.m_activateAllConfigurations);
    EXPECT_TRUE(m.m_notifyUsers) << "the station notifies the users the file names";
    // The number comes from the key ParticipantPC, which holds 3 in the golden file. It is a count
    // and not a flag, so it must not be read by the rule that makes a flag true just for 1.
    EXPECT_EQ(m.m_workInstructionFileCount, 3) << "a file of a divided set takes part in the coordination";
    {
        // A station's rewrite of the file keeps its number.
        const std::wstring again = m_dir.File(L"again.wrkins");
        // Saving from the loaded manager, with no batches, checks that the 3 survives a load and a
        // save; a writer that put a plain 1 there would lose it.
        ASSERT_TRUE(WorkInstructionFile(m_loaded.get(), again).mbSave({}));
        EXPECT_NE(gsReadFileBytes(again).find("ParticipantPC=3\r\r\n"), std::string::npos);
    }
    EXPECT_TRUE(m.m_resaveMissingBomData);
    EXPECT_EQ(m.m_customProperties.enabled, 1);
    // The scope number tells which key of a group was set: 1 for parts, assemblies and drawings
    // together, 2 for parts and assemblies, 3 for parts, 4 for assemblies, 5 for drawings.
    EXPECT_EQ(m.m_customProperties.scope, 4);
    EXPECT_EQ(m.m_displayDataMark.enabled, 1);
    EXPECT_EQ(m.m_displayDataMark.scope, 2);
    EXPECT_EQ(m.m_rebuildMark.enabled, 0);
    EXPECT_EQ(m_loadedWizard->m_usersToNotify, (std::vector<std::int32_t>{5, 12}));

    ASSERT_TRUE(m.m_lotsLoaded);
    // A load hands over one lot, which is a list of batches, each a list of entries. The golden
    // run's three files come back as a batch of two and a batch of one.
    ASSERT_EQ(m.m_lots.size(), 1u);
    const CUpgradeMgr::Lot& lot = m.m_lots[0];
    ASSERT_EQ(lot.size(), 2u);
    ASSERT_EQ(lot[0].size(), 2u);
    ASSERT_EQ(lot[1].size(), 1u);
    // One row for each file line, in file order. The line "4711 52 3 1=2" starts with document,
    // folder and version, and its value 2 gives the entry processed and converted; "4713 60 2 0=0"
    // gives neither.
    const struct {
        const BatchEntry& entry;
        std::int32_t doc, folder, version;
        bool processed, converted;
    } entries[] = {
        {lot[0][0], 4711, 52, 3, true, true},
        {lot[0][1], 4712, 52, 1, false, false},
        {lot[1][0], 4713, 60, 2, false, false},
    };
    for (const auto& e : entries) {
        EXPECT_EQ(e.entry.first, e.doc);
        EXPECT_EQ(e.entry.second.folderId, e.folder);
        EXPECT_EQ(e.entry.second.version, e.version);
        EXPECT_EQ(e.entry.second.processed, e.processed) << e.doc;
        EXPECT_EQ(e.entry.second.converted, e.converted) << e.doc;
        EXPECT_FALSE(e.entry.second.notReplaced || e.entry.second.checkOutFailed || e.entry.second.conversionFailed);
    }

    // The search results are a second view of the same lines, with one record for each document in
    // the order the documents first appear, without regard to batches.
    ASSERT_EQ(m.m_searchResults.size(), 3u);
    const upgrade::ConvFileInfo* r4711 = m.m_searchResults[0];
    const upgrade::ConvFileInfo* r4712 = m.m_searchResults[1];
    const upgrade::ConvFileInfo* r4713 = m.m_searchResults[2];
    EXPECT_EQ(r4711->documentId, 4711);
    EXPECT_EQ(r4711->folderId, 52);
    EXPECT_TRUE(r4711->upgrade);
    EXPECT_EQ(r4711->size, 0xFFFFFFFFu);
    EXPECT_FALSE(r4711->shared);
    // The versions list reaches up to the version on the file line, and version v sits at index v
    // - 1. The line for 4711 names version 3, so there are three entries and just index 2 is
    // converted; versions 1 and 2 are filled in as not converted.
    ASSERT_EQ(r4711->versions.size(), 3u);
    EXPECT_FALSE(r4711->versions[0].converted || r4711->versions[1].converted);
    EXPECT_TRUE(r4711->versions[2].converted);
    EXPECT_TRUE(r4712->shared);
    EXPECT_EQ(r4713->folderId, 60);
    ASSERT_EQ(r4713->versions.size(), 2u);
    EXPECT_FALSE(r4713->versions[1].converted);

    // The monitor's single keys.
    EXPECT_EQ(WorkInstructionFile::miGetBatchCount(path), 2);
    EXPECT_EQ(WorkInstructionFile::miGetFileCount(path), 3);
    EXPECT_EQ(WorkInstructionFile::miGetLastFile(path), 1);
    EXPECT_EQ(WorkInstructionFile::miGetLastBatch(path), 1);
    EXPECT_EQ(WorkInstructionFile::msGetLastWorkstation(path), L"STATION7");
    EXPECT_EQ(WorkInstructionFile::msGetComment(path), L"Upgrade to 2025");
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 0);
}

// mvSetExitCode changes one key of a finished file in place. The second code must replace the
// first: after writing 1 and then 3, the reader has to return 3.
TEST_F(WifFileTest, ExitCodeIsWrittenIntoTheSavedFile)
{
    const std::wstring path = m_dir.File(kName);
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave(MakeGoldenRun()));
    for (int code : {1, 3}) {
        WorkInstructionFile::mvSetExitCode(path, code);
        EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), code);
    }
    // The rewritten file still loads whole.
    ASSERT_EQ(LoadFresh(path), 1);
    // The users and the file lines stand after the exit code in the file, so a rewrite that cut
    // off or damaged the rest would show up in these counts.
    EXPECT_EQ(m_loaded->m_lots.at(0).size(), 2u);
    EXPECT_EQ(m_loadedWizard->m_usersToNotify.size(), 2u);
    EXPECT_EQ(WorkInstructionFile::miGetFileCount(path), 3);

    const std::wstring missing = m_dir.File(L"none.wrkins");
    WorkInstructionFile::mvSetExitCode(missing, 1);
    EXPECT_EQ(::GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES) << "no stub file for a missing one";
    // A missing file reads as exit code 0, the same as a freshly saved one, so a caller can't tell
    // the two apart by this value. The text readers return an empty string.
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(missing), 0);
    EXPECT_EQ(WorkInstructionFile::msGetComment(missing), L"");
    EXPECT_EQ(WorkInstructionFile::msGetLastWorkstation(missing), L"");
}

// Takes one required key at a time out of the golden text and checks the message and how far the
// load got. The load stops at the missing key, but the version and the log prefix are stored while
// the keys are still being read, so a failed load can leave them changed.
TEST_F(WifFileTest, MissingKeyFailsAtTheFirstInOrderAndKeepsWhatCameBefore)
{
    const struct {
        const char* key;
        const wchar_t* reason;
        // These two mark the progress of the reading. With "Comment" missing the version is
        // already stored and the prefix not yet; with "Location of log files" missing both are, so
        // the prefix is read between those two checks.
        bool versionSet, prefixSet;
    } cases[] = {
        {"Version", L"Couldn't find upgrader version.", false, false},
        {"Vault name", L"Couldn't find vault name.", true, false},
        {"Comment", L"Couldn't find comment.", true, false},
        {"Location of log files", L"Couldn't find location of the log files.", true, true},
        {"Revision tag", L"Couldn't find revision options.", true, true},
        {"Automatic update of BOM", L"Couldn't find automatic update of BOM for pre-2003 drawings toggle.", true, true},
        {"Upgrade cosmetic threads", L"Couldn't find upgrade cosmetic thread features to 2019 format toggle.", true, true},
        {"Ignore files with missing refs", L"Couldn't find ignore files with missing references toggle.", true, true},
    };
    const std::string golden = GoldenText();
    for (const auto& c : cases) {
        // The leading line break ties the match to the start of a line, so a key such as "Version"
        // is not found inside a longer one. It also means the key can't be on the very first line.
        size_t at = golden.find(std::string("\n") + c.key + "=");
        ASSERT_NE(at, std::string::npos) << c.key;
        std::string text = golden;
        // Removes the line together with its own line break and keeps the one before it. With the
        // match at 10 and the next break at 20, ten characters from 11 to 20 go, and the
        // neighbouring lines stay whole.
        text.erase(at + 1, text.find('\n', at + 1) - at);
        const std::wstring path = WriteVariant(text);
        m_messages.Clear();
        EXPECT_EQ(LoadFresh(path), 0) << c.key;
        ASSERT_EQ(m_messages.Texts().size(), 1u) << c.key;
        EXPECT_EQ(m_messages.Texts()[0], L"Work instruction file '" + path + L"' is corrupted. " + c.reason);
        EXPECT_TRUE(m_messages.Types()[0] & MB_ICONERROR);
        // A fresh manager reports -1 as its target version, which tells "never stored" from a
        // version that was read before the failure.
        EXPECT_EQ(m_loaded->miGetTargetVersion(), c.versionSet ? 2025 : -1) << c.key;
        EXPECT_EQ(m_loadedWizard->m_logPrefix, c.prefixSet ? L"P" : L"") << c.key;
        EXPECT_EQ(m_loaded->m_checkInComment, L"") << "settings are applied after the checks: " << c.key;
        EXPECT_TRUE(m_loaded->m_lots.empty());
    }
}

// Here the key is present but its value is empty. For the vault name, comment and log folder this
// gives the same reason as a missing key; the prefix, suffix and CSV path may be empty and the
// load stays silent.
TEST_F(WifFileTest, EmptyTextsThatMustBeSetAndThoseThatMayBeEmpty)
{
    const std::string golden = GoldenText();
    const struct {
        const char* line;
        const char* empty;
        const wchar_t* reason;  // null: the load succeeds
    } cases[] = {
        {"Vault name=Engineering Vault\n", "Vault name=\n", L"Couldn't find vault name."},
        {"Comment=Upgrade to 2025\n", "Comment=\n", L"Couldn't find comment."},
        {"Location of log files=[VAULT_PATH]\\Logs\n", "Location of log files=\n",
         L"Couldn't find location of the log files."},
        {"Log file Prefix=P\n", "Log file Prefix=\n", nullptr},
        {"Log file Suffix=S\n", "Log file Suffix=\n", nullptr},
        {"Path to CSV file=C:\\Lists\\ids.csv\n", "Path to CSV file=\n", nullptr},
    };
    for (const auto& c : cases) {
        m_messages.Clear();
        const std::wstring path = WriteVariant(ReplaceOnce(golden, c.line, c.empty));
        EXPECT_EQ(LoadFresh(path), c.reason ? 0 : 1) << c.empty;
        if (c.reason) {
            ASSERT_EQ(m_messages.Texts().size(), 1u);
            EXPECT_NE(m_messages.Texts()[0].find(c.reason), std::wstring::npos) << c.empty;
        } else {
            EXPECT_TRUE(m_messages.Texts().empty()) << c.empty;
        }
    }
    // Without the CSV flag the CSV path is dropped.
    const std::wstring path = WriteVariant(ReplaceOnce(golden, "CSV file used=1\n", "CSV file used=0\n"));
    ASSERT_EQ(LoadFresh(path), 1);
    EXPECT_FALSE(m_loadedWizard->m_searchCriteria.csvMode);
    EXPECT_EQ(m_loadedWizard->m_searchCriteria.csvPath, L"");
}

// Separates three cases: a number other than 1 loads as false, text that is not made of digits
// fails the load, and a missing optional key loads as false.
TEST_F(WifFileTest, FlagsAreTrueOnlyForOne)
{
    const std::string golden = GoldenText();
    // One key here is required and the other optional, so both kinds are held to the same rule.
    // "10" guards against a reader that looks just at the first digit.
    for (const char* value : {"2", "10", "0"}) {
        std::string text = ReplaceOnce(golden, "Force rebuild=1\n", KeyLine("Force rebuild", value));
        text = ReplaceOnce(text, "Automatic update of BOM=1\n", KeyLine("Automatic update of BOM", value));
        ASSERT_EQ(LoadFresh(WriteVariant(text)), 1) << value;
        EXPECT_FALSE(m_loaded->m_forceRebuild) << value;
        EXPECT_FALSE(m_loaded->m_autoUpdateBom) << value;
    }
    // A value that is not a number fails the load, naming its line.
    for (const char* value : {"x", "yes", "-1", "1x", "0x1", "+1", "1 1"}) {
        m_messages.Clear();
        const std::wstring path = WriteVariant(ReplaceOnce(golden, "Force rebuild=1\n", KeyLine("Force rebuild", value)));
        EXPECT_EQ(LoadFresh(path), 0) << value;
        ASSERT_EQ(m_messages.Texts().size(), 1u) << value;
        // Building the wide string from the character range widens one char at a time, which is
        // right because the test values are plain ASCII.
        EXPECT_EQ(m_messages.Texts()[0], L"Work instruction file '" + path + L"' is corrupted. Line 16: 'Force rebuild=" +
                                             std::wstring(value, value + strlen(value)) + L"' is not a valid value.");
        EXPECT_TRUE(m_loaded->m_lots.empty());
    }
    // Keys 13 to 22 may be missing: they read as false.
    std::string text = golden;
    // The lines are taken out of the same text one after the other, so the single load below runs
    // with the ten keys missing together.
    for (const char* key : {"Skip check for broken refs", "Force rebuild", "Process files in target format",
                            "Latest parent", "All versions", "Latest version with revision", "ParticipantPC",
                            "Activate all configurations", "NotifyUsers",
                            "Resave files with missing data necessary for BOM"}) {
        size_t at = text.find(std::string("\n") + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        text.erase(at + 1, text.find('\n', at + 1) - at);
    }
    m_messages.Clear();
    ASSERT_EQ(LoadFresh(WriteVariant(text)), 1);
    EXPECT_TRUE(m_messages.Texts().empty());
    // These five are true in the golden run, so false here shows that a missing key is not
    // answered with the saved value.
    EXPECT_FALSE(m_loaded->m_forceRebuild || m_loaded->m_overwriteLatestVersion || m_loaded->m_activateAllConfigurations ||
                 m_loaded->m_resaveMissingBomData || m_loaded->m_notifyUsers);
}

// An option group is stored as several keys, one for each scope, but held in memory as one flag
// and one scope. The test goes through both directions: which scope wins on loading, and which
// keys are written on saving.
TEST_F(WifFileTest, OptionGroupScopes)
{
    std::string golden = GoldenText();
    // Two scopes of one group: the later key in reading order wins.
    std::string text = ReplaceOnce(golden, "Upgrade Custom Properties for all parts=0\n",
                                   "Upgrade Custom Properties for all parts=1\n");
    text = ReplaceOnce(text, "Upgrade Custom Properties for all drawings=0\n",
                       "Upgrade Custom Properties for all drawings=1\n");
    text = ReplaceOnce(text, "Rebuild mark to all configurations for all parts and assemblies=0\n",
                       "Rebuild mark to all configurations for all parts and assemblies=1\n");
    text = ReplaceOnce(text, "Rebuild mark to all configurations for all parts=0\n",
                       "Rebuild mark to all configurations for all parts=1\n");
    ASSERT_EQ(LoadFresh(WriteVariant(text)), 1);
    // The golden file already sets scope 4 of this group. With parts and drawings set too, the
    // last of the keys read is the one for drawings, so the result is 5.
    EXPECT_EQ(m_loaded->m_customProperties.scope, 5);
    EXPECT_EQ(m_loaded->m_rebuildMark.enabled, 1);
    EXPECT_EQ(m_loaded->m_rebuildMark.scope, 3);

    // The display-mark key for assemblies has two blanks before "for"; with one
    // it is a different key and the option stays off.
    text = ReplaceOnce(golden, "Display data mark to all configurations for all parts and assemblies=1\n",
                       "Display data mark to all configurations for all parts and assemblies=0\n");
    text = ReplaceOnce(text, "Display data mark to all configurations  for all assemblies=0\n",
                       "Display data mark to all configurations for all assemblies=1\n");
    // The set scope was cleared above, so the line with one blank is the sole display-mark line
    // with a 1. It counts as an unknown key, and the load passes over it without failing.
    ASSERT_EQ(LoadFresh(WriteVariant(text)), 1);
    EXPECT_EQ(m_loaded->m_displayDataMark.enabled, 0);
    text = ReplaceOnce(text, "Display data mark to all configurations for all assemblies=1\n",
                       "Display data mark to all configurations  for all assemblies=1\n");
    ASSERT_EQ(LoadFresh(WriteVariant(text)), 1);
    EXPECT_EQ(m_loaded->m_displayDataMark.enabled, 1);
    EXPECT_EQ(m_loaded->m_displayDataMark.scope, 4);

    // Each scope is written as its own key.
    m_mgr->m_rebuildMark = {2, 4, 1};
    m_mgr->m_customProperties = {1, 1, 1};
    m_mgr->m_displayDataMark = {3, 3, 0};
    const std::wstring path = m_dir.File(L"scopes.wrkins");
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    const std::string saved = gsReadFileBytes(path);
    // The expected lines include keys with 0, because scopes that were not chosen are written out
    // as well instead of being left out.
    for (const char* line : {"Upgrade Custom Properties for all parts, assemblies and drawings=1\r\r\n",
                             "Upgrade Custom Properties for all assemblies=0\r\r\n",
                             "Display data mark to all configurations for all parts=0\r\r\n",
                             "Rebuild mark to all configurations for all assemblies=1\r\r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
}

// Covers the exact form of a file line and how several lines for one document are merged. A
// malformed line refuses the whole file, so no partly read batch reaches the manager.
TEST_F(WifFileTest, FileLinesOfTheLoad)
{
    std::string golden = GoldenText();
    // Only the writer's separators: a blank more could be a damaged digit.
    m_messages.Clear();
    EXPECT_EQ(LoadFresh(WriteVariant(ReplaceOnce(golden, "4711 52 3 1=2\n", "4711  52 3 1 = 2\n"))), 0);
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_NE(m_messages.Texts()[0].find(L"is corrupted. Line 51 is not a file line: '4711  52 3 1 = 2'."),
              std::wstring::npos);

    // Four tokens fail the load; the message names the line; no lot is handed over.
    m_messages.Clear();
    // This line lacks the number in front of the equals sign. Guessing which one is absent could
    // shift the folder or version, so the load must refuse it.
    EXPECT_EQ(LoadFresh(WriteVariant(ReplaceOnce(golden, "4713 60 2 0=0\n", "4713 60 2=0\n"))), 0);
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_NE(m_messages.Texts()[0].find(L"is corrupted. Line 57 is not a file line: '4713 60 2=0'."), std::wstring::npos)
        << m_messages.Texts()[0];
    EXPECT_TRUE(m_loaded->m_lots.empty());
    EXPECT_FALSE(m_loaded->m_lotsLoaded);

    // A document on several lines has one record; later lines extend its
    // versions and set their converted flags; the shared flag comes from the first.
    std::string text = ReplaceOnce(golden, "4713 60 2 0=0\n", "4711 52 5 0=3\n4711 52 1 0=2\n4712 52 2 1=0\n");
    // Three lines took the place of one, so the file now has 3 - 1 + 3 = 5 file lines and the
    // stated count is raised to match.
    text = ReplaceOnce(text, "File Number=3\n", "File Number=5\n");
    ASSERT_EQ(LoadFresh(WriteVariant(text)), 1);
    ASSERT_EQ(m_loaded->m_searchResults.size(), 2u);
    const upgrade::ConvFileInfo* r = m_loaded->m_searchResults[0];
    // The first line for 4711 names version 3, the next version 5, the last version 1. The list
    // grows from 3 to 5 entries and does not shrink again; the values 2, 3 and 2 mark versions 3,
    // 5 and 1 as converted, while 2 and 4 stay false.
    ASSERT_EQ(r->versions.size(), 5u);
    EXPECT_EQ((std::vector<bool>{r->versions[0].converted, r->versions[1].converted, r->versions[2].converted,
                                 r->versions[3].converted, r->versions[4].converted}),
              (std::vector<bool>{true, false, true, false, true}));
    EXPECT_FALSE(r->shared);
    EXPECT_TRUE(m_loaded->m_searchResults[1]->shared);
    // The golden line for 4712 names version 1 and the added one version 2, so its list grows to
    // two.
    EXPECT_EQ(m_loaded->m_searchResults[1]->versions.size(), 2u);

    // A second load replaces the records.
    FakeUpgradeMgr& mgr = *m_loaded;
    // mbLoad is called directly here to reuse the manager that already holds records, so the test
    // itself sets the loaded wizard for the call and puts the fixture's wizard back afterwards.
    gvSetWizard(m_loadedWizard.get());
    ASSERT_EQ(WorkInstructionFile(&mgr, WriteVariant(golden)).mbLoad(), 1);
    gvSetWizard(&m_wizard);
    // The manager held two records before. Three means they were replaced; appending would have
    // given five.
    EXPECT_EQ(mgr.m_searchResults.size(), 3u);
}

// A section header between file lines must not quietly end the block. Though the file lines before
// it are well formed, the load fails and hands over no lot.
TEST_F(WifFileTest, ForeignSectionInsideAFilesBlockFailsTheLoad)
{
    std::string text = ReplaceOnce(GoldenText(), "4713 60 2 0=0\n", "4713 60 2 0=0\n\n[Progress]\nExit code=1\n");
    m_messages.Clear();
    EXPECT_EQ(LoadFresh(WriteVariant(text)), 0);
    EXPECT_TRUE(m_loaded->m_lots.empty());
}

TEST_F(WifFileTest, UsersBlock)
{
    // No chosen user: the two section lines with the empty line between them.
    MakeGoldenRun();
    // MakeGoldenRun is called for what it sets up in the manager and wizard; the batches it
    // returns are dropped and the save gets an empty list. The choice is cleared afterwards so
    // that it holds at the save.
    for (auto& user : m_wizard.m_users)
        user.chosen = false;
    const std::wstring path = m_dir.File(kName);
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    const std::string saved = gsReadFileBytes(path);
    EXPECT_NE(saved.find("Exit code=0\r\r\n\r\r\n[Users]\r\r\n\r\r\n[End Users]\r\r\n"), std::string::npos);
    // The text from the last section line to the end of the file is exactly as long as that line,
    // so nothing follows it.
    EXPECT_EQ(saved.size() - saved.find("[End Users]\r\r\n"), std::string("[End Users]\r\r\n").size())
        << "no batches, no Files block";
    ASSERT_EQ(LoadFresh(path), 1);
    EXPECT_TRUE(m_loadedWizard->m_usersToNotify.empty());
    // A file without batches still gives one lot, an empty one, so code that takes the first lot
    // finds something there.
    ASSERT_EQ(m_loaded->m_lots.size(), 1u);
    EXPECT_TRUE(m_loaded->m_lots[0].empty());
}

// A log folder inside the vault's root is written with a placeholder in place of the root. The
// root has to match at the start of the path and end at a folder boundary: with root
// C:\Vaults\Eng, C:\Vaults\Eng\Logs becomes [VAULT_PATH]\Logs, but C:\Vaults\Eng2\Logs stays as it
// is.
TEST_F(WifFileTest, VaultPathPlaceholder)
{
    const struct {
        const wchar_t* folder;
        const wchar_t* root;
        // When the vault can't be reached the folder is written unchanged, even if it lies under
        // the root.
        bool reachable;
        const char* written;
    } cases[] = {
        {L"C:\\Vaults\\Eng\\Logs", L"C:\\Vaults\\Eng", true, "[VAULT_PATH]\\Logs"},
        {L"C:\\Vaults\\Eng", L"C:\\Vaults\\Eng", true, "[VAULT_PATH]"},
        {L"c:\\vaults\\eng\\Logs", L"C:\\Vaults\\Eng", true, "[VAULT_PATH]\\Logs"},  // paths ignore case
        {L"C:\\Vaults\\Eng2\\Logs", L"C:\\Vaults\\Eng", true, "C:\\Vaults\\Eng2\\Logs"},  // a sibling
        {L"C:\\Vaults\\Eng2", L"C:\\Vaults\\Eng", true, "C:\\Vaults\\Eng2"},
        {L"C:\\Vaults\\Engineering\\Eng", L"C:\\Vaults\\Eng", true, "C:\\Vaults\\Engineering\\Eng"},
        {L"C:\\Vaults\\Eng\\Logs", L"C:\\Vaults\\Eng\\", true, "[VAULT_PATH]\\Logs"},
        {L"C:\\Logs", L"C:\\", true, "[VAULT_PATH]\\Logs"},
        {L"D:\\Copy\\C:\\Vaults\\Eng\\Logs", L"C:\\Vaults\\Eng", true, "D:\\Copy\\C:\\Vaults\\Eng\\Logs"},
        {L"D:\\Logs", L"C:\\Vaults\\Eng", true, "D:\\Logs"},
        {L"C:\\Vaults\\Eng\\Logs", L"C:\\Vaults\\Eng", false, "C:\\Vaults\\Eng\\Logs"},
        {L"C:\\Logs", L"", true, "C:\\Logs"},
    };
    const std::wstring path = m_dir.File(kName);
    for (const auto& c : cases) {
        MakeGoldenRun();
        // The case's values are set after MakeGoldenRun, so they are the ones in force when the
        // file is saved.
        m_mgr->mvSetLogFolder(c.folder);
        m_vault->m_root = c.root;
        m_vault->m_reachable = c.reachable;
        // The cases share one path, so from the second on the save also has to overwrite an
        // existing file.
        ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
        // The search includes the line breaks on both sides, so a placeholder with leftover text
        // behind it would not match.
        EXPECT_NE(gsReadFileBytes(path).find(std::string("\r\r\nLocation of log files=") + c.written + "\r\r\n"),
                  std::string::npos)
            << c.written;
        m_mgr = std::make_unique<FakeUpgradeMgr>();
    }
    // An unreachable vault gives an empty vault name, which the load refuses.
    MakeGoldenRun();
    m_vault->m_reachable = false;
    // The save itself reports success without a reachable vault, so a true result from mbSave does
    // not promise a file that loads.
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    EXPECT_NE(gsReadFileBytes(path).find("\r\r\nVault name=\r\r\n"), std::string::npos);
    EXPECT_EQ(LoadFresh(path), 0);
}

// Texts are stored in the system's narrow code page, so just characters that page can hold survive
// a save and load. The test needs a code page with these accented letters.
TEST_F(WifFileTest, TextsUseTheNarrowCodePage)
{
    MakeGoldenRun();
    const std::wstring comment = L"Gr\u00F6\u00DFe \u00E4ndern, \u00E9t\u00E9";
    m_mgr->m_checkInComment = comment;
    m_wizard.m_logPrefix = L"\u00C5r";
    const std::wstring path = m_dir.File(kName);
    ASSERT_TRUE(WorkInstructionFile(m_mgr.get(), path).mbSave({}));
    const std::string saved = gsReadFileBytes(path);
    // The length -1 makes the call count the terminator too, so n is one more than the text. In a
    // single-byte code page the 17 characters give n = 18 and a string of 17, and the second
    // call's terminator falls on the string's own.
    int n = ::WideCharToMultiByte(CP_ACP, 0, comment.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(n - 1, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, comment.c_str(), -1, narrow.data(), n, nullptr, nullptr);
    EXPECT_NE(saved.find("\r\r\nComment=" + narrow + "\r\r\n"), std::string::npos);
    EXPECT_NE(saved.substr(0, 3), "\xEF\xBB\xBF") << "no byte-order mark";
    // The first round reads the file as saved. The second reads it after the exit code was
    // rewritten, which would show texts being converted twice or in another code page.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(LoadFresh(path), 1);
        EXPECT_EQ(m_loaded->m_checkInComment, comment) << round;
        EXPECT_EQ(m_loadedWizard->m_logPrefix, L"\u00C5r") << round;
        EXPECT_EQ(WorkInstructionFile::msGetComment(path), comment) << round;
        WorkInstructionFile::mvSetExitCode(path, 2);  // the rewrite keeps the texts
    }
}
