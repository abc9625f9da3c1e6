/*
 * Sends control messages that need more than one line: those that fill a structure, size a buffer
 * or turn a failure into a plain value. The methods keep no state of their own, and the control
 * behind the window handle holds the data. Text readers allocate a buffer, let the control fill it
 * and cut the string to the length the control reports. Structures start zeroed, so fields not set
 * here go out as zero.
 */
#include "Controls.h"
#include <vector>

std::wstring CComboBox::GetLBText(int index) const
{
    LRESULT n = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    // A missing item and an item with empty text both give an empty string, so callers can't tell
    // them apart here.
    if (n == CB_ERR || n <= 0)
        return {};
    // One extra character holds the terminator the control writes; a text of 5 uses a buffer of 6
    // and is then cut back to 5.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

int CListView::InsertColumn(int index, const std::wstring& text, int width, int format) const noexcept
{
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(text.c_str());
    column.iSubItem = index;
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)));
}

int CListView::InsertItem(int index, const std::wstring& text, int image, LPARAM data) const noexcept
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | (image >= 0 ? LVIF_IMAGE : 0);
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.iImage = image;
    item.lParam = data;
    if (image < 0) {
        // No image: an index that names none, so the item draws without one.
        item.mask |= LVIF_IMAGE;
        item.iImage = I_IMAGENONE;
    }
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool CListView::SetItemText(int index, int column, const std::wstring& text) const noexcept
{
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    return SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != 0;
}

std::wstring CListView::GetItemText(int index, int column) const
{
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        LRESULT n = SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        // A result that fills the buffer may have been cut short, so it is read again. With 1024
        // characters, up to 1022 are accepted; 1023 makes the buffer grow to 4096.
        if (n < static_cast<LRESULT>(buffer.size()) - 1)
            return std::wstring(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 4);
    }
}

int CListView::GetItemImage(int index) const noexcept
{
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    // Negative image values, I_IMAGENONE among them, become -1, the same answer as for a failed
    // read.
    if (!SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) || item.iImage < 0)
        return -1;
    return item.iImage;
}

LPARAM CListView::GetItemData(int index) const noexcept
{
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // Zero means either a failed read or an item whose stored value is 0.
    return SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : 0;
}

bool CListView::SetItemState(int index, UINT state, UINT mask) const noexcept
{
    LVITEMW item = {};
    item.state = state;
    // Only the state bits in mask change; the item's other bits stay as they are.
    item.stateMask = mask;
    return SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != 0;
}

int CListView::HitTest(POINT point, UINT* flags) const noexcept
{
    LVHITTESTINFO info = {};
    info.pt = point;
    int index = static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    if (flags)
        *flags = info.flags;
    return index;
}

std::wstring CRichEdit::GetTextRange(LONG start, LONG end) const
{
    // An end of -1 also gives an empty string here, although the control itself takes 0 to -1 as
    // the whole text.
    if (end <= start)
        return {};
    std::wstring text(static_cast<size_t>(end - start) + 1, L'\0');
    TEXTRANGEW range = {{start, end}, text.data()};
    LRESULT n = SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}
