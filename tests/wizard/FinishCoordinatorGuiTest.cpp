// The coordinator's Finish page: its ready mode, the work instruction set that
// each activation leaves on disk, the run of its lot and the exit mode.
#include "FinishPageFixture.h"
#include <prsht.h>
#include <shellapi.h>
#include <commdlg.h>
#include <richedit.h>
#include "GuiTestUtil.h"
#include "KvdDatabase.h"
#include "Screenshot.h"
#include "TestFiles.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"

namespace {

constexpr int kBack = 0x3023;
constexpr int kNext = 0x3024;
constexpr int kFinish = 0x3025;

// The child's rectangle in the sheet's client coordinates. The two corners are mapped as two
// points, so edges of different buttons can be compared wherever the sheet stands on the screen.
RECT Place(HWND sheet, HWND child)
{
    RECT r = {};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool Visible(HWND wnd) { return ::IsWindowVisible(wnd) != FALSE; }

std::string Bytes(const std::wstring& path) { return gsReadFileBytes(path); }

void Append(const std::wstring& path, const std::string& text)
{
    gbWriteFileBytes(path, gsReadFileBytes(path) + text);
}

// The part after the last backslash. Without one, rfind gives npos, npos + 1 wraps to 0 and the
// whole string comes back.
std::wstring Name(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FinishCoordinatorTest : public FinishPageTest {};

// Follows one set through its life: written and locked on entering the page, unlocked on Back,
// written anew on Next, and left alone once another station holds one of its files. Two files are
// asked for in the setup, which is what makes the work divided.
TEST_F(FinishCoordinatorTest, DividedWorkShowsMonitorAndEachActivationRenewsTheSet)
{
    MakeVault(14);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        PrepareCoordinator(d, {2, 0, false});
        ShowFinishPage(d);
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_FINISH));
        HWND sheet = d.Sheet();
        HWND monitor = d.SheetButton(kNext);
        HWND proceed = d.SheetButton(IDC_FINISH_CONTINUE);
        HWND back = d.SheetButton(kBack);
        ASSERT_TRUE(proceed);
        EXPECT_TRUE(gbWaitUntil([&] { return Visible(monitor) && Visible(proceed); }));
        EXPECT_EQ(gsWindowText(monitor), L"Monitor");
        EXPECT_EQ(gsWindowText(proceed), L"&Continue");
        // The three buttons stand edge to edge: Back, then Continue, then Monitor in the place of
        // Next.
        EXPECT_EQ(Place(sheet, proceed).right, Place(sheet, monitor).left);
        EXPECT_EQ(Place(sheet, back).right, Place(sheet, proceed).left);
        EXPECT_TRUE(Visible(d.Control(IDC_FINISH_STATISTICS)));
        EXPECT_TRUE(Visible(d.Control(IDC_FINISH_STATISTICS_TITLE)));
        EXPECT_FALSE(Visible(d.Control(IDC_FINISH_BACKUP_NOTE)));  // new versions: no backup copies
        EXPECT_FALSE(Visible(d.Control(IDC_FINISH_LOG_SUMMARY)));
        // A result of 0 means the text begins with this phrase; the number after it is left open.
        EXPECT_EQ(gsWindowText(d.Control(IDC_FINISH_STATISTICS)).find(L"Total number of VORTAN versions to update : "), 0u);
        gsSaveScreenshot(sheet, L"ready");

        // On disk: one file per lot in the shared folder, the first locked by this computer.
        std::vector<std::wstring> written = WrittenFiles();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(SetFiles(m_shared).size(), written.size());
        EXPECT_EQ(Wizard().m_workInstructionPath, written[0]);
        // The lock lies beside its file under the same name with "~&" in front. Comparing the
        // whole list also shows that no other file of the set is locked.
        EXPECT_EQ(LockFiles(m_shared), std::vector<std::wstring>{L"~&" + Name(written[0])});
        EXPECT_EQ(Owner(written[0]), WorkInstructionFile::msGetComputerName());
        EXPECT_TRUE(::GetFileAttributesW(WorkInstructionFile::msGetLockFilePath(written[0]).c_str()) &
                    FILE_ATTRIBUTE_HIDDEN);

        // Back releases the lock and leaves the set; Next writes it anew and locks again.
        ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SETTINGS3));
        // Leaving the page gives up the lock but not the files, so another station could take one
        // from here on.
        EXPECT_TRUE(LockFiles(m_shared).empty());
        EXPECT_EQ(SetFiles(m_shared).size(), written.size());
        EXPECT_EQ(gsWindowText(d.SheetButton(kNext)), L"Next >");
        EXPECT_TRUE(Visible(d.SheetButton(kNext)));
        EXPECT_FALSE(Visible(proceed));
        // The mark makes a rewritten file tell itself apart from one left lying: names and counts
        // alone could be the same in both cases.
        for (const std::wstring& file : written)
            Append(file, "stale\r\n");
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_FINISH));
        const std::vector<std::wstring> renewed = WrittenFiles();
        ASSERT_EQ(renewed.size(), written.size());
        // As many files in the folder as in the new set, so the earlier set was replaced and not
        // added to.
        EXPECT_EQ(SetFiles(m_shared).size(), renewed.size());
        for (const std::wstring& file : renewed)
            EXPECT_EQ(Bytes(file).find("stale"), std::string::npos);
        EXPECT_EQ(LockFiles(m_shared), std::vector<std::wstring>{L"~&" + Name(renewed[0])});
        EXPECT_EQ(Wizard().m_workInstructionPath, renewed[0]);

        // A station has taken up a file of the set: it is not replaced, the
        // sheet stays where the user came from.
        if (renewed.size() > 1) {
            ASSERT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_SETTINGS3));
            // The second file is taken because the wizard locks the first one itself.
            WriteLock(renewed[1], L"STATION7");
            // The click on Next starts the activation, which ends in a message box here instead of
            // the page. The text of the box must name the file that is held.
            const std::wstring held = d.ClickToBox(kNext, L"held");
            ASSERT_NE(held.find(renewed[1]), std::wstring::npos) << held;
            EXPECT_TRUE(gbWaitUntil([&] { return d.PageId() == IDD_WIZARD_SETTINGS3; }));
            // A refused activation leaves the list of the set as it was, does not touch the
            // station's lock and holds no lock of its own on the first file.
            EXPECT_EQ(WrittenFiles(), renewed);
            EXPECT_EQ(Owner(renewed[1]), L"STATION7");
            EXPECT_EQ(Owner(renewed[0]), L"");
            ::DeleteFileW(WorkInstructionFile::msGetLockFilePath(renewed[1]).c_str());
        }
        // Has to happen while the wizard exists, since the list is read from its manager. TearDown
        // unlocks and deletes the files noted here.
        KeepWrittenFiles();
    });
}

