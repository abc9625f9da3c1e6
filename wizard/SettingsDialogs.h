#pragma once
// The dialogs that the version settings and settings pages open, one call
// each, so the pages need nothing of how the dialogs are built.
#include <windows.h>
#include <oaidl.h>
#include <string>

// The broken assembly warning over the broken-parent records (KvdBrokenParent)
// and the vault's root folder path; shown modally when it finds records to show.
void gvShowBrokenAssemblyWarning(HWND parent, SAFEARRAY* parents, const std::wstring& rootPath);
// The add users dialog, modally; the wizard users' chosen flags are as the
// user left them.
void gvShowAddUsersDialog(HWND parent);
