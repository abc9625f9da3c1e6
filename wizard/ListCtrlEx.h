#pragma once
// The monitor's file list: a report list view (subclassed from its dialog
// template) that shows the text of one column, a percent, as a smooth
// progress bar in each visible row. The bars are child windows of the list,
// made as rows come into view and placed again whenever the list paints;
// they go with the list. UI thread only.
#include <windows.h>
#include <map>
#include "ui/Controls.h"
#include "ui/Subclass.h"

class CListCtrlEx : public CSubclassedWindow {
public:
    // The first bar's control id; row n's bar has kFirstBarId + n.
    static constexpr int kFirstBarId = 1024;

    CListView List() const noexcept { return CListView(m_hWnd); }
    // The column drawn as bars (0 until set).
    void SetProgressColumn(int column) noexcept { m_progressColumn = column; }
    int GetProgressColumn() const noexcept { return m_progressColumn; }
    // The bar of a row, null until the row has been shown.
    HWND GetBar(int row) const noexcept;

protected:
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    struct Bar {
        HWND bar;
        RECT place;
    };
    // Places and updates the bars of the visible rows; hides the others.
    void OnPaint();

    std::map<int, Bar> m_bars;
    int m_progressColumn = 0;
    bool m_barMoved = false;  // a bar moved in the last paint
};
