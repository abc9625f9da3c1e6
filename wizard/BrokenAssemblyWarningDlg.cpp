/*
 * Shows a warning built around one filtered copy of the caller's records. mbCollectBrokenParents
 * fills that copy and has to run before the dialog opens, because the message count, the list, the
 * text file and the OK step all read it. The list control gets only a row count and asks for its
 * cells through notifications; msCellText answers both it and the text file, so the two agree.
 * Opening starts from the template's expanded layout and folds it at once.
 */
#include "BrokenAssemblyWarningDlg.h"
#include <cwchar>
#include "Bstr.h"
#include "IconCache.h"
#include "ListFileViewer.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "csv/CsvFileWriter.h"
#include "csv/ListSeparator.h"
#include "state/WizardState.h"
#include "ui/FilePicker.h"
#include "util/Str.h"
#include "util/Text.h"
#include "util/TranslatedFormat.h"

namespace {

constexpr int kIconSize = 16;

std::wstring gsBstrText(BSTR text)
{
    // A null BSTR counts as an empty string. Taking the stored length keeps characters after an
    // embedded null.
    return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

std::wstring gsFileNamePart(const std::wstring& path)
{
    // "\Designs\Pump.asm" gives "Pump.asm"; a path without a separator comes back whole, and one
    // ending in a separator gives an empty name.
    const size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

HICON ghLoadIcon(UINT id, bool shared)
{
    // A shared icon belongs to the system and must not be destroyed. Without the flag each call
    // makes a new handle that needs an owner.
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, kIconSize,
                                           kIconSize, shared ? LR_SHARED : 0));
}

// A window's rectangle in its parent's client coordinates.
RECT goChildRect(HWND parent, HWND child)
{
    // The rectangle is mapped as two points in one call, which also keeps left and right in order
    // when the parent is mirrored.
    RECT r = {};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

CBrokenAssemblyWarningDlg::CBrokenAssemblyWarningDlg(SAFEARRAY* parents, std::wstring vaultRootPath, HWND parent)
    : CDialog(IDD_BROKEN_ASSEMBLY, parent),
      m_vaultRootPath(std::move(vaultRootPath)),
      m_hiddenIcon(ghLoadIcon(IDI_DETAILS_HIDDEN, true)),
      m_shownIcon(ghLoadIcon(IDI_DETAILS_SHOWN, true)),
      m_parents(parents)
{
}

// Defined here, where IconCache is a complete type, because the unique_ptr member has to be able
// to delete it.
CBrokenAssemblyWarningDlg::~CBrokenAssemblyWarningDlg() = default;

bool CBrokenAssemblyWarningDlg::mbCollectBrokenParents()
{
    // Clearing first lets the method be called again, and leaves no old rows behind when there is
    // no array or the check below throws.
    m_shown.clear();
    if (!m_parents)
        return false;
    VARTYPE type = VT_EMPTY;
    // The elements are read as KvdBrokenParent below, so the type, the single dimension and the
    // element size must all fit before any data is touched.
    if (FAILED(::SafeArrayGetVartype(m_parents, &type)) || type != VT_RECORD || ::SafeArrayGetDim(m_parents) != 1 ||
        ::SafeArrayGetElemsize(m_parents) != sizeof(KvdBrokenParent))
        throw ComError(E_INVALIDARG, L"mbCollectBrokenParents()");
    // SAFEARRAY bounds are inclusive and need not start at zero: bounds 1 to 3 make i run from 0
    // to 2. An empty array has its upper bound one below the lower, so the loop does not run.
    LONG lower = 0, upper = -1;
    gvThrowIfFailed(::SafeArrayGetLBound(m_parents, 1, &lower), L"SafeArrayGetLBound()");
    gvThrowIfFailed(::SafeArrayGetUBound(m_parents, 1, &upper), L"SafeArrayGetUBound()");
    SafeArrayData<KvdBrokenParent> records(m_parents);
    for (LONG i = 0; i <= upper - lower; ++i) {
        const KvdBrokenParent& record = records[static_cast<size_t>(i)];
        if (record.lRefDocumentID != 0 && record.lParentDocumentID != 0 && record.lParentFolderID != 0)
            m_shown.push_back(record);
    }
    return !m_shown.empty();
}

void CBrokenAssemblyWarningDlg::mvBindControls()
{
    m_fileList.Attach(GetDlgItem(IDC_BROKEN_LIST).GetHwnd());
    m_upgradeAll.Attach(GetDlgItem(IDC_BROKEN_UPGRADE_ALL).GetHwnd());
    const std::pair<ThemeButton*, std::pair<int, UINT>> buttons[] = {
        {&m_openButton, {IDC_BROKEN_OPEN_LIST, IDI_LIST_OPEN}},
        {&m_saveButton, {IDC_BROKEN_SAVE_LIST, IDI_LIST_SAVE}},
        {&m_detailsButton, {IDC_BROKEN_DETAILS, IDI_DETAILS_SHOWN}},
    };
    for (const auto& [button, ids] : buttons) {
        button->mbAttach(GetDlgItem(ids.first).GetHwnd());
        // Each button gets an unshared icon of its own; the shared pair in the members is kept for
        // mvShowDetails to copy from.
        button->mvSetIcon(ghLoadIcon(ids.second, false), nullptr, kIconSize, kIconSize, nullptr);
    }
}

BOOL CBrokenAssemblyWarningDlg::OnInitDialog()
{
    // Has to come first: the steps below use the attached list, check box and buttons.
    mvBindControls();
    mbInitStrWnd(m_hWnd, L"BrokenAssemblyWarningDlg", true);

    m_iconCache = std::make_unique<IconCache>();
    m_fileList.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // Kept in a member because moListContent reuses the titles as the heading of the text file.
    m_columnTitles = {gsText(99, L"Filename"), gsWizardText(IDS_BROKEN_FOUND_IN),
                      gsWizardText(IDS_BROKEN_REFERENCED_FILE)};
    const int widths[] = {230, 60, 280};
    for (int column = 0; column < 3; ++column)
        m_fileList.InsertColumn(column, m_columnTitles[static_cast<size_t>(column)], widths[column]);
    if (std::shared_ptr<IconImageList> images = m_iconCache->mpoGetImageList(kIconSize))
        m_fileList.SetImageList(images->GetSafeHandle(), LVSIL_SMALL);

    m_upgradeAll.SetCheck(true);
    // m_layoutExpanded is still true here, so this call really moves the buttons up and shrinks
    // the window.
    mvShowDetails(false);

    // The translated text serves as a format string with one %d, which is why the count is cast to
    // int: a size_t would have the wrong width in a 64-bit build.
    const std::wstring message = gsCheckedFormat(gsWizardText(IDS_BROKEN_MESSAGE), L"%d");
    GetDlgItem(IDC_BROKEN_MESSAGE).SetWindowText(gsFormat(message.c_str(), static_cast<int>(m_shown.size())));

    m_illustration.mvSetTexts(gsWizardText(IDS_BROKEN_TEXT_A), gsWizardText(IDS_BROKEN_TEXT_B),
                              gsWizardText(IDS_BROKEN_TEXT_C));
    // The control only marks the place; the picture itself is painted on the dialog in OnPaint.
    const RECT drawing = goChildRect(m_hWnd, GetDlgItem(IDC_BROKEN_DRAWING).GetHwnd());
    m_illustration.mvSetOrigin(drawing.left, drawing.top);

    // No items are inserted. The control learns how many rows exist and requests each cell through
    // OnGetDispInfo when it needs it.
    m_fileList.SetItemCountEx(static_cast<int>(m_shown.size()));
    mbAddToolTip(GetDlgItem(IDC_BROKEN_OPEN_LIST).GetHwnd(), gsWizardText(IDS_BROKEN_OPEN_TIP));
    mbAddToolTip(GetDlgItem(IDC_BROKEN_SAVE_LIST).GetHwnd(), gsWizardText(IDS_BROKEN_SAVE_TIP));
    return TRUE;
}

bool CBrokenAssemblyWarningDlg::OnCommand(int id, int notifyCode, HWND control)
{
    if (notifyCode == BN_CLICKED) {
        switch (id) {
        case IDC_BROKEN_OPEN_LIST:
            OnOpenList();
            return true;
        case IDC_BROKEN_SAVE_LIST:
            OnSaveList();
            return true;
        case IDC_BROKEN_DETAILS:
            OnToggleDetails();
            return true;
        case IDHELP:
            // The cast yields null if there is no wizard or it is of another class; the click is
            // then swallowed without effect.
            if (auto* wizard = dynamic_cast<CUpgradeWizard*>(gpoGetWizard()))
                wizard->HtmlHelpW();
            return true;
        default:
            break;
        }
    }
    return CDialog::OnCommand(id, notifyCode, control);
}

bool CBrokenAssemblyWarningDlg::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id != IDC_BROKEN_LIST)
        return false;
    if (header->code == LVN_GETDISPINFOW) {
        OnGetDispInfo(*reinterpret_cast<NMLVDISPINFOW*>(header));
        result = 0;
        return true;
    }
    if (header->code == NM_CUSTOMDRAW) {
        result = CDRF_DODEFAULT;
        return true;
    }
    return false;
}

bool CBrokenAssemblyWarningDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg == WM_PAINT) {
        OnPaint();
        result = 0;
        return true;
    }
    return CDialog::OnMessage(msg, wParam, lParam, result);
}

void CBrokenAssemblyWarningDlg::OnPaint()
{
    // BeginPaint validates the update region. Without it Windows would keep sending WM_PAINT,
    // since the message is not passed on to the base class.
    PAINTSTRUCT paint = {};
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    if (dc)
        m_illustration.mvDraw(dc);
    ::EndPaint(m_hWnd, &paint);
}

std::wstring CBrokenAssemblyWarningDlg::msCellText(size_t row, int column) const
{
    if (row >= m_shown.size())
        return {};
    const KvdBrokenParent& record = m_shown[row];
    switch (column) {
    case 0:
        return gsFileNamePart(gsBstrText(record.bsParentPath));
    case 1: {
        // The two parts are joined without adding a separator: "C:\Vault" and "\Designs\Pump.asm"
        // give "C:\Vault\Designs\Pump.asm", and cutting at the last backslash leaves
        // "C:\Vault\Designs".
        const std::wstring path = m_vaultRootPath + gsBstrText(record.bsParentPath);
        const size_t at = path.rfind(L'\\');
        return at == std::wstring::npos ? path : path.substr(0, at);
    }
    case 2:
        return gsFileNamePart(gsBstrText(record.bsRefPath));
    default:
        return {};
    }
}

