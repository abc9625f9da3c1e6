/*
 * Gives the Finish page tests a vault, a wizard brought to the point where the page can open, and
 * ways to look at what the page does. The test body drives the wizard from outside its
 * user-interface thread, so access to the wizard's state goes through UiThreadCalls, whose window
 * belongs to that thread. A test calls MakeVault, then PrepareCoordinator, then ShowFinishPage;
 * the page's host writes the files and folders it is asked to open into a shared record, which
 * Recorded reads under its lock. SetUp redirects settings and message boxes for the whole process,
 * and TearDown has to undo that.
 */
#include "FinishPageFixture.h"
#include <prsht.h>
#include <atomic>
#include <commdlg.h>
#include <richedit.h>
#include "Bstr.h"
#include "ComError.h"
#include "GuiTestUtil.h"
#include "KorvidVault.h"
#include "NoCadUpgradeMgr.h"
#include "TestFiles.h"
#include "UpgradeWizard.h"
#include "VNUpgradeMgr.h"
#include "WizardResource.h"
#include "analysis/AnalysisUi.h"
#include "csv/CsvFileWriterTRVT.h"
#include "vault/VaultDatabase.h"
#include "vault/VaultHelper.h"
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"

namespace {

constexpr UINT kRunCall = WM_APP + 0x24;
constexpr UINT kFlush = WM_APP + 0x25;
constexpr wchar_t kCallWindowClass[] = L"TrvFinishTestCalls";

// Shared by the waiting thread and the window procedure. Each side holds its own shared_ptr, so
// the object survives whichever side lets go last, even when the wait has timed out.
struct FlushCall {
    HWND top = nullptr;
    std::atomic<bool> done{false};
    std::atomic<bool> settled{false};
};
// Counts from 0 in the order of the sheet's pages, and has to follow when a page is added before
// Finish.
constexpr int kFinishPageIndex = 9;

// Runs on the thread that created the window, whichever thread sends or posts the message.
LRESULT CALLBACK CallWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kFlush) {
        // The message carries a shared_ptr on the heap, owned by the receiver and deleted here.
        // settled is stored before done, because the waiting thread reads it as soon as done is
        // true. A top window that no longer exists counts as settled.
        auto* flush = reinterpret_cast<std::shared_ptr<FlushCall>*>(lParam);
        // A modal dialog or box over the window disables it for its loop.
        const HWND top = (*flush)->top;
        (*flush)->settled = !::IsWindow(top) || ::IsWindowEnabled(top);
        (*flush)->done = true;
        delete flush;
        return 0;
    }
    if (msg != kRunCall)
        return ::DefWindowProcW(wnd, msg, wParam, lParam);
    // An exception must not leave a window procedure, so it becomes a test failure here and Run
    // returns as usual. The caller therefore needs a sign of its own that the work was finished,
    // such as ready in PrepareCoordinator.
    try {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
    } catch (const ComError& e) {
        ADD_FAILURE() << "UI call failed: " << std::string(e.GetLabel().begin(), e.GetLabel().end());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "UI call failed: " << e.what();
    }
    return 0;
}

// Bare names without the folder; empty when nothing matches. Hidden files are found as well, which
// the lock files need.
std::vector<std::wstring> FindNames(const std::wstring& pattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        names.push_back(found.cFileName);
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    return names;
}

}  // namespace

