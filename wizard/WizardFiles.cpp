/*
 * Shows the result of the wizard's search as a virtual list: the rows live in the manager's
 * m_searchResults and the control knows only their number, so names, folders, icons and tick boxes
 * are looked up by row when it paints. Activation runs the search again and sets the row count;
 * Next reads the ticks from the records. A header click reorders the records themselves, after
 * which selection and focus, which the control ties to row numbers, are carried over to the new
 * rows.
 */
#include "WizardFiles.h"
#include <algorithm>
#include <unordered_set>
#include "IconCache.h"
#include "IconImageList.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "state/FileList.h"
#include "state/SearchSelection.h"
#include "ui/Controls.h"
#include "util/Str.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

constexpr int kIconSize = 16;
constexpr int kTickedKey = 2;
constexpr int kEmptyKey = 3;

// Returns the cache id of the icon, or -1 when the resource cannot be loaded. The image is loaded
// without LR_SHARED, so this function owns the handle and destroys it once miAddIcon has returned.
int AddIcon(IconCache& cache, int resource, int key)
{
    HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON,
                                                 kIconSize, kIconSize, LR_DEFAULTCOLOR));
    if (!icon)
        return -1;
    const int id = cache.miAddIcon(icon, key, kIconSize);
    ::DestroyIcon(icon);
    return id;
}

}  // namespace

CWizardFiles::CWizardFiles() : CWizardPage(IDD_WIZARD_FILES, IDS_TITLE_FILES) {}

CWizardFiles::~CWizardFiles()
{
    m_header.mbRemoveListener(this);
}

CUpgradeMgr* CWizardFiles::mpoManager() const
{
    return Wizard().m_manager.get();
}

BOOL CWizardFiles::OnInitDialog()
{
    mvInitPage();
    CUpgradeWizard& wizard = Wizard();
    // Without an icon cache both ids stay -1 and m_images stays null; the drawing code tests
    // m_images before it uses either id.
    if (wizard.m_iconCache) {
        m_checkedIconId = AddIcon(*wizard.m_iconCache, IDI_BOX_TICKED, kTickedKey);
        m_uncheckedIconId = AddIcon(*wizard.m_iconCache, IDI_BOX_EMPTY, kEmptyKey);
        m_images = wizard.m_iconCache->mpoGetImageList(kIconSize);
    }
    CListView list(GetDlgItem(IDC_FILES_RESULTS).GetHwnd());
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, gsWizardText(IDS_FILES_COLUMN_NAME), 230);
    list.InsertColumn(1, gsWizardText(IDS_FILES_COLUMN_UPGRADE), 60);
    list.InsertColumn(2, gsWizardText(IDS_FILES_COLUMN_PATH), 280);
    if (m_images)
        list.SetImageList(m_images->GetSafeHandle(), LVSIL_SMALL);
    list.SetItemCountEx(0);
    m_list.Subclass(list.GetHwnd());
    // The header is a window of its own inside the list, so it is subclassed separately; its
    // clicks reach OnHeaderClick through the listener.
    m_header.Subclass(list.GetHeader().GetHwnd());
    m_header.mbAddListener(this);
    return TRUE;
}

bool CWizardFiles::OnSetActive()
{
    mbSharedSetActive();
    mvRunSearch();
    ::InvalidateRect(GetDlgItem(IDC_FILES_RESULTS).GetHwnd(), nullptr, TRUE);
    return true;
}

void CWizardFiles::mvRunSearch()
{
    CUpgradeWizard& wizard = Wizard();
    CUpgradeMgr* manager = mpoManager();
    if (!manager)
        return;
    CListView list(GetDlgItem(IDC_FILES_RESULTS).GetHwnd());
    // The rows are new records: no selection carries over.
    m_list.mvClearSelection();
    const ComRef<IKvdVault> vault = wizard.m_vault;
    // The return value only tells failure (negative) from success. The row count comes from the
    // manager, because OnGetDispInfo looks records up by row: a failed run that leaves 12 records
    // still gives 12 rows, with the old result text.
    const std::int32_t found = giRunSelection(vault.Get(), wizard.m_searchCriteria, *manager);
    const int rows = static_cast<int>(manager->miGetSearchResultCount());
    ::SendMessageW(list.GetHwnd(), WM_SETREDRAW, FALSE, 0);
    list.SetItemCountEx(rows, 0);
    ::SendMessageW(list.GetHwnd(), WM_SETREDRAW, TRUE, 0);
    if (found >= 0)
        GetDlgItem(IDC_FILES_COUNT_TEXT).SetWindowText(gsFormat(gsWizardText(IDS_FILES_RESULT).c_str(), rows));
}

LRESULT CWizardFiles::OnWizardNext()
{
    m_list.Rethrow();
    m_header.Rethrow();
    CUpgradeMgr* manager = mpoManager();
    const int rows = CListView(GetDlgItem(IDC_FILES_RESULTS).GetHwnd()).GetItemCount();
    if (!manager || rows == 0) {
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_FILES_NONE_FOUND), MB_OK);
        return -1;
    }
    const auto& records = manager->m_searchResults;
    if (std::none_of(records.begin(), records.end(), [](const Record* r) { return r->upgrade; })) {
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_FILES_NONE_TICKED), MB_OK);
        return -1;
    }
    return 0;
}

void CWizardFiles::OnDestroy()
{
    m_header.mbRemoveListener(this);
}

bool CWizardFiles::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id != IDC_FILES_RESULTS)
        return false;
    switch (header->code) {
    case LVN_GETDISPINFOW:
        OnGetDispInfo(*reinterpret_cast<NMLVDISPINFOW*>(header));
        return true;
    case NM_CUSTOMDRAW:
        result = OnCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(header));
        return true;
    default:
        return false;
    }
}

