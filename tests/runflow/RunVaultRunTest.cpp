// A whole station run against the stand-ins: the vault client, its database,
// the batch check-in server and the real run steps; only the CAD's own
// conversion is left out (the manager's conversion reports success).
#include "Db.h"
#include "RunVaultFixture.h"
#include "analysis/AnalysisUi.h"
#include "wif/WifMessage.h"
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Each byte becomes the character of the same number. The step through unsigned char matters where
// char is signed: byte 0xE9 gives 0x00E9, not the sign-extended 0xFFE9.
std::wstring gsWiden(const std::string& bytes)
{
    std::wstring text;
    for (char c : bytes)
        text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

// Counts without overlap, because each search resumes behind the whole match: "aa" is found once
// in "aaa". The part must not be empty, as an empty one matches at the same place forever.
int giOccurrences(const std::wstring& text, const std::wstring& part)
{
    int n = 0;
    for (std::size_t p = text.find(part); p != std::wstring::npos; p = text.find(part, p + part.size()))
        ++n;
    return n;
}

// Builds by hand the state a station has before its run: the database opened, one batch of all
// generated parts, a saved and locked work instruction file, and the CSV log switched on.
class RunVaultRunTest : public RunVaultTest {
protected:
    void Configure(VaultGenOptions& options) override
    {
        // The next assignment replaces the whole options object, so the seed is kept aside and put
        // back.
        const std::uint32_t seed = options.muSeed;
        options = goPlainPartsOptions(3);
        options.muSeed = seed;
    }

    void SetUp() override
    {
        // The base goes first: it logs in to the vault and creates the manager filled in below.
        RunVaultTest::SetUp();
        // Run and work instruction messages join the vault's in one list, in the order shown, so a
        // test can check the last one with back().
        gvSetRunMessageHook([this](HWND, const std::wstring& text, const std::wstring&, UINT) {
            boxes.push_back(text);
            return IDCANCEL;
        });
        gvSetWifMessageHook([this](const std::wstring& text, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        gvSetWifRememberKey(keys.Sub(L"Remembered"));

        wizard.m_vaultName = m_view.msVaultName;
        wizard.m_database = new ::Db(m_view.msDatabaseConnection.c_str(), false);
        ASSERT_EQ(S_OK, wizard.m_database->mhOpen(DbAccessAll, L"", nullptr, nullptr, false));
        wizard.m_computerName = WorkInstructionFile::msGetComputerName();
        manager->m_logFolder = m_folder;
        manager->mvSetPathsAndComment(L"C:\\CAD\\VORTAPP.exe", m_folder, L"Upgraded to 2025");
        wizard.m_workInstructionPath = m_folder + L"\\Upgrade 5E5E Batch 1.wrkins";

        // One internal batch of every generated part, checked out by the run.
        upgrade::Batch batch;
        for (const VaultGenDocument& doc : m_generated.mvDocuments) {
            const long id = static_cast<long>(doc.mlID);
            const std::int32_t folder = static_cast<std::int32_t>(doc.mlFolderID);
            ComPtr<IKvdFile5> file = mpoFile(vault.Get(), id);
            Bstr local;
            ASSERT_EQ(S_OK, file->GetLocalPath(folder, local.Put()));
            auto* record = new upgrade::ConvFileInfo;
            record->documentId = id;
            record->name = doc.msName;
            record->folderId = folder;
            record->folderPaths[folder] = local.Str();
            // Versions count from 1, so the number of versions is also the newest one's number: a
            // document with 2 versions gets two entries, with latest and selected both 2.
            record->versions.resize(static_cast<std::size_t>(doc.miVersions));
            record->latestVersion = static_cast<std::int16_t>(doc.miVersions);
            record->selectedVersion = static_cast<std::int16_t>(doc.miVersions);
            manager->m_files[id] = record;
            upgrade::FileVersion v;
            v.folderId = folder;
            v.version = static_cast<std::int16_t>(doc.miVersions);
            batch.push_back({id, v});
            // Read before the run, so that the test can expect exactly one version more.
            versionsBefore[id] = mlVersion(id);
        }
        manager->m_internalBatches = {batch};
        manager->m_lots = {{batch}};
        // The lot is written to the file first and the lock is then taken on the same path. The
        // test later reads the run's exit code from there.
        ASSERT_TRUE(WorkInstructionFile(manager, wizard.m_workInstructionPath).mbSave(manager->m_lots[0]));
        ASSERT_TRUE(WorkInstructionFile::mbLock(wizard.m_workInstructionPath));

        manager->m_csvLog = std::make_shared<CsvFileWriterTRVT>();
        // Both outputs are switched on under the test's own key, since the test counts the lines
        // of the text file and the rows of the database.
        keys.SetDword(L"Traviso", L"CsvTxtFileSave", 1);
        keys.SetDword(L"Traviso", L"CsvDatabaseSave", 1);
        manager->m_csvLog->mvSetSwitchKey(CsvLogSwitchKey{HKEY_CURRENT_USER, keys.Sub(L"Traviso")});
    }

    void TearDown() override
    {
        // The manager is still null when the base's SetUp stopped at the login, and TearDown runs
        // even then. The logs are let go here because the base's TearDown destroys the manager.
        if (manager) {
            manager->m_csvLog.reset();
            manager->m_mainLog.reset();
            manager->m_errorsLog.reset();
        }
        // These hooks captured this fixture, so they must be gone before it is.
        gvSetRunMessageHook(nullptr);
        gvSetWifMessageHook(nullptr);
        gvSetWifRememberKey(std::wstring());
        RunVaultTest::TearDown();
    }

    long mlVersion(long id)
    {
        ComPtr<IKvdFile5> file = mpoFile(vault.Get(), id);
        long version = 0;
        file->get_CurrentVersion(&version);
        return version;
    }

    TestKey keys;
    std::map<long, long> versionsBefore;
};

TEST_F(RunVaultRunTest, EveryFileGetsANewVersionAndTheRunItsLogs)
{
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, nullptr));
    // Stops the test here if no box was shown, because back() and boxes[0] need an element.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), L"The upgrade completed successfully.") << std::string(boxes[0].begin(), boxes[0].end());
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(wizard.m_workInstructionPath), 1);
    for (const auto& [id, before] : versionsBefore)
        EXPECT_EQ(mlVersion(id), before + 1) << id;

    const std::wstring log = gsWiden(gsReadFileBytes(m_folder + L"\\Upgrade 5E5E Batch 1.log"));
    EXPECT_NE(log.find(L"Total of 3 files processed:"), std::wstring::npos);
    EXPECT_NE(log.find(L"3 files successfully converted."), std::wstring::npos);
    const std::string bytes = gsReadFileBytes(m_folder + L"\\Upgrade 5E5E Batch 1_CSVLogData.txt");
    // Keeps the subtraction below from wrapping around. The first two bytes are skipped as the
    // byte order mark and the rest is read as 2-byte characters: 202 bytes give (202 - 2) / 2 =
    // 100.
    ASSERT_GE(bytes.size(), 2u);
    const std::wstring csv(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    // The semicolon before and the line end after tie the word to the last field of a line, one
    // line for each of the three files.
    EXPECT_EQ(giOccurrences(csv, L";Completed\r"), 3);
    EXPECT_EQ(giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM TRVTLogRows WHERE Col1 = 2 AND Status = 0 "
                                     L"AND LogName = 'Upgrade 5E5E Batch 1'", {})),
              3);
}

}  // namespace

namespace {

// The analysis run on a selection that leaves nothing to upgrade.
TEST_F(RunVaultRunTest, AnalysisWithNothingToUpgradeWarns)
{
    // The analysis boxes get a list of their own, so the warning expected below must have come
    // through a hook that fills the fixture's boxes.
    std::vector<std::wstring> analysisBoxes;
    gvSetAnalysisMessageBoxHook([&](HWND, const std::wstring& text, UINT) {
        analysisBoxes.push_back(text);
        return IDOK;
    });
    gvSetShowFilesHook([](bool, const std::wstring&, const std::wstring&, const std::wstring&, HWND) {
        return static_cast<INT_PTR>(IDOK);
    });
    gvSetEventReportHook([](const std::wstring&) {});
    const bool analysed = manager->mbAnalyzeWithProgress(nullptr);
    // Cleared before the checks: a failed ASSERT leaves the test at once, and the first hook
    // refers to a local list.
    gvSetAnalysisMessageBoxHook(nullptr);
    gvSetShowFilesHook(nullptr);
    gvSetEventReportHook(nullptr);
    EXPECT_FALSE(analysed);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), L"All files were excluded from the upgrading process. Nothing to Upgrade.");
}

}  // namespace
