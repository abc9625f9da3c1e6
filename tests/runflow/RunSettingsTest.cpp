/*
 * Compares what gvWriteRunSettings writes to the main log with what it adds to the CSV writer for
 * the same settings. A test puts search criteria and options on the wizard and manager, calls
 * mvWrite, then takes both outputs as lists from mvLogLines and mvCsvRows. Both outputs
 * accumulate, so the tests that loop over cases renew the log and the writer before each call. The
 * wording of option scopes is also checked directly, without the fixture.
 */
#include <algorithm>
#include <cwchar>
#include "RunFixture.h"
#include "runflow/RunSettingsLog.h"

namespace {

class RunSettingsTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        mvOpenMainLog();
        mvInitCsv(1, 1);
        // The names are built from the ids, so an expected text shows which id was looked up:
        // state 7 becomes Release.State7 and variable 12 becomes Var12.
        names.stateName = [](std::int32_t id) { return L"Release.State" + std::to_wstring(id); };
        names.variableName = [](std::int32_t id) { return L"Var" + std::to_wstring(id); };
    }

    void mvWrite()
    {
        // The callback stores how many rows the writer holds at the moment it is called, which
        // reveals where in the sequence the notification falls.
        gvWriteRunSettings(*manager, wizard.m_searchCriteria, manager->m_mainLog.get(), manager->m_csvLog.get(),
                           names, [this] { rowsAtNotification = manager->m_csvLog->mvGetCollectedRows().size(); });
    }

    // The main log's texts without stamps and empty lines, in order.
    std::vector<std::wstring> mvLogLines()
    {
        std::wstring text = msReadNarrow(dir.Path() + L"\\main.log");
        std::vector<std::wstring> lines;
        std::size_t start = 0;
        // Lines in this file end with two carriage returns and a line feed, hence the step of 3.
        // Text after the last such ending is not returned.
        for (std::size_t end; (end = text.find(L"\r\r\n", start)) != std::wstring::npos; start = end + 3) {
            std::wstring line = text.substr(start, end - start);
            if (line.empty())
                continue;
            // A stamped line has the form "[stamp] text" and is cut behind the first "] ". A line
            // that starts with a bracket is expected to contain that pair.
            if (line[0] == L'[')
                line = line.substr(line.find(L"] ") + 2);
            lines.push_back(line);
        }
        return lines;
    }

    // (name, value, extra) of every CSV row.
    std::vector<std::vector<std::wstring>> mvCsvRows()
    {
        std::vector<std::vector<std::wstring>> rows;
        for (const TRVTLogRow& r : manager->m_csvLog->mvGetCollectedRows()) {
            // Only setting rows, marked 1 in the first column, may be present, since these tests
            // never write a summary.
            EXPECT_EQ(r.iCol1, 1);
            rows.push_back({r.sCol2, r.sCol3, r.sCol4});
        }
        return rows;
    }

    // The log lines from the first that starts with from (not included) to the
    // first that starts with to (not included).
    static std::vector<std::wstring> mvBetween(const std::vector<std::wstring>& lines, const std::wstring& from,
                                               const std::wstring& to)
    {
        std::vector<std::wstring> out;
        bool in = false;
        for (const std::wstring& line : lines) {
            // The order of the three checks keeps both markers out: the end is tested before the
            // line is stored, the start after it. For lines A, B, C, D with from B and to D the
            // result is just C. An end marker ahead of the start is ignored, a missing start gives
            // an empty list, and a missing end gives everything up to the last line.
            if (in && line.rfind(to, 0) == 0)
                break;
            if (in)
                out.push_back(line);
            if (line.rfind(from, 0) == 0)
                in = true;
        }
        return out;
    }

    RunCriteriaNames names;
    // Starts at a value the test does not expect, so a notification that never comes fails the
    // comparison with 1.
    std::size_t rowsAtNotification = 99;
};