void CBrokenAssemblyWarningDlg::OnGetDispInfo(NMLVDISPINFOW& info)
{
    LVITEMW& item = info.item;
    if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= m_shown.size())
        return;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const std::wstring text = msCellText(static_cast<size_t>(item.iItem), item.iSubItem);
        // The buffer belongs to the control. _TRUNCATE shortens a long text to cchTextMax - 1
        // characters plus the terminator instead of treating it as an error.
        wcsncpy_s(item.pszText, static_cast<size_t>(item.cchTextMax), text.c_str(), _TRUNCATE);
    }
    if ((item.mask & LVIF_IMAGE) && (item.iSubItem == 0 || item.iSubItem == 2)) {
        const std::wstring parentPath = gsBstrText(m_shown[static_cast<size_t>(item.iItem)].bsParentPath);
        // The index refers to the image list that OnInitDialog took from this same cache, so the
        // cache has to live as long as the list.
        item.iImage = parentPath.empty() || !m_iconCache ? I_IMAGENONE : m_iconCache->miGetFileIcon(0, parentPath, 0);
    }
}

void CBrokenAssemblyWarningDlg::mvShowDetails(bool shown)
{
    m_detailsShown = shown;
    // The button receives a copy, so the shared icon stays usable for the next toggle.
    m_detailsButton.mvChangeIcon(::CopyIcon(shown ? m_shownIcon : m_hiddenIcon));
    for (int id : {IDC_BROKEN_LIST, IDC_BROKEN_OPEN_LIST, IDC_BROKEN_SAVE_LIST})
        GetDlgItem(id).ShowWindow(shown ? SW_SHOW : SW_HIDE);
    // Tracks where the controls stand, apart from whether details are shown, so asking twice for
    // the same state does not shift them twice.
    if (shown != m_layoutExpanded) {
        const RECT area = goChildRect(m_hWnd, GetDlgItem(IDC_BROKEN_DETAILS_AREA).GetHwnd());
        // Signed distance: with the area from 150 to 350, showing moves the buttons down and grows
        // the window by 200, hiding gives -200.
        const int delta = shown ? area.bottom - area.top : area.top - area.bottom;
        for (int id : {IDOK, IDCANCEL, IDHELP, IDC_BROKEN_DETAILS}) {
            HWND button = GetDlgItem(id).GetHwnd();
            const RECT r = goChildRect(m_hWnd, button);
            ::SetWindowPos(button, nullptr, r.left, r.top + delta, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        RECT window = {};
        ::GetWindowRect(m_hWnd, &window);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + delta,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_layoutExpanded = shown;
    }
    ::InvalidateRect(m_detailsButton.GetHwnd(), nullptr, TRUE);
}

void CBrokenAssemblyWarningDlg::OnToggleDetails()
{
    mvShowDetails(!m_detailsShown);
}

void CBrokenAssemblyWarningDlg::OnOK()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    // If the box is cleared, or the wizard or its manager is absent, nothing is added and the
    // dialog still closes with OK.
    if (m_upgradeAll.IsChecked() && m_parents && wizard && wizard->m_manager) {
        CUpgradeMgr& manager = *wizard->m_manager;
        for (const KvdBrokenParent& parent : m_shown) {
            CUpgradeMgr::_CONVFILEINFO probe;
            probe.documentId = parent.lParentDocumentID;
            probe.folderId = parent.lParentFolderID;
            probe.checkedInVersion = -1;
            probe.size = 0xFFFFFFFFu;
            // The probe lives for one pass only. What enters the search results is the record the
            // manager returns, ticked beforehand; a null return skips that parent.
            if (CUpgradeMgr::_CONVFILEINFO* record = manager.mpoAddFileWithVersions(&probe, true, false)) {
                record->upgrade = true;
                manager.mvAddSearchResult(record);
            }
        }
    }
    CDialog::OnOK();
}

ListFileContent CBrokenAssemblyWarningDlg::moListContent() const
{
    ListFileContent list;
    list.titles = m_columnTitles;
    list.rows = m_shown.size();
    // Cells are fetched through this pointer when the writer asks for them, so the content must
    // not outlive the dialog.
    list.cell = [this](size_t row, size_t column) { return msCellText(row, static_cast<int>(column)); };
    return list;
}

HRESULT CBrokenAssemblyWarningDlg::mhWriteListFile(const std::wstring& path, wchar_t separator,
                                                   wchar_t replacement) const
{
    return ghWriteListFile(path, moListContent(), separator, replacement, gbUseUtf16ForCsvExport());
}

void CBrokenAssemblyWarningDlg::OnOpenList()
{
    std::wstring path, error;
    if (!gbCreateTempListFile(path, error)) {
        giWizardMessageBox(m_hWnd, error, MB_OK);
        return;
    }
    wchar_t separator = L';', replacement = L':';
    gvGetListSeparator(separator, replacement);
    // A failed write leaves a temporary file that nobody else would remove, so it is deleted here.
    // After a successful write the viewer call takes over that duty through its flag.
    if (FAILED(mhWriteListFile(path, separator, replacement))) {
        ::DeleteFileW(path.c_str());
        giWizardMessageBox(m_hWnd, L"Error generating txt file", MB_OK);
        return;
    }
    gbShowListFile(m_hWnd, path, kListFileMessageOnFailure | kListFileDeleteAfterwards, nullptr);
}

void CBrokenAssemblyWarningDlg::OnSaveList()
{
    // Goes in as the suggested name and comes back as the chosen path. Cancelling leaves without
    // writing.
    std::wstring path = L"BrokenParent.txt";
    if (!gbPickSaveFile(m_hWnd, gsWizardText(IDS_BROKEN_SAVE_TITLE), gsWizardText(IDS_BROKEN_SAVE_FILTER), L"txt",
                        path))
        return;
    wchar_t separator = L';', replacement = L':';
    gvGetListSeparator(separator, replacement);
    if (FAILED(mhWriteListFile(path, separator, replacement)))
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_BROKEN_SAVE_FAILED), MB_OK);
}