TEST_F(FinishCoordinatorTest, UndividedWorkHasNoMonitorAndOverwritingShowsTheBackupNote)
{
    MakeVault(8);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
        // Noted on the Welcome page, while Next is still in its usual place. Without a Monitor
        // button, Continue must take exactly this place.
        const RECT next = Place(d.Sheet(), d.SheetButton(kNext));
        // No number of files is asked for, so the work is not divided.
        PrepareCoordinator(d, {0, 3, false});
        // The note names whole megabytes of the versions taken into the batches.
        ui->Run([&] { Wizard().m_manager->m_takenVersionsSize = (5ull << 20) + 12345; });
        ShowFinishPage(d);
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_FINISH));
        HWND proceed = d.SheetButton(IDC_FINISH_CONTINUE);
        EXPECT_TRUE(gbWaitUntil([&] { return Visible(proceed); }));
        EXPECT_FALSE(Visible(d.SheetButton(kNext)));
        const RECT place = Place(d.Sheet(), proceed);
        EXPECT_EQ(place.left, next.left);
        EXPECT_EQ(place.right, next.right);
        HWND note = d.Control(IDC_FINISH_BACKUP_NOTE);
        EXPECT_TRUE(Visible(note));
        EXPECT_EQ(gsWindowText(note).find(L"Note that backup copies of all ovewritten version will be created"), 0u);
        // (5 << 20) + 12345 is 5255225 bytes; the part beyond 5 whole megabytes is dropped, not
        // rounded up.
        EXPECT_NE(gsWindowText(note).find(L"needed on the archive server is 5 Mb."), std::wstring::npos);
        gsSaveScreenshot(d.Sheet(), L"ready");

        // One file in the temporary folder, locked here.
        const std::vector<std::wstring> written = WrittenFiles();
        // Undivided work makes a single file, and it goes to the temporary folder instead of the
        // shared one.
        ASSERT_EQ(written.size(), 1u);
        // TempPath has no backslash at its end, like the folder cut from the path here.
        EXPECT_EQ(written[0].substr(0, written[0].rfind(L'\\')), TempPath());
        EXPECT_EQ(Owner(written[0]), WorkInstructionFile::msGetComputerName());
        // Noted before Cancel, because answering Yes closes the wizard and its list of files goes
        // with it.
        KeepWrittenFiles();

        // Cancel asks; No keeps page and lock, Yes releases the lock.
        ASSERT_EQ(d.ClickToBox(IDCANCEL, L"", IDNO), L"Are you sure you want to quit this Tool?");
        EXPECT_EQ(Owner(written[0]), WorkInstructionFile::msGetComputerName());
        ASSERT_EQ(d.ClickToBox(IDCANCEL, L"", IDYES), L"Are you sure you want to quit this Tool?");
        EXPECT_TRUE(d.WaitClosed());
        // The file itself stays on disk after quitting; only its lock has to be gone.
        EXPECT_FALSE(WorkInstructionFile::mbIsLocked(written[0]));
    });
}

