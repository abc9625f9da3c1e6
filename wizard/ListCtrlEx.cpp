/*
 * Lays progress bar windows over the percent column of a list view. Each paint message computes
 * the visible rows, creates or updates a bar for each of them from the cell's text, and hides the
 * bars of other rows. The map from row to bar keeps each window and its last place, so a bar is
 * moved only when its cell has moved.
 */
#include "ListCtrlEx.h"
#include <algorithm>
#include <cwchar>

HWND CListCtrlEx::GetBar(int row) const noexcept
{
    auto it = m_bars.find(row);
    return it == m_bars.end() ? nullptr : it->second.bar;
}

bool CListCtrlEx::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT&)
{
    if (msg == WM_PAINT)
        OnPaint();
    else if (msg == WM_NCDESTROY)
        m_bars.clear();  // the bars are gone with the list
    return false;
}

void CListCtrlEx::OnPaint()
{
    const CListView list = List();
    const int count = list.GetItemCount();
    const int top = list.GetTopIndex();
    // One row more than fits whole, for a row cut at the bottom edge. With top 10, 20 per page and
    // 25 items, the end is min(31, 25) = 25.
    const int end = std::min(top + list.GetCountPerPage() + 1, count);
    const int width = list.GetColumnWidth(m_progressColumn);
    m_barMoved = false;
    for (int row = top; row < end; ++row) {
        RECT cell = {};
        // The message reads its input from the rectangle: the column from top and the kind of
        // rectangle from left.
        cell.top = m_progressColumn;
        cell.left = LVIR_BOUNDS;
        if (!SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell)))
            continue;
        // The column's width sets the right edge because for column 0 the bounds cover the entire
        // row.
        const RECT place = {cell.left, cell.top + 1, cell.left + width - 4, cell.bottom - 1};
        // Reading stops at the first non-digit, so "45%" gives 45; an empty text gives 0.
        const int pos = _wtoi(list.GetItemText(row, m_progressColumn).c_str());
        auto it = m_bars.find(row);
        if (it == m_bars.end()) {
            HWND bar = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | PBS_SMOOTH, place.left,
                                         place.top, place.right - place.left, place.bottom - place.top, m_hWnd,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstBarId + row)),
                                         ::GetModuleHandleW(nullptr), nullptr);
            if (!bar)
                continue;
            // Below the header, which then clips a bar of a row half under it.
            ::SetWindowPos(bar, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            CProgressBar(bar).SetRange(0, 100);
            CProgressBar(bar).SetPos(pos);
            m_bars.emplace(row, Bar{bar, place});
            continue;
        }
        Bar& known = it->second;
        // The bar may have been hidden while its row was out of view, so it is shown again below,
        // without activation.
        CProgressBar(known.bar).SetPos(pos);
        ::ShowWindow(known.bar, SW_SHOWNA);
        if (!::EqualRect(&known.place, &place)) {
            ::MoveWindow(known.bar, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
            known.place = place;
            m_barMoved = true;
        }
    }
    // Bars of rows scrolled out of view would stand over the header or other rows.
    for (auto& [row, bar] : m_bars)
        if (row < top || row >= end)
            ::ShowWindow(bar.bar, SW_HIDE);
    // Repaints what the moved bars uncovered. The paint that follows finds the places unchanged
    // and leaves the flag false, so this does not repeat endlessly.
    if (m_barMoved)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}