// An agent's run: no search folders, state or variables; the default options.
TEST_F(RunSettingsTest, AgentRunWritesOnlyTheFileTypeOfTheSearchAndEveryOption)
{
    mvWrite();
    std::vector<std::wstring> lines = mvLogLines();
    ASSERT_FALSE(lines.empty());
    // The start line carries a changing date and time, so only its beginning is compared. It is
    // then removed to let the rest be compared as a whole, where an extra, missing or misplaced
    // line fails.
    EXPECT_EQ(lines[0].rfind(L"Upgrade process started at ", 0), 0u);
    lines.erase(lines.begin());
    const std::vector<std::wstring> expected = {
        L"Korvid 2026 build number '5069'",
        L"Traviso Tool Settings:",
        L"Files of type: <All VN file types>",
        L"Create new version of files",
        L"Save pre-2003 drawings with \"Automatic update of BOM\": 0",
        L"Upgrade pre-2019 cosmetic thread features to new architecture: 0",
        L"Upgrade Custom Properties (Option not selected): 0",
        L"Add rebuild mark to all configurations (Option not selected): 0",
        L"Add display data mark to all configurations (Option not selected): 0",
        L"Re-save files with Missing data necessary for BOM: 0",
        L"Ignore files containing missing references: 0",
        L"Do complete rebuild (Ctrl+Q) on files: 0",
        L"Process files already in target format: 0",
        L"Activate all configurations before saving: 0",
    };
    EXPECT_EQ(lines, expected);

    std::vector<std::vector<std::wstring>> rows = mvCsvRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0], L"Upgrade process started at ");
    EXPECT_FALSE(rows[0][1].empty());  // the date and time
    rows.erase(rows.begin());
    // The log joins name and value with a colon, while the CSV row keeps them in separate cells:
    // "Ignore files containing missing references: 0" becomes that name and "0". The mode row has
    // a name only.
    const std::vector<std::vector<std::wstring>> expectedRows = {
        {L"Korvid Version", L"2026", L""},
        {L"Korvid Build No", L"5069", L""},
        {L"Files of type: ", L"<All VN file types>", L""},
        {L"Create new version of files", L"", L""},
        {L"Save pre-2003 drawings with \"Automatic update of BOM\"", L"0", L""},
        {L"Upgrade pre-2019 cosmetic thread features to new architecture", L"0", L""},
        {L"Upgrade Custom Properties (Option not selected)", L"0", L""},
        {L"Add rebuild mark to all configurations (Option not selected)", L"0", L""},
        {L"Add display data mark to all configurations (Option not selected)", L"0", L""},
        {L"Re-save files with Missing data necessary for BOM", L"0", L""},
        {L"Ignore files containing missing references", L"0", L""},
        {L"Do complete rebuild (Ctrl+Q) on files", L"0", L""},
        {L"Process files already in target format", L"0", L""},
        {L"Activate all configurations before saving", L"0", L""},
    };
    EXPECT_EQ(rows, expectedRows);
    // A count of 1 means that the start row was already collected and no setting row had followed
    // yet.
    EXPECT_EQ(rowsAtNotification, 1u);  // the start notification follows the first row
    // Only the start and the CSV line are mirrored.
    EXPECT_NE(mirror.find(L"Upgrade process started at "), std::wstring::npos);
    EXPECT_EQ(mirror.find(L"Traviso Tool Settings:"), std::wstring::npos);
}

