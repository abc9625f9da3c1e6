/*
 * Builds the dialog as a local object for each call and stays in DoModal until the user has closed
 * it.
 */
#include "SettingsDialogs.h"
#include "AddUsersDlg.h"
#include "BrokenAssemblyWarningDlg.h"

void gvShowBrokenAssemblyWarning(HWND parent, SAFEARRAY* parents, const std::wstring& rootPath)
{
    CBrokenAssemblyWarningDlg dialog(parents, rootPath, parent);
    if (dialog.mbCollectBrokenParents())
        dialog.DoModal();
}

void gvShowAddUsersDialog(HWND parent)
{
    CAddUsersDlg dialog(parent);
    dialog.DoModal();
}
