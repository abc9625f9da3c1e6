/*
 * Drives CBrokenAssemblyWarningDlg with hand-made vault records, first without a window through
 * its collecting and cell text methods, then as a live modal dialog. The fixture builds the record
 * array from kParents anew for each test; three of its five records carry all the ids needed to be
 * shown. DoModal keeps the test thread busy, so Run starts a second thread that finds the window,
 * posts clicks and waits for their effects. Each test that opens the dialog collects the parents
 * first. The save test also reads the written file back and compares its bytes.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <objidl.h>
#include <gdiplus.h>
#include <thread>
#include <vector>
#include "Bstr.h"
#include "BrokenAssemblyWarningDlg.h"
#include "GuiTestUtil.h"
#include "KorvidVault.h"
#include "Screenshot.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "WizardResource.h"
#include "ui/Controls.h"
#include "state/WizardState.h"
#include "csv/ListSeparator.h"
#include "util/Prompt.h"

namespace {

const wchar_t kTitle[] = L"Broken assembly warning";

// One record of test input, where an id of 0 means that the id is missing. The texts are string
// literals, so the pointers stay valid for the whole run.
struct Parent {
    long parentId, folderId;
    const wchar_t* parentPath;
    long refId;
    const wchar_t* refPath;
};

// The vault's answer: a SAFEARRAY of broken-parent records owning their texts.
SafeArray MakeParents(const std::vector<Parent>& parents)
{
    // The record layout comes from the vault's type library. If it cannot be loaded the result is
    // an empty SafeArray, which the assertion in SetUp catches.
    IRecordInfo* info = nullptr;
    if (FAILED(::GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 9, __uuidof(KvdBrokenParent), &info)))
        return SafeArray();
    SafeArray array(::SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(parents.size()), info));
    // The array keeps its own reference to the record info, so this one is given back whether or
    // not the array could be created.
    info->Release();
    if (array.Get() && !parents.empty()) {
        SafeArrayData<KvdBrokenParent> data(array.Get());
        // Each text is a fresh BSTR because destroying a VT_RECORD array also frees the BSTR
        // fields of its records, which must not happen to a literal.
        for (size_t i = 0; i < parents.size(); ++i)
            data[i] = {parents[i].parentId, parents[i].folderId, ::SysAllocString(parents[i].parentPath),
                       parents[i].refId, 1, ::SysAllocString(parents[i].refPath)};
    }
    return array;
}

const std::vector<Parent> kParents = {
    {11, 3, L"\\Top\\Frame.vtnasm", 5, L"\\Parts\\Bolt.vtnprt"},
    {12, 3, L"\\Top\\Unused.vtnasm", 0, L"\\Parts\\Bolt.vtnprt"},     // no referenced id: not shown
    {13, 4, L"\\Top\\Sub\\Arm;2.vtndrw", 6, L"\\Parts\\Arm.vtnprt"},
    {14, 0, L"\\Lost.vtnasm", 6, L"\\Parts\\Arm.vtnprt"},              // no folder: not shown
    {15, 4, L"\\Top\\Sub\\Hinge.vtnasm", 6, L"\\Parts\\Arm.vtnprt"},
};

int Height(HWND wnd)
{
    RECT r = {};
    ::GetWindowRect(wnd, &r);
    return r.bottom - r.top;
}

// IsWindowVisible also looks at the parent windows, so a control counts as visible only while the
// dialog itself is shown.
bool Visible(HWND dialog, int id) { return ::IsWindowVisible(::GetDlgItem(dialog, id)) != FALSE; }

std::wstring Text(HWND list, int row, int column)
{
    return CListView(list).GetItemText(row, column);
}

// Posts the click and returns before the dialog has handled it. Callers therefore wait for the
// effect, and a click that opens another modal dialog does not block the acting thread.
void Click(HWND dialog, int id)
{
    ::PostMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

class BrokenAssemblyDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gvInitTestControls();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&m_gdiplus, &input, nullptr), Gdiplus::Ok);
        m_parents = MakeParents(kParents);
        ASSERT_TRUE(m_parents.Get());
    }
    void TearDown() override
    {
        m_parents.Reset();
        // GDI+ objects must be gone by now. The dialogs are locals of the test bodies, so they are
        // destroyed before TearDown runs.
        Gdiplus::GdiplusShutdown(m_gdiplus);
    }

    // Runs the dialog on this thread while user() acts on it; returns its result.
    INT_PTR Run(CBrokenAssemblyWarningDlg& dialog, const std::function<void(HWND)>& user)
    {
        // Taken outside the lambda, where the same call would give the acting thread's id instead
        // of that of the thread owning the dialog.
        const DWORD ui = ::GetCurrentThreadId();
        // Must start before DoModal, which does not return until the dialog is closed.
        std::thread acting([&] {
            HWND wnd = ghWaitThreadDialog(ui, [](HWND w) { return gsWindowText(w) == kTitle; });
            if (!wnd)
                return;
            user(wnd);
            // Closes a dialog that user() left open, also when a failed ASSERT ended user() early;
            // otherwise DoModal would not return. If user() has just posted a click on OK, that
            // click is ahead in the queue and decides the result.
            if (::IsWindow(wnd))
                ::PostMessageW(wnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        const INT_PTR result = dialog.DoModal();
        // The lambda uses locals of this call by reference, so the thread has to end before they
        // do.
        acting.join();
        return result;
    }

    ULONG_PTR m_gdiplus = 0;
    SafeArray m_parents;
};

TEST_F(BrokenAssemblyDlgTest, ShowsOnlyRecordsWithAllThreeIds)
{
    CBrokenAssemblyWarningDlg dialog(m_parents.Get(), L"C:\\Vault", nullptr);
    ASSERT_TRUE(dialog.mbCollectBrokenParents());
    // Record 12 has no referenced id and record 14 no folder id, which leaves 11, 13 and 15. Index
    // 1 is therefore record 13.
    ASSERT_EQ(dialog.GetShownRecords().size(), 3u);
    EXPECT_EQ(dialog.GetShownRecords()[1].lParentDocumentID, 13);
    EXPECT_EQ(dialog.msCellText(1, 0), L"Arm;2.vtndrw");
    // The folder column is the root followed by the vault path without its file name: C:\Vault and
    // \Top\Sub.
    EXPECT_EQ(dialog.msCellText(1, 1), L"C:\\Vault\\Top\\Sub");
    EXPECT_EQ(dialog.msCellText(1, 2), L"Arm.vtnprt");
    // Row 3 is one past the last of the three rows and gives an empty text.
    EXPECT_EQ(dialog.msCellText(3, 0), L"");

    CBrokenAssemblyWarningDlg none(nullptr, L"C:\\Vault", nullptr);
    EXPECT_FALSE(none.mbCollectBrokenParents());
    // The first record lacks the referenced id and the second the parent id, so nothing is left to
    // show and the answer is false, as for a null array.
    SafeArray unusable = MakeParents({{12, 3, L"\\A.vtnasm", 0, L"\\p.vtnprt"}, {0, 3, L"\\B.vtnasm", 5, L"\\p.vtnprt"}});
    CBrokenAssemblyWarningDlg nothing(unusable.Get(), L"C:\\Vault", nullptr);
    EXPECT_FALSE(nothing.mbCollectBrokenParents());

    // An array whose elements are not records is an error, unlike an empty answer: it is reported
    // by an exception, not by false.
    SafeArray numbers(::SafeArrayCreateVector(VT_I4, 0, 2));
    CBrokenAssemblyWarningDlg wrong(numbers.Get(), L"C:\\Vault", nullptr);
    try {
        wrong.mbCollectBrokenParents();
        ADD_FAILURE() << "an array of numbers was taken";
    } catch (const ComError& e) {
        EXPECT_EQ(e.GetErrorCode(), E_INVALIDARG);
    }
}

// Collapsed at first with its drawing; "I" shows the list of the shown
// parents and hides it again; four clicks leave it at its collapsed size.
TEST_F(BrokenAssemblyDlgTest, CollapsedAndExpandedWithItsIllustration)
{
    CBrokenAssemblyWarningDlg dialog(m_parents.Get(), L"C:\\Vault", nullptr);
    ASSERT_TRUE(dialog.mbCollectBrokenParents());
    const INT_PTR result = Run(dialog, [&](HWND wnd) {
        HWND list = ::GetDlgItem(wnd, IDC_BROKEN_LIST);
        EXPECT_FALSE(Visible(wnd, IDC_BROKEN_LIST));
        EXPECT_FALSE(Visible(wnd, IDC_BROKEN_OPEN_LIST));
        EXPECT_FALSE(Visible(wnd, IDC_BROKEN_SAVE_LIST));
        EXPECT_TRUE(::SendMessageW(::GetDlgItem(wnd, IDC_BROKEN_UPGRADE_ALL), BM_GETCHECK, 0, 0) == BST_CHECKED);
        const std::wstring message = gsWindowText(::GetDlgItem(wnd, IDC_BROKEN_MESSAGE));
        // Only the start of the message is compared. Its number counts the shown parents, 3, not
        // the 5 records received.
        EXPECT_EQ(message.rfind(L"The selection of files to upgrade contains 3 files that are referenced", 0), 0u)
            << message;

        // The drawing: box A's border at the frame's top left corner.
        RECT frame = {};
        ::GetWindowRect(::GetDlgItem(wnd, IDC_BROKEN_DRAWING), &frame);
        ::MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&frame), 2);
        // Painting happens on the dialog's thread at its own time, so the pixel is polled. It lies
        // one pixel inside the frame, in the client coordinates that GetDC uses.
        EXPECT_TRUE(gbWaitUntil([&] {
            HDC dc = ::GetDC(wnd);
            const COLORREF pixel = ::GetPixel(dc, frame.left + 1, frame.top + 1);
            ::ReleaseDC(wnd, dc);
            return pixel == RGB(0x3F, 0x6C, 0x19);
        }));
        const int collapsed = Height(wnd);
        gvShowOnTopPainted(wnd);
        gsSaveScreenshot(wnd, L"collapsed");

        // The area and the OK button are measured while the dialog is still collapsed, because
        // expanding is expected to move the button.
        RECT area = {};
        ::GetWindowRect(::GetDlgItem(wnd, IDC_BROKEN_DETAILS_AREA), &area);
        RECT ok = {};
        ::GetWindowRect(::GetDlgItem(wnd, IDOK), &ok);
        const int expanded = collapsed + (area.bottom - area.top);
        Click(wnd, IDC_BROKEN_DETAILS);
        // The dialog's size changes last.
        ASSERT_TRUE(gbWaitUntil([&] { return Height(wnd) == expanded; }));
        RECT movedOk = {};
        ::GetWindowRect(::GetDlgItem(wnd, IDOK), &movedOk);
        // Both positions are screen coordinates, so this holds only if the dialog grows downwards
        // with its top edge in place.
        EXPECT_EQ(movedOk.top - ok.top, area.bottom - area.top);
        EXPECT_TRUE(Visible(wnd, IDC_BROKEN_OPEN_LIST));
        EXPECT_TRUE(Visible(wnd, IDC_BROKEN_SAVE_LIST));
        ASSERT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
        EXPECT_EQ(Text(list, 0, 0), L"Frame.vtnasm");
        EXPECT_EQ(Text(list, 0, 1), L"C:\\Vault\\Top");
        EXPECT_EQ(Text(list, 0, 2), L"Bolt.vtnprt");
        EXPECT_EQ(Text(list, 2, 0), L"Hinge.vtnasm");
        gvShowOnTopPainted(wnd);
        gsSaveScreenshot(wnd, L"expanded");

        // The click above was the first and expanded the dialog, so odd clicks show the list and
        // even ones hide it: 2 collapses, 3 expands, 4 collapses.
        for (int click = 2; click <= 4; ++click) {
            Click(wnd, IDC_BROKEN_DETAILS);
            const bool shown = click % 2 == 1;
            ASSERT_TRUE(gbWaitUntil([&] { return Height(wnd) == (shown ? expanded : collapsed); })) << click;
            EXPECT_EQ(Visible(wnd, IDC_BROKEN_LIST), shown) << click;
        }
        EXPECT_FALSE(Visible(wnd, IDC_BROKEN_SAVE_LIST));
    });
    // The lambda never closes the dialog, so this is the cancel command that Run posts.
    EXPECT_EQ(result, IDCANCEL);
}

// OK with "Ignore this warning" adds nothing to the selection.
TEST_F(BrokenAssemblyDlgTest, IgnoreLeavesTheSelection)
{
    UpgradeWizardState wizard;
    // The wizard is a local, so the shared pointer to it is cleared again below, once the dialog
    // has closed and before the object goes out of scope.
    gvSetWizard(&wizard);
    CBrokenAssemblyWarningDlg dialog(m_parents.Get(), L"C:\\Vault", nullptr);
    ASSERT_TRUE(dialog.mbCollectBrokenParents());
    const INT_PTR result = Run(dialog, [&](HWND wnd) {
        Click(wnd, IDC_BROKEN_IGNORE);
        // The click is only posted, so its check mark has to appear before the other button's
        // state says anything.
        ASSERT_TRUE(gbWaitUntil([&] {
            return ::SendMessageW(::GetDlgItem(wnd, IDC_BROKEN_IGNORE), BM_GETCHECK, 0, 0) == BST_CHECKED;
        }));
        EXPECT_NE(::SendMessageW(::GetDlgItem(wnd, IDC_BROKEN_UPGRADE_ALL), BM_GETCHECK, 0, 0), BST_CHECKED);
        Click(wnd, IDOK);
    });
    gvSetWizard(nullptr);
    EXPECT_EQ(result, IDOK);
}

// "S" saves the list where the user says, as the list file writer writes it.
TEST_F(BrokenAssemblyDlgTest, SaveWritesTheShownList)
{
    TempFolder folder(L"brokensave");
    const std::wstring path = folder.File(L"Broken parents.txt");
    CBrokenAssemblyWarningDlg dialog(m_parents.Get(), L"C:\\Vault", nullptr);
    ASSERT_TRUE(dialog.mbCollectBrokenParents());
    // Needed for finding the save dialog too, since it opens on the same thread as the warning.
    const DWORD ui = ::GetCurrentThreadId();
    Run(dialog, [&](HWND wnd) {
        Click(wnd, IDC_BROKEN_DETAILS);
        // The button is hidden until the dialog has expanded, so the next click has to wait for
        // it.
        ASSERT_TRUE(gbWaitUntil([&] { return Visible(wnd, IDC_BROKEN_SAVE_LIST); }));
        Click(wnd, IDC_BROKEN_SAVE_LIST);
        HWND save = ghWaitThreadDialog(ui, [](HWND w) { return gsWindowText(w) == L"Export BrokenParent"; });
        ASSERT_TRUE(save);
        gvShowOnTopPainted(save);
        gsSaveScreenshot(save, L"save-dialog");
        // The file name field (the edit of combo box cmb13, or edit edt1).
        HWND name = ::GetDlgItem(save, 0x47C);
        if (HWND edit = ::FindWindowExW(name, nullptr, L"Edit", nullptr))
            name = edit;
        if (!name)
            name = ::GetDlgItem(save, 0x480);
        ASSERT_TRUE(name);
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        ::PostMessageW(save, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // The dialog closes before the file is sure to exist, hence two waits. The content is read
        // only after Run has returned, when the warning dialog is closed as well.
        ASSERT_TRUE(gbWaitUntil([&] { return !::IsWindow(save); }));
        ASSERT_TRUE(gbWaitUntil([&] { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }));
    });
    // The regional separator.
    wchar_t separator = 0, replacement = 0;
    gvGetListSeparator(separator, replacement);
    // A separator inside a text would split its column, so it is replaced. With a semicolon as
    // separator, Arm;2.vtndrw changes; with a comma it stays as it is.
    auto field = [&](std::wstring text) {
        for (wchar_t& c : text)
            if (c == separator)
                c = replacement;
        return text;
    };
    const std::wstring s(1, separator);
    // Every line, the heading included, ends in a single carriage return without a line feed.
    const std::wstring expected = L"Filename" + s + L"Found In" + s + L"Referenced File\r" +
                                  field(L"Frame.vtnasm") + s + field(L"C:\\Vault\\Top") + s + L"Bolt.vtnprt\r" +
                                  field(L"Arm;2.vtndrw") + s + field(L"C:\\Vault\\Top\\Sub") + s + L"Arm.vtnprt\r" +
                                  field(L"Hinge.vtnasm") + s + field(L"C:\\Vault\\Top\\Sub") + s + L"Arm.vtnprt\r";
    std::string bytes;
    ASSERT_TRUE(gbReadFileBytes(path, bytes));
    // Another test program may switch the vault client's UTF-16 value on for a moment.
    if (bytes.rfind("\xFF\xFE", 0) == 0) {
        // The two bytes of the byte order mark are skipped, and the rest is compared as raw
        // memory, two bytes for each wchar_t.
        EXPECT_EQ(bytes.substr(2), std::string(reinterpret_cast<const char*>(expected.data()),
                                               expected.size() * sizeof(wchar_t)));
        return;
    }
    // With a length of -1 the count includes the terminating null, which is converted too and then
    // removed by pop_back.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, expected.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, expected.c_str(), -1, utf8.data(), n, nullptr, nullptr);
    utf8.pop_back();
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" + utf8);
}

}  // namespace