// When the set cannot be written or its first file not locked, the page is
// not shown: the sheet stays on the page the user came from.
struct RefusalCase {
    // Printed when the check fails, so that the case can be told from the output.
    const char* what;
    bool missingFolder;   // the shared folder does not exist
    bool firstTaken;      // another station locks the first name beforehand
    // Compared from the first character on, so that a file name or an error after it may vary.
    const wchar_t* box;   // the beginning of the message
};

class FinishRefusalTest : public FinishPageTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void TearDown() override
    {
        // The clock is replaced for the whole process, so it has to be put back before another
        // test names its files by it.
        gvSetWifClock(nullptr);
        FinishPageTest::TearDown();
    }
};

TEST_P(FinishRefusalTest, ActivationIsRefused)
{
    const RefusalCase k = GetParam();
    // The stamp appears in the file names in hexadecimal, so 0x24242424 reads as 24242424. With
    // the clock held still, the name of the first file is known before the wizard writes it.
    constexpr std::int64_t kStamp = 0x24242424;
    gvSetWifClock([] { return kStamp; });
    MakeVault(6);
    // Built before the shared folder is swapped below; only the case that writes a lock uses it,
    // and there the folder stays.
    const std::wstring first = m_shared + L"\\Upgrade 24242424 Batch 1.wrkins";
    if (k.firstTaken)
        WriteLock(first, L"STATION7");
    // A path in the temporary folder that is never created, so creating the first file must fail.
    if (k.missingFolder)
        m_shared = m_temp.File(L"no-share");
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        PrepareCoordinator(d, {2, 0, false});
        ShowFinishPage(d);
        // ShowFinishPage only posts its messages, so this thread is free to wait for the box that
        // the activation opens.
        HWND box = d.WaitMessageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(WizardDriver::MessageText(box).find(k.box), 0u) << std::string(k.what);
        gsSaveScreenshot(box);
        WizardDriver::Answer(box, IDOK);
        // The activation goes on after the box is answered. Reading the page id before its handler
        // has returned could still catch the sheet on its way.
        ui->Flush(d.Sheet());
        // The page was selected straight from Welcome, so that is where the sheet has to stay.
        EXPECT_EQ(d.PageId(), IDD_WIZARD_WELCOME);
        KeepWrittenFiles();
    });
    if (k.firstTaken) {
        // The refusal must not take over or remove the lock of the other station.
        EXPECT_EQ(Owner(first), L"STATION7");
        ::DeleteFileW(WorkInstructionFile::msGetLockFilePath(first).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinishRefusalTest,
    ::testing::Values(RefusalCase{"no shared folder", true, false, L"Failed to create work instruction file '"},
                      RefusalCase{"first file taken", false, true, L"Work instruction file is locked by other user."}));

// The coordinator's whole lot runs against the stand-ins: CAD application,
// vault, check-in server; then the page shows the log links and only "Exit".
TEST_F(FinishCoordinatorTest, ContinueRunsTheLotAndLinksTheLogs)
{
    MakeVault(10);
    // RegOpenKeyExW opens a key but does not create one, so a value is written first to have the
    // key there.
    m_csvSwitches.SetString(L"", L"unused", L"");
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, m_csvSwitches.Path().c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const DWORD on = 1;
    ::RegSetValueExW(key, L"CsvTxtFileSave", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
    ::RegCloseKey(key);
    // These outlive the wizard; the path of the work instruction file is needed for the exit code
    // at the end.
    std::wstring mainLog, csvLog, file;
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        // One undivided lot, this time with the CAD manager instead of the one without CAD.
        PrepareCoordinator(d, {0, 0, true});
        ShowFinishPage(d);
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_FINISH));
        KeepWrittenFiles();
        file = Wizard().m_workInstructionPath;
        d.Click(IDC_FINISH_CONTINUE);
        // The box comes only when the whole lot has run, hence up to four minutes.
        HWND box = d.WaitMessageBox(240000);
        ASSERT_TRUE(box);
        EXPECT_EQ(WizardDriver::MessageText(box), L"The upgrade completed successfully.");
        gsSaveScreenshot(box, L"run-end");
        WizardDriver::Answer(box, IDOK);

        // Exit mode.
        HWND exit = d.SheetButton(kFinish);
        // The page goes into exit mode only after the box is answered, so the button is waited
        // for. Once it reads "Exit", the other states below can be read directly.
        EXPECT_TRUE(gbWaitUntil([&] { return Visible(exit) && gsWindowText(exit) == L"Exit"; }));
        EXPECT_FALSE(Visible(d.SheetButton(kBack)));
        EXPECT_FALSE(Visible(d.SheetButton(kNext)));
        EXPECT_FALSE(Visible(d.SheetButton(IDC_FINISH_CONTINUE)));
        // With the run over there is nothing left to cancel; Exit is the one way out that stays
        // enabled.
        EXPECT_FALSE(::IsWindowEnabled(d.SheetButton(IDCANCEL)));
        for (int id : {IDC_FINISH_VIEW_FILES, IDC_FINISH_BACKUP_NOTE, IDC_FINISH_STATISTICS_TITLE, IDC_FINISH_STATISTICS})
            EXPECT_FALSE(Visible(d.Control(id))) << id;
        EXPECT_TRUE(Visible(d.Control(IDC_FINISH_LOG_SUMMARY)));
        EXPECT_EQ(gsWindowText(d.Control(IDC_FINISH_TEXT)), L"Summary:");
        EXPECT_TRUE(FinishPage().mbIsFinished());
        EXPECT_FALSE(WorkInstructionFile::mbIsLocked(file));
        // The paths belong to the manager, which lives on the user-interface thread, so they are
        // copied there.
        ui->Run([&] {
            mainLog = Wizard().m_manager->msGetLogFilePath();
            csvLog = Wizard().m_manager->msGetCsvLogPath();
        });
        ASSERT_FALSE(mainLog.empty());
        ASSERT_FALSE(csvLog.empty());
        const std::wstring summary = SummaryText(d);
        EXPECT_NE(summary.find(L"Upgrade process started at"), std::wstring::npos);
        EXPECT_NE(summary.find(L"files successfully converted."), std::wstring::npos);
        EXPECT_NE(summary.find(mainLog), std::wstring::npos);
        EXPECT_NE(summary.find(csvLog), std::wstring::npos);
        // One link for each of the two logs, and no link to the folder as in a divided run.
        ASSERT_EQ(FinishPage().moGetLinks().size(), 2u);
        gsSaveScreenshot(d.Sheet(), L"exit");

        // The links open the logs; one whose file is gone opens nothing.
        ClickLink(d, mainLog);
        // Waited for before the next click, so that the order of the recorded files is certain.
        EXPECT_TRUE(gbWaitUntil([&] { return Recorded(&RecordingFinishHost::Record::files).size() == 1; }));
        ClickLink(d, csvLog);
        EXPECT_TRUE(gbWaitUntil([&] { return Recorded(&RecordingFinishHost::Record::files).size() == 2; }));
        EXPECT_EQ(Recorded(&RecordingFinishHost::Record::files), (std::vector<std::wstring>{mainLog, csvLog}));
        ASSERT_TRUE(::DeleteFileW(csvLog.c_str()));
        ClickLink(d, csvLog);
        // Error 2 is ERROR_FILE_NOT_FOUND. The file was deleted after the link was made, so the
        // failure shows at the click.
        ASSERT_EQ(d.AnswerBox(L"gone"), L"Failed to open file " + csvLog + L". Error code: 2");
        EXPECT_EQ(Recorded(&RecordingFinishHost::Record::files).size(), 2u);

        // Only the page's own links open: a link notification over other text does nothing.
        ui->Run([&] {
            // Builds the notification a rich edit sends its parent when a link is clicked, but for
            // the first 12 characters of the summary, where the page has set no link.
            HWND edit = d.Control(IDC_FINISH_LOG_SUMMARY);
            ENLINK link{};
            link.nmhdr.hwndFrom = edit;
            link.nmhdr.idFrom = IDC_FINISH_LOG_SUMMARY;
            link.nmhdr.code = EN_LINK;
            link.msg = WM_LBUTTONDOWN;
            link.chrg = {0, 12};
            ::SendMessageW(::GetParent(edit), WM_NOTIFY, IDC_FINISH_LOG_SUMMARY, reinterpret_cast<LPARAM>(&link));
        });
        EXPECT_EQ(Recorded(&RecordingFinishHost::Record::files).size(), 2u);
        // That nothing happens can only be shown by waiting a while: half a second without a box.
        EXPECT_FALSE(d.WaitMessageBox(500));

        // "Exit" closes the wizard without a question.
        d.Click(kFinish);
        EXPECT_TRUE(d.WaitClosed());
    });

    // The vault: every document's latest version saved by the target release,
    // with the check-in comment; nothing left checked out.
    KvdDatabase db(m_view.msDatabaseConnection);
    // Gives the first column of the first row, or -1 when there is none, so that an empty result
    // cannot pass for a count of 0.
    auto count = [&](const std::wstring& sql, const std::vector<KvdValue>& params = {}) {
        auto rows = db.mvQuery(sql, params);
        return rows.empty() || rows[0].empty() ? -1 : giKvdInt(rows[0][0]);
    };
    const auto documents = count(L"SELECT COUNT(*) FROM Documents");
    EXPECT_EQ(documents, static_cast<std::int64_t>(m_generated.mvDocuments.size()));
    // The join keeps just the latest version of each document. A count equal to the number of
    // documents therefore means that not one was left out.
    EXPECT_EQ(count(L"SELECT COUNT(*) FROM Documents d JOIN Versions v ON v.DocumentID = d.DocumentID "
                    L"AND v.Version = d.LatestVersion WHERE v.LastSavedWith = ?",
                    {KvdValue(std::wstring(L"19000"))}),
              documents);
    // Counted over all versions: one new version per document, not two.
    EXPECT_EQ(count(L"SELECT COUNT(*) FROM Versions WHERE Comment = ?",
                    {KvdValue(std::wstring(L"Upgraded on the Finish page"))}),
              documents);
    EXPECT_EQ(count(L"SELECT COUNT(*) FROM Locks"), 0);
    // The file is still there, because TearDown deletes it only after the test body.
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(file), 1);
}

