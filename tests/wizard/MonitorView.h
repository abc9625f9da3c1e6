#pragma once
// Reads the monitor's file list from the user thread of a GUI test or benchmark.
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>
#include "ListCtrlEx.h"
#include "ui/Controls.h"

class MonitorView {
public:
    static constexpr int kProgressColumn = 3;

    explicit MonitorView(HWND list) : m_list(list) {}
    HWND Hwnd() const { return m_list.GetHwnd(); }
    int Rows() const { return m_list.GetItemCount(); }
    std::wstring Text(int row, int column) const { return m_list.GetItemText(row, column); }
    // The list holds rows rows, each written whole (its status shown).
    bool Shows(int rows) const
    {
        if (Rows() != rows)
            return false;
        for (int row = 0; row < rows; ++row)
            if (Text(row, 8).empty())
                return false;
        return true;
    }
    // The row of a work instruction file, -1 when none.
    int Find(const std::wstring& fileName) const
    {
        for (int row = 0, n = Rows(); row < n; ++row)
            if (Text(row, 1) == fileName)
                return row;
        return -1;
    }
    std::vector<std::wstring> Header() const
    {
        std::vector<std::wstring> texts;
        const CHeaderCtrl header = m_list.GetHeader();
        for (int i = 0, n = header.GetItemCount(); i < n; ++i) {
            wchar_t text[128] = {};
            HDITEMW item = {};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = 128;
            header.GetItem(i, item);
            texts.push_back(text);
        }
        return texts;
    }
    // Every visible row has its bar, shown, at the percent of its row.
    bool BarsMatchPercents() const
    {
        const int top = m_list.GetTopIndex();
        const int end = std::min(top + m_list.GetCountPerPage(), Rows());
        for (int row = top; row < end; ++row) {
            HWND bar = ::GetDlgItem(Hwnd(), CListCtrlEx::kFirstBarId + row);
            if (!bar || !::IsWindowVisible(bar) ||
                CProgressBar(bar).GetPos() != _wtoi(Text(row, kProgressColumn).c_str()))
                return false;
        }
        return end > top;
    }

private:
    CListView m_list;
};