void CWizardFiles::OnGetDispInfo(NMLVDISPINFOW& info) const
{
    LVITEMW& item = info.item;
    CUpgradeMgr* manager = mpoManager();
    const Record* record = manager ? manager->mpoGetSearchResult(item.iItem) : nullptr;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const std::wstring* text = !record ? nullptr : item.iSubItem == 0 ? &record->name
                                                      : item.iSubItem == 2 ? &record->folder
                                                                           : nullptr;
        // One place is kept for the terminator, which copy does not write: with a buffer of 260 a
        // folder of 300 characters gives 259 and the zero goes to index 259. Without text the
        // length is 0 and the cell becomes an empty string.
        const size_t length = text ? std::min(text->size(), static_cast<size_t>(item.cchTextMax - 1)) : 0;
        if (text)
            text->copy(item.pszText, length);
        item.pszText[length] = L'\0';
    }
    if (item.mask & LVIF_IMAGE)
        item.iImage = record && item.iSubItem == 0 && m_images && record->iconIndex >= 0
                          ? m_images->miGetIndex(record->iconIndex)
                          : -1;
}

LRESULT CWizardFiles::OnCustomDraw(NMLVCUSTOMDRAW& draw) const
{
    switch (draw.nmcd.dwDrawStage) {
    // Each answer asks for the next finer stage: the whole list, then the row, then the cell.
    // Without these two answers the cell stage would not arrive and the boxes would not be drawn.
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        break;
    default:
        return CDRF_DODEFAULT;
    }
    if (draw.iSubItem != CFileListCtrl::kCheckColumn)
        return CDRF_DODEFAULT;
    const int row = static_cast<int>(draw.nmcd.dwItemSpec);
    CUpgradeMgr* manager = mpoManager();
    const Record* record = manager ? manager->mpoGetSearchResult(row) : nullptr;
    if (!record)
        return CDRF_SKIPDEFAULT;
    CListView list(GetDlgItem(IDC_FILES_RESULTS).GetHwnd());
    RECT cell = {};
    // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: the column in top, the
    // wanted part in left.
    cell.top = CFileListCtrl::kCheckColumn;
    cell.left = LVIR_BOUNDS;
    ::SendMessageW(list.GetHwnd(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    // The default drawing is skipped for this cell, so the selection colour has to be painted here
    // too.
    const bool selected = (list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    ::FillRect(draw.nmcd.hdc, &cell, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    if (m_images)
        m_images->mvDrawIcon(draw.nmcd.hdc, record->upgrade ? m_checkedIconId : m_uncheckedIconId,
                             CFileListCtrl::mptCheckBoxOrigin(cell), ILD_TRANSPARENT);
    return CDRF_SKIPDEFAULT;
}

void CWizardFiles::OnHeaderClick(int column, bool ascending)
{
    CUpgradeMgr* manager = mpoManager();
    if (!manager)
        return;
    CListView list(GetDlgItem(IDC_FILES_RESULTS).GetHwnd());
    const int focusedRow = list.GetNextItem(-1, LVNI_FOCUSED);
    const Record* focused = manager->mpoGetSearchResult(focusedRow);
    // Taken before the sort, while the row numbers still match the records; mvSetSelection is
    // later given the same list as the rows selected until then.
    const std::vector<int> selectedRows = m_list.mvGetSelectedRows();
    m_work.clear();
    m_work.reserve(selectedRows.size());
    for (int row : selectedRows)
        if (Record* record = manager->mpoGetSearchResult(row))
            m_work.push_back(record);
    auto& records = manager->m_searchResults;
    if (records.empty()) {
        m_work.clear();
        return;
    }
    // Sorting moves only the pointers, so the addresses in m_work and focused still name the same
    // files afterwards.
    gbSortSearchResults(records, column, ascending);

    // The rows of the kept records, walked only until the last one is placed
    // (with nothing kept only the first row is visited); the focus comes back
    // when its record is met on the way. Only the rows whose state differs
    // from the new selection change.
    std::vector<char> wanted(records.size(), 0);
    int lastPlaced = -1;
    int focusRow = -1;
    const bool allKept = m_work.size() == records.size();
    const std::unordered_set<const Record*> kept = allKept ? std::unordered_set<const Record*>()
                                                           : std::unordered_set<const Record*>(m_work.begin(), m_work.end());
    size_t placed = 0;
    // Example: A, B, C, D with B and D selected become D, C, B, A. Rows 0 and 2 are wanted,
    // lastPlaced is 2 and the walk ends there; had A held the focus, it would not be restored, as
    // row 3 is not visited.
    for (size_t row = 0; row < records.size(); ++row) {
        const Record* record = records[row];
        if (allKept || kept.count(record)) {
            wanted[row] = 1;
            lastPlaced = static_cast<int>(row);
            ++placed;
        }
        if (record == focused)
            focusRow = static_cast<int>(row);
        if (placed == m_work.size())
            break;
    }
    // The control keeps the focus by row number, so the old row must lose it before the record's
    // new row gets it.
    if (focusedRow >= 0)
        list.SetItemState(focusedRow, 0, LVIS_FOCUSED);
    m_list.mvSetSelection(wanted, selectedRows);
    if (lastPlaced >= 0)
        ::SendMessageW(list.GetHwnd(), LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(lastPlaced));
    if (focusRow >= 0)
        list.SetItemState(focusRow, LVIS_FOCUSED, LVIS_FOCUSED);
    // The pointers belong to the manager and a later search replaces the records, so none are kept
    // here.
    m_work.clear();
    ::InvalidateRect(list.GetHwnd(), nullptr, TRUE);
}