// A divided coordinator's run links the log folder, opened as a folder.
TEST_F(FinishCoordinatorTest, DividedRunLinksTheLogFolder)
{
    MakeVault(8);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        // Two files are asked for, so the run works on one lot of several, and the page links the
        // folder where the logs gather.
        PrepareCoordinator(d, {2, 0, false});
        ShowFinishPage(d);
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_FINISH));
        KeepWrittenFiles();
        d.Click(IDC_FINISH_CONTINUE);
        HWND box = d.WaitMessageBox(120000);
        ASSERT_TRUE(box);
        WizardDriver::Answer(box, IDOK);
        EXPECT_TRUE(gbWaitUntil([&] { return FinishPage().mbIsFinished(); }));
        // Monitor stands in the place of Next and has to go as well in exit mode.
        EXPECT_TRUE(gbWaitUntil([&] { return !Visible(d.SheetButton(kNext)); }));
        ASSERT_EQ(FinishPage().moGetLinks().size(), 1u);
        // The text of the link is the folder's path itself, which is why ClickLink can search for
        // it.
        EXPECT_EQ(FinishPage().moGetLinks()[0].text, m_logs);
        gsSaveScreenshot(d.Sheet(), L"exit");
        ClickLink(d, m_logs);
        EXPECT_TRUE(gbWaitUntil([&] { return Recorded(&RecordingFinishHost::Record::folders).size() == 1; }));
        EXPECT_EQ(Recorded(&RecordingFinishHost::Record::folders), std::vector<std::wstring>{m_logs});
        // The folder must not be handed over as a file too.
        EXPECT_TRUE(Recorded(&RecordingFinishHost::Record::files).empty());
    });
}

}  // namespace