// The thread that builds this object is the one on which calls will run, so it has to be the
// wizard's. A message-only window is enough: it is never shown and only receives messages.
UiThreadCalls::UiThreadCalls()
{
    WNDCLASSW type = {};
    type.lpfnWndProc = &CallWindowProc;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kCallWindowClass;
    ::RegisterClassW(&type);
    m_window = ::CreateWindowExW(0, kCallWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
}

// Windows lets only the creating thread destroy a window, so the object has to end on the thread
// that built it.
UiThreadCalls::~UiThreadCalls()
{
    if (m_window)
        ::DestroyWindow(m_window);
}

// SendMessageW returns only after the call has been handled. That is why f may be passed by
// address and may capture the caller's locals by reference.
void UiThreadCalls::Run(const std::function<void()>& f) const
{
    ::SendMessageW(m_window, kRunCall, 0, reinterpret_cast<LPARAM>(&f));
}

void UiThreadCalls::Flush(HWND top) const
{
    // A message posted while a handler runs a modal loop (a progress dialog,
    // a box) is handled within that loop, before the handler returns: posted
    // again until it is handled in the loop of top itself.
    const ULONGLONG end = ::GetTickCount64() + 60000;
    for (;;) {
        // A new object each round, so that a late answer to an earlier message cannot be taken for
        // this one.
        auto flush = std::make_shared<FlushCall>();
        flush->top = top;
        auto* handed = new std::shared_ptr<FlushCall>(flush);
        if (!::PostMessageW(m_window, kFlush, 0, reinterpret_cast<LPARAM>(handed))) {
            // The message was not queued, so no receiver will delete the copy.
            delete handed;
            ADD_FAILURE() << "the user-interface thread takes no messages";
            return;
        }
        const ULONGLONG now = ::GetTickCount64();
        // All rounds share the same 60 seconds: after 45 of them this one waits 15000 ms at most,
        // and past the end 0 instead of a wrapped difference.
        if (!gbWaitUntil([&] { return flush->done.load(); }, static_cast<DWORD>(end > now ? end - now : 0))) {
            ADD_FAILURE() << "the user-interface thread handled nothing for 60 s";
            // The heap copy is left alone here, as the message is still queued and its handler
            // deletes it.
            return;
        }
        if (flush->settled)
            return;
        if (::GetTickCount64() >= end) {
            ADD_FAILURE() << "a modal loop over the wizard did not end within 60 s";
            return;
        }
        ::Sleep(5);
    }
}

void FinishPageTest::SetUp()
{
    gvSetWifRememberKey(m_remember.Path());
    m_shared = m_temp.File(L"shared");
    m_logs = m_temp.File(L"logs");
    ::CreateDirectoryW(m_shared.c_str(), nullptr);
    ::CreateDirectoryW(m_logs.c_str(), nullptr);
    ui = std::make_unique<UiThreadCalls>();
    // Boxes raised through these hooks are noted and answered at once, since nobody is there to
    // click them. A yes/no question gets Yes.
    gvSetAnalysisMessageBoxHook([this](HWND, const std::wstring& text, UINT) {
        m_boxes.push_back(text);
        return IDOK;
    });
    gvSetShowFilesHook([this](bool yesNo, const std::wstring&, const std::wstring& message, const std::wstring&,
                              HWND) -> INT_PTR {
        m_boxes.push_back(message);
        return yesNo ? IDYES : IDOK;
    });
}

void FinishPageTest::TearDown()
{
    // Whatever a test left of its work instruction files in the temporary folder.
    for (const std::wstring& name : m_written) {
        // Unlocked first, so that no lock file stays behind without its file.
        WorkInstructionFile::mbUnlock(name);
        ::DeleteFileW(name.c_str());
    }
    // The hooks capture this fixture and must not outlast it.
    gvSetShowFilesHook(nullptr);
    gvSetAnalysisMessageBoxHook(nullptr);
    gvSetWifRememberKey(L"");
    ui.reset();
    // Empty in a test that made no vault.
    if (!m_view.msVaultName.empty())
        gvDeleteVaultView(m_view.msVaultName);
}

// Copied on the user-interface thread; empty when there is no wizard or no manager yet, or no
// longer.
std::vector<std::wstring> FinishPageTest::WrittenFiles() const
{
    std::vector<std::wstring> names;
    ui->Run([&] {
        if (gpoGetWizard() && Wizard().m_manager)
            names = Wizard().m_manager->m_newWorkInstructionFiles;
    });
    return names;
}

void FinishPageTest::KeepWrittenFiles()
{
    m_written = WrittenFiles();
}

void FinishPageTest::MakeVault(int documents)
{
    KvdCreateOptions create;
    // Process id and clock keep the names of repeated or parallel runs apart: process 4312 at tick
    // 98765432 gives "Finish Vault 4312-765432".
    create.msVaultName = L"Finish Vault " + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                         std::to_wstring(::GetTickCount64() % 1000000);
    create.msDataFolder = m_temp.File(L"data");
    create.msLocalViewFolder = m_temp.File(L"view");
    create.msLogin = L"coordinator";
    create.msFullName = L"Upgrade Coordinator";
    m_view = gvCreateVault(create);
    VaultGenOptions gen;
    gen.miDocuments = documents;
    gen.muSeed = 24;
    gen.miFolders = 2;
    gen.miMaxVersions = 2;
    // No documents held by others and no outdated references, so the whole vault can be upgraded
    // and its lock count can come down to 0.
    gen.mdLockedByOtherShare = 0;
    gen.mdOlderReferenceShare = 0;
    gen.meArchiveFiles = VaultGenOptions::ArchiveFiles::Write;
    m_generated = gvGenerateVault(m_view, gen);
}

// Fills in the wizard's state directly instead of walking through its pages. The order counts: the
// vault before the manager, the settings before the search, and the selection before the analysis,
// from which the batches are computed.
void FinishPageTest::PrepareCoordinator(WizardDriver& d, const CoordinatorSetup& setup)
{
    ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
    // A failed ASSERT inside the lambda leaves only the lambda. The flag carries that out, so that
    // the test does not go on with a half-prepared wizard.
    bool ready = false;
    ui->Run([&] {
        UpgradeWizardState& wizard = Wizard();
        VaultHelper login;
        ASSERT_TRUE(login.mbLoginToVault(nullptr, m_view.msVaultName));
        wizard.m_vault = ComRef<IKvdVault>(login.mpoGetVault().Get());
        wizard.m_vaultName = m_view.msVaultName;
        wizard.m_database = gpoOpenVaultDatabase(m_view.msVaultName);
        ASSERT_TRUE(wizard.m_database);
        CUpgradeMgr* manager = nullptr;
        if (setup.cad) {
            // Owned by m_manager from the next line on; the plain pointer serves for calls that
            // the base type may not offer.
            auto* cad = new CVNUpgradeMgr(2026);
            wizard.m_manager.reset(cad);
            ASSERT_TRUE(cad->mbGetCadExePath(wizard.m_cadProgramPath));
            cad->mvDetectCadBuild();
            manager = cad;
        } else {
            // Without CAD the file types to handle are listed here by hand, matching the search
            // pattern below.
            wizard.m_manager = std::make_unique<NoCadUpgradeMgr>(2026);
            manager = wizard.m_manager.get();
            manager->m_handledExtensions = {L"vtnprt", L"prt", L"vtnasm", L"asm", L"vtndrw", L"drw"};
        }
        manager->mvSetCoordinator(true);
        manager->mvSetPathsAndComment(wizard.m_cadProgramPath, m_logs, L"Upgraded on the Finish page");
        manager->mvSetWorkInstructionSettings(m_shared, setup.files, false);
        // The number of files decides: 2 makes the work divided, 0 leaves it as one lot.
        manager->mvSetDistributed(setup.files > 0);
        const auto mode = static_cast<UpgradeMode>(setup.mode);
        manager->mvSetVersionOptions(mode, false, false, mode == UpgradeMode::OverwriteVersion, false, false);
        // The run's CSV log reads its switches where the test put them.
        manager->m_csvLog = std::make_shared<CsvFileWriterTRVT>();
        manager->m_csvLog->mvSetSwitchKey(CsvLogSwitchKey{HKEY_CURRENT_USER, m_csvSwitches.Path()});

        ComPtr<IKvdSearch> search;
        gvThrowIfFailed(wizard.m_vault->CreateSearch(search.Put()), L"CreateSearch()");
        gvThrowIfFailed(search->SetFileName(Bstr(L"*.vtnprt;*.prt;*.vtnasm;*.asm;*.vtndrw;*.drw").Get()),
                        L"SetFileName()");
        gvThrowIfFailed(search->SetRecursive(VARIANT_TRUE), L"SetRecursive()");
        ASSERT_GT(manager->miProcessSearchResults(search.Get(), true), 0);
        // Every result is selected, so the lots cover all documents found.
        for (std::int64_t i = 0; i < manager->miGetSearchResultCount(); ++i)
            manager->mpoGetSearchResult(static_cast<std::int32_t>(i))->selected = true;
        ASSERT_TRUE(manager->mbAnalyzeWithProgress(nullptr));
        ASSERT_TRUE(manager->mbCalcBatches());
        ready = true;
    });
    ASSERT_TRUE(ready);
}

CWizardFinish& FinishPageTest::FinishPage() const
{
    auto* sheet = static_cast<CUpgradeWizard*>(gpoGetWizard());
    return *dynamic_cast<CWizardFinish*>(sheet->GetPage(kFinishPageIndex));
}

void FinishPageTest::ShowFinishPage(WizardDriver& d)
{
    // The host is built around the fixture's record, so what it notes stays readable from the
    // test. The messages below are posted and not sent, because the activation may open a box that
    // the caller has to answer.
    ui->Run([&] { FinishPage().mvSetHost(std::make_unique<RecordingFinishHost>(host)); });
    // Back and Next as the page before leaves them.
    ::PostMessageW(d.Sheet(), PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_NEXT);
    ::PostMessageW(d.Sheet(), PSM_SETCURSELID, 0, IDD_WIZARD_FINISH);
}

// The pattern begins with "Upgrade ", so the lock files, which begin with "~&", are not among
// them.
std::vector<std::wstring> FinishPageTest::SetFiles(const std::wstring& folder) const
{
    std::vector<std::wstring> names;
    for (const std::wstring& name : FindNames(folder + L"\\Upgrade *.wrkins"))
        names.push_back(name);
    return names;
}

std::vector<std::wstring> FinishPageTest::LockFiles(const std::wstring& folder) const
{
    return FindNames(folder + L"\\~&*.wrkins");
}

std::wstring FinishPageTest::TempPath()
{
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring path = temp;
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

// Plays another station: the file holds the computer's name in UTF-16 with its terminator, so
// L"STATION7" takes 9 * 2 = 18 bytes. The handle is closed at once; the lock lasts as long as the
// file does.
void FinishPageTest::WriteLock(const std::wstring& workInstructionFile, const std::wstring& computer)
{
    const std::wstring lock = WorkInstructionFile::msGetLockFilePath(workInstructionFile);
    HANDLE h = ::CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(h, computer.c_str(), static_cast<DWORD>((computer.size() + 1) * sizeof(wchar_t)), &written, nullptr);
    ::CloseHandle(h);
}

std::wstring FinishPageTest::Owner(const std::wstring& workInstructionFile) const
{
    std::wstring owner = WorkInstructionFile::msGetLockOwner(workInstructionFile);
    // The terminator stored in the lock file may come back as part of the name and would spoil a
    // comparison. An unlocked file is expected to give an empty string.
    while (!owner.empty() && owner.back() == L'\0')
        owner.pop_back();
    return owner;
}

// Finds the text, scrolls it into view and clicks on its second character. The positions are asked
// for on the user-interface thread, but the click is posted, since following a link may open a box
// that the test answers.
void FinishPageTest::ClickLink(WizardDriver& d, const std::wstring& text) const
{
    HWND edit = d.Control(IDC_FINISH_LOG_SUMMARY);
    POINTL at = {};
    ui->Run([&] {
        FINDTEXTEXW find{};
        // From 0 to -1 means the whole text.
        find.chrg = {0, -1};
        find.lpstrText = text.c_str();
        const LRESULT start = ::SendMessageW(edit, EM_FINDTEXTEXW, FR_DOWN, reinterpret_cast<LPARAM>(&find));
        ASSERT_GE(start, 0) << "no such text in the summary";
        ::SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&find.chrgText));
        ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
        // After scrolling, the selection shrinks to its start, so that the click does not land on
        // selected text.
        CHARRANGE none = {find.chrgText.cpMin, find.chrgText.cpMin};
        ::SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
        ::SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), find.chrgText.cpMin + 1);
    });
    // A few pixels in from the top left corner of the character, to be inside the link and not on
    // its edge.
    const LPARAM point = MAKELPARAM(at.x + 2, at.y + 4);
    ::PostMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, point);
    ::PostMessageW(edit, WM_LBUTTONUP, 0, point);
}

std::wstring FinishPageTest::SummaryText(WizardDriver& d) const
{
    std::wstring text;
    ui->Run([&] {
        HWND edit = d.Control(IDC_FINISH_LOG_SUMMARY);
        // One more than the length, for the terminator; the second resize cuts the string to the
        // characters really copied.
        text.resize(static_cast<std::size_t>(::GetWindowTextLengthW(edit)) + 1);
        text.resize(static_cast<std::size_t>(::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    });
    return text;
}

// The member pointer picks the list, files or folders. It is copied under the lock, because the
// host may add to it from the user-interface thread while a test is polling.
std::vector<std::wstring> FinishPageTest::Recorded(std::vector<std::wstring> RecordingFinishHost::Record::*list) const
{
    std::lock_guard<std::mutex> hold(host->lock);
    return (*host).*list;
}