// Several overwrite variants can be chosen together, and each adds a line of its own. The expected
// order is latest with a revision, version with a revision, then latest, whatever the order of the
// arguments.
TEST_F(RunSettingsTest, ModeFourListsTheChosenVariantsInOrderThenTheBrokenReferenceLine)
{
    struct Case { bool latestWithRevision, versionWithRevision, latest; std::vector<std::wstring> variants; };
    const Case cases[] = {
        {true, true, true,
         {L"Overwrite Latest Version with a revision", L"Overwrite Version with a revision",
          L"Overwrite Latest version of selected files"}},
        {false, false, true, {L"Overwrite Latest version of selected files"}},
        {true, false, false, {L"Overwrite Latest Version with a revision"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variants.size());
        // A fresh log is needed for each case because mvBetween works from the first match and
        // would otherwise find the lines of an earlier case.
        mvOpenMainLog();
        manager->m_csvLog = std::make_shared<CsvFileWriterTRVT>();
        // The new writer knows nothing of the switches yet; mvInitCsv hands it the key before
        // opening it. The text file stays off, as the collected rows are enough here.
        mvInitCsv(0, 1);
        // The arguments run version with revision, latest, latest with revision, which differs
        // from the field order of Case. The final true is what shows up as "Skip calculation of
        // broken references: 1".
        manager->mvSetVersionOptions(UpgradeMode::OverwriteVersion, false, c.versionWithRevision, c.latest,
                                     c.latestWithRevision, true);
        mvWrite();
        std::vector<std::wstring> expected = c.variants;
        expected.push_back(L"Skip calculation of broken references: 1");
        EXPECT_EQ(mvBetween(mvLogLines(), L"Files of type:", L"Save pre-2003"), expected);

        std::vector<std::vector<std::wstring>> rows = mvCsvRows();
        std::vector<std::vector<std::wstring>> modeRows;
        bool in = false;
        // Cuts the same window out of the CSV rows that mvBetween cuts out of the log. The start
        // is matched exactly, including the blank that ends "Files of type: " in the CSV name.
        for (const auto& row : rows) {
            if (row[0].rfind(L"Save pre-2003", 0) == 0)
                break;
            if (in)
                modeRows.push_back(row);
            if (row[0] == L"Files of type: ")
                in = true;
        }
        std::vector<std::vector<std::wstring>> expectedRows;
        for (const std::wstring& v : c.variants)
            expectedRows.push_back({v, L"", L""});
        expectedRows.push_back({L"Skip calculation of broken references", L"1", L""});
        EXPECT_EQ(modeRows, expectedRows);
    }
}

// The re-link flag is on in all four cases, yet only the three new-version modes write a line for
// it. Overwriting all versions writes the broken-reference line in that place, with 0 because the
// last argument is false.
TEST_F(RunSettingsTest, NewVersionModesAndTheRelinkLine)
{
    struct Case { UpgradeMode mode; std::wstring modeText; std::wstring relinkLog; };
    const Case cases[] = {
        {UpgradeMode::NewVersion, L"Create new version of files", L"Files are re-linked to the new version"},
        {UpgradeMode::NewVersionMoveRevision, L"Create new version of files and move revision",
         L"Files are re-linked to the new version"},
        {UpgradeMode::NewVersionIncrementRevision, L"Create new version of files and increment revision",
         L"  Files are re-linked to the new version"},
        {UpgradeMode::OverwriteAllVersions, L"Overwrite all versions of files", L"Skip calculation of broken references: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        mvOpenMainLog();
        manager->m_csvLog = std::make_shared<CsvFileWriterTRVT>();
        mvInitCsv(0, 1);
        manager->mvSetVersionOptions(c.mode, true, false, false, false, false);
        mvWrite();
        EXPECT_EQ(mvBetween(mvLogLines(), L"Files of type:", L"Save pre-2003"),
                  (std::vector<std::wstring>{c.modeText, c.relinkLog}));
        const std::vector<std::vector<std::wstring>> rows = mvCsvRows();
        // The mode is at index 4, after the start, version, build number and file type rows; the
        // re-link row follows at 5. The size check keeps both accesses in range.
        ASSERT_GT(rows.size(), 6u);
        EXPECT_EQ(rows[4][0], c.modeText);
        if (c.mode != UpgradeMode::OverwriteAllVersions) {
            EXPECT_EQ(rows[5][0], L"Files are re-linked to the new version");  // never with the blanks
        }
    }
}

// Fills every optional part of the search, so lines that an agent's run leaves out appear here,
// and checks their order in the log and their split into CSV cells.
TEST_F(RunSettingsTest, CoordinatorSearchCriteriaOptionScopesAndWorkInstructionSet)
{
    SearchCriteria& s = wizard.m_searchCriteria;
    s.fileNamePattern = L"%.vtnasm";
    s.csvMode = true;
    s.csvPath = L"C:\\lists\\ids.csv";
    // The flags of the two folders differ, but a single "Include SubFolders: 1" is expected, ahead
    // of both folder lines.
    s.folders = {{L"C:\\Vault\\Parts", true}, {L"C:\\Vault\\Old", false}};
    s.workflowStateId = 7;
    // Slot 1 is left unset on purpose: the output numbers variables by slot, so Variable 1 and
    // Variable 3 appear and no Variable 2.
    s.variables[0] = {12, L"Steel"};
    s.variables[2] = {14, L"A;B"};
    manager->m_autoUpdateBom = true;
    manager->m_forceRebuild = true;
    // The numbers match the kind, scope and enabled arguments of gsOptionScopeText: 1 with 4 reads
    // Assemblies Only, and 2 with 2 reads All Parts and Assemblies. Kind 3 has no text for scope
    // 5, which leaves empty parentheses in the log line.
    manager->m_customProperties = {1, 4, 1};
    manager->m_rebuildMark = {2, 2, 1};
    manager->m_displayDataMark = {3, 5, 1};  // a scope the marks do not have
    manager->m_workInstructionFileCount = 3;
    manager->m_workInstructionLocation = L"\\\\server\\share\\wif";
    mvWrite();

    const std::vector<std::wstring> lines = mvLogLines();
    // The CSV list is named before the version line and outside the settings block, so this window
    // ends at the block's heading.
    EXPECT_EQ(mvBetween(lines, L"Upgrade process started at", L"Traviso Tool Settings:"),
              (std::vector<std::wstring>{L"CSV file used: C:\\lists\\ids.csv", L"Korvid 2026 build number '5069'"}));
    EXPECT_EQ(mvBetween(lines, L"Traviso Tool Settings:", L"Create new version"),
              (std::vector<std::wstring>{L"Files of type: %.vtnasm", L"Include SubFolders: 1",
                                         L"Look in folder: C:\\Vault\\Parts", L"Look in folder: C:\\Vault\\Old",
                                         L"State : Release.State7", L"Variable 1 : Var12 For Steel",
                                         L"Variable 3 : Var14 For A;B"}));
    // These lines are only looked for, wherever they stand; the position of the last one is
    // checked separately below.
    for (const wchar_t* line : {L"Save pre-2003 drawings with \"Automatic update of BOM\": 1",
                                L"Upgrade Custom Properties (Assemblies Only): 1",
                                L"Add rebuild mark to all configurations (All Parts and Assemblies): 1",
                                L"Add display data mark to all configurations (): 1",
                                L"Do complete rebuild (Ctrl+Q) on files: 1",
                                L"Number of work instruction files to create: 3",
                                L"Shared location for work instruction files: \\\\server\\share\\wif"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << std::string(line, line + wcslen(line));
    EXPECT_EQ(lines.back(), L"Shared location for work instruction files: \\\\server\\share\\wif");
    EXPECT_NE(mirror.find(L"CSV file used: C:\\lists\\ids.csv"), std::wstring::npos);

    const std::vector<std::vector<std::wstring>> rows = mvCsvRows();
    // Matches a row on all three cells, so a right name with a wrong value does not count.
    auto has = [&](const std::vector<std::wstring>& row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    EXPECT_TRUE(has({L"Files of type: ", L"%.vtnasm", L""}));
    EXPECT_TRUE(has({L"Include SubFolders", L"1", L""}));
    EXPECT_TRUE(has({L"Look in folder: ", L"C:\\Vault\\Old", L""}));
    EXPECT_TRUE(has({L"State : ", L"Release.State7", L""}));
    // The log writes this variable as "Var14 For A;B"; the CSV row puts the variable's name and
    // the searched value in two cells.
    EXPECT_TRUE(has({L"Variable 3", L"Var14", L"A;B"}));
    EXPECT_TRUE(has({L"Upgrade Custom Properties (Assemblies Only)", L"1", L""}));
    EXPECT_TRUE(has({L"Add rebuild mark to all configurations (All Parts and Assemblies)", L"1", L""}));
    EXPECT_TRUE(has({L"Number of work instruction files to create", L"3", L""}));
    EXPECT_TRUE(rows.back() ==
                (std::vector<std::wstring>{L"Shared location for work instruction files", L"\\\\server\\share\\wif", L""}));
    // The CSV text file: a ";" inside a value becomes ":".
    manager->m_csvLog->mvClose();
    // Read after mvClose, when the writer has finished with the file. The value A;B would
    // otherwise split into two cells, so it must arrive as A:B. The carriage returns on both sides
    // make the search match a complete row, including its empty cells at the end.
    EXPECT_NE(msReadUtf16(csvPath).find(L"\r1;Variable 3;Var14;A:B;;;;;;;;\r"), std::wstring::npos);
}

TEST(OptionScopeText, ScopesByKind)
{
    // The same scope number can be valid for one kind and not for another: scope 1 has a text for
    // kind 1 but none for kind 3, and scope 2 the reverse. A combination without a text gives an
    // empty string. When enabled is false the scope no longer matters, as the last two cases show.
    struct Case { std::int32_t kind, scope; bool enabled; const wchar_t* text; };
    const Case cases[] = {
        {1, 1, true, L"All Parts, Assemblies and Drawings"}, {1, 3, true, L"Parts Only"},
        {1, 4, true, L"Assemblies Only"}, {1, 5, true, L"Drawings Only"}, {1, 2, true, L""},
        {2, 2, true, L"All Parts and Assemblies"}, {2, 3, true, L"Parts Only"}, {3, 4, true, L"Assemblies Only"},
        {3, 1, true, L""}, {2, 5, true, L""}, {1, 1, false, L"Option not selected"},
        {3, 2, false, L"Option not selected"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gsOptionScopeText(c.kind, c.scope, c.enabled), c.text) << c.kind << "/" << c.scope;
}

}  // namespace
