#pragma once
// The broken assembly warning: in the overwrite modes, the parents of the
// selected files that are not upgraded would no longer open in the older CAD
// release. The dialog explains it with a drawing, lists those parents on
// demand (and opens or saves the list as a text file) and, when the user keeps
// "Upgrade all assemblies or drawings ...", adds the parents it shows to the
// wizard's selection on OK.
//   CBrokenAssemblyWarningDlg dialog(parents, vaultRootPath, pageWindow);
//   if (dialog.mbCollectBrokenParents())
//       dialog.DoModal();
// parents: the vault's answer, a SAFEARRAY of KvdBrokenParent records that the
// caller keeps (and frees) until the dialog is gone.
#include <windows.h>
#include <oaidl.h>
#include <memory>
#include <string>
#include <vector>
#include "BrokenAssemblyIllustration.h"
#include "KorvidVault.h"
#include "Lexara.h"
#include "ListFile.h"
#include "ThemeButton.h"
#include "ui/Controls.h"
#include "ui/Dialog.h"

class IconCache;

class CBrokenAssemblyWarningDlg : public CDialog, public StrWnd {
public:
    CBrokenAssemblyWarningDlg(SAFEARRAY* parents, std::wstring vaultRootPath, HWND parent);
    ~CBrokenAssemblyWarningDlg() override;

    // Copies the usable records (referenced id, parent document id and parent
    // folder id all non-zero) into the shown records; true when there is one.
    // No array gives false; an array that does not hold broken-parent records
    // raises ComError E_INVALIDARG.
    bool mbCollectBrokenParents();

    // The shown records, in array order.
    const std::vector<KvdBrokenParent>& GetShownRecords() const noexcept { return m_shown; }
    // The text of a cell of the list: the parent's file name, its folder in
    // the vault, the referenced file's name.
    std::wstring msCellText(size_t row, int column) const;
    // The list as it shows, for the list file.
    ListFileContent moListContent() const;
    // Writes the list (the list file's rules, UTF-16LE when the vault client's
    // "UseUTF16ForCSVExport" is set); S_OK or the writer's failure.
    HRESULT mhWriteListFile(const std::wstring& path, wchar_t separator, wchar_t replacement) const;
    bool mbDetailsShown() const noexcept { return m_detailsShown; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // With "Upgrade all ..." ticked, each shown parent becomes a selected
    // search result of the wizard's manager; then the dialog ends with OK.
    void OnOK() override;
    void OnPaint();
    // The list written to a new temporary file and shown in another program,
    // which deletes it when done.
    void OnOpenList();
    // The list written to a file the user picks.
    void OnSaveList();
    void OnToggleDetails();
    void mvShowDetails(bool shown);
    void OnGetDispInfo(NMLVDISPINFOW& info);

private:
    void mvBindControls();

    CListView m_fileList;
    CButton m_upgradeAll;
    std::wstring m_vaultRootPath;
    BrokenAssemblyIllustration m_illustration;
    ThemeButton m_openButton;
    ThemeButton m_saveButton;
    ThemeButton m_detailsButton;
    HICON m_hiddenIcon = nullptr;  // shared resource icons, not destroyed
    HICON m_shownIcon = nullptr;
    bool m_detailsShown = false;
    bool m_layoutExpanded = true;  // the template's layout shows the details
    SAFEARRAY* m_parents;
    std::unique_ptr<IconCache> m_iconCache;
    std::vector<KvdBrokenParent> m_shown;
    std::vector<std::wstring> m_columnTitles;
};
