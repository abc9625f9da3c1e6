#pragma once
// Non-owning views of the standard controls used by the dialogs and wizard pages:
// one-line wrappers named after the control messages they send.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <string>
#include "Window.h"

class CProgressBar : public CWindow {
public:
    using CWindow::CWindow;
    void SetRange(int low, int high) const noexcept { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high)); }
    void SetPos(int pos) const noexcept { SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos)); }
    int GetPos() const noexcept { return static_cast<int>(SendMessage(PBM_GETPOS)); }
};

// Push buttons, check boxes and radio buttons.
class CButton : public CWindow {
public:
    using CWindow::CWindow;
    // Clicks the button as the user would (posted, so it works across threads).
    bool PostClick() const noexcept { return PostMessage(BM_CLICK); }
    // BST_CHECKED, BST_UNCHECKED or BST_INDETERMINATE.
    int GetCheck() const noexcept { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    bool IsChecked() const noexcept { return GetCheck() == BST_CHECKED; }
    void SetCheck(bool checked) const noexcept { SendMessage(BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED); }
};

class CEdit : public CWindow {
public:
    using CWindow::CWindow;
    void SetReadOnly(bool readOnly) const noexcept { SendMessage(EM_SETREADONLY, readOnly ? TRUE : FALSE); }
    void SetSel(int start, int end) const noexcept { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end)); }
    void SetLimitText(int chars) const noexcept { SendMessage(EM_SETLIMITTEXT, static_cast<WPARAM>(chars)); }
    void ReplaceSel(const std::wstring& text) const noexcept { SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str())); }
};

class CStatic : public CWindow {
public:
    using CWindow::CWindow;
    void SetIcon(HICON icon) const noexcept { SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)); }
};

// An up-down control attached to an edit field.
class CSpinButton : public CWindow {
public:
    using CWindow::CWindow;
    void SetRange(int low, int high) const noexcept { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high)); }
    void SetPos(int pos) const noexcept { SendMessage(UDM_SETPOS32, 0, static_cast<LPARAM>(pos)); }
    int GetPos() const noexcept { return static_cast<int>(SendMessage(UDM_GETPOS32)); }
    void SetBuddy(HWND buddy) const noexcept { SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy)); }
};

// A combo box whose items may carry a pointer-sized value. Indexes are CB_ERR (-1) when missing.
class CComboBox : public CWindow {
public:
    using CWindow::CWindow;
    int AddString(const std::wstring& text) const noexcept { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()))); }
    int InsertString(int index, const std::wstring& text) const noexcept { return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()))); }
    void ResetContent() const noexcept { SendMessage(CB_RESETCONTENT); }
    int GetCount() const noexcept { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const noexcept { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int index) const noexcept { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
    LRESULT GetItemData(int index) const noexcept { return SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)); }
    void SetItemData(int index, LPARAM data) const noexcept { SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), data); }
    // First item whose data equals data, or CB_ERR.
    int FindItemData(LPARAM data) const noexcept
    {
        for (int i = 0, n = GetCount(); i < n; ++i)
            if (GetItemData(i) == data)
                return i;
        return CB_ERR;
    }
    std::wstring GetLBText(int index) const;
};

// The header of a list view.
class CHeaderCtrl : public CWindow {
public:
    using CWindow::CWindow;
    int GetItemCount() const noexcept { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
    bool GetItemRect(int index, RECT& r) const noexcept { return SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) != 0; }
    bool GetItem(int index, HDITEMW& item) const noexcept { return SendMessage(HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != 0; }
    bool SetItem(int index, const HDITEMW& item) const noexcept { return SendMessage(HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != 0; }
};

// A list view, also in owner-data (virtual) mode and with check boxes.
// Indexes are -1 when missing.
class CListView : public CWindow {
public:
    using CWindow::CWindow;
    DWORD GetExtendedStyle() const noexcept { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    void SetExtendedStyle(DWORD mask, DWORD style) const noexcept { SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style); }
    int InsertColumn(int index, const std::wstring& text, int width, int format = LVCFMT_LEFT) const noexcept;
    bool SetColumnWidth(int index, int width) const noexcept { return SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index), MAKELPARAM(width, 0)) != 0; }
    int GetColumnWidth(int index) const noexcept { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index))); }
    CHeaderCtrl GetHeader() const noexcept { return CHeaderCtrl(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER))); }
    void SetImageList(HIMAGELIST list, int which) const noexcept { SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list)); }

    // image -1: no image. Returns the new item's index.
    int InsertItem(int index, const std::wstring& text, int image = -1, LPARAM data = 0) const noexcept;
    bool SetItemText(int index, int column, const std::wstring& text) const noexcept;
    std::wstring GetItemText(int index, int column) const;
    // The item's image index, -1 when it has none.
    int GetItemImage(int index) const noexcept;
    LPARAM GetItemData(int index) const noexcept;
    bool DeleteItem(int index) const noexcept { return SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index)) != 0; }
    bool DeleteAllItems() const noexcept { return SendMessage(LVM_DELETEALLITEMS) != 0; }
    int GetItemCount() const noexcept { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // Owner-data lists: the number of rows the owner supplies through LVN_GETDISPINFO.
    void SetItemCountEx(int count, DWORD flags = LVSICF_NOINVALIDATEALL) const noexcept { SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(count), static_cast<LPARAM>(flags)); }
    int GetNextItem(int start, UINT flags) const noexcept { return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags))); }
    int GetSelectedIndex() const noexcept { return GetNextItem(-1, LVNI_SELECTED); }
    int GetSelectedCount() const noexcept { return static_cast<int>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    UINT GetItemState(int index, UINT mask) const noexcept { return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask))); }
    bool SetItemState(int index, UINT state, UINT mask) const noexcept;
    // Selects and focuses one item (index -1: every item).
    bool SelectItem(int index) const noexcept { return SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }
    bool GetCheckState(int index) const noexcept { return ((GetItemState(index, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1; }
    bool SetCheckState(int index, bool checked) const noexcept { return SetItemState(index, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK); }
    bool EnsureVisible(int index) const noexcept { return SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE) != 0; }
    int GetTopIndex() const noexcept { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    int GetCountPerPage() const noexcept { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    // code: LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL, LVIR_SELECTBOUNDS.
    bool GetItemRect(int index, RECT& r, int code) const noexcept { r.left = code; return SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) != 0; }
    bool RedrawItems(int first, int last) const noexcept { return SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), static_cast<LPARAM>(last)) != 0; }
    // The item under a point in client coordinates, -1 when none.
    int HitTest(POINT point, UINT* flags = nullptr) const noexcept;
};

// A rich edit 2 control (riched20.dll must be loaded), with clickable links.
class CRichEdit : public CWindow {
public:
    using CWindow::CWindow;
    // ENM_ flags of the notifications sent to the parent; ENM_LINK for EN_LINK.
    void SetEventMask(DWORD mask) const noexcept { SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask)); }
    // URLs in the text are shown and reported as links.
    void SetAutoUrlDetect(bool on) const noexcept { SendMessage(EM_AUTOURLDETECT, on ? TRUE : FALSE); }
    void SetReadOnly(bool readOnly) const noexcept { SendMessage(EM_SETREADONLY, readOnly ? TRUE : FALSE); }
    void SetSel(LONG start, LONG end) const noexcept { CHARRANGE r = {start, end}; SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r)); }
    void ReplaceSel(const std::wstring& text) const noexcept { SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str())); }
    // Formats the current selection (CFM_ mask in format.dwMask).
    bool SetSelectionCharFormat(CHARFORMAT2W& format) const noexcept { format.cbSize = sizeof(format); return SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)) != 0; }
    // The text of a character range (an EN_LINK's range).
    std::wstring GetTextRange(LONG start, LONG end) const;
};
