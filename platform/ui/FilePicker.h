#pragma once
// The common file dialogs and the folder picker, modal to an owner window.
// Each returns false when the user cancelled (path unchanged).
#include <windows.h>
#include <string>
#include <vector>

// filter: pairs of description and pattern separated by '|' ("CSV files|*.csv|All files|*.*").
// path: in, the initial file or folder; out, the chosen file.
bool gbPickOpenFile(HWND owner, const std::wstring& title, const std::wstring& filter, std::wstring& path);
// As gbPickOpenFile; defaultExtension is appended to a name typed without one.
bool gbPickSaveFile(HWND owner, const std::wstring& title, const std::wstring& filter,
                    const std::wstring& defaultExtension, std::wstring& path);
// The shell's file-open dialog in folder mode (multiple: several folders may be
// chosen), started in startFolder. paths: every chosen folder, in the dialog's
// order; empty when cancelled, when the dialog fails or when any chosen item
// has no file-system path. True when at least one path came back.
bool gbPickFolders(HWND owner, const std::wstring& title, const std::wstring& startFolder, bool multiple,
                   std::vector<std::wstring>& paths);
// A file-system folder; folder: in, the folder shown first (may be empty); out, the chosen one.
bool gbPickFolder(HWND owner, const std::wstring& title, std::wstring& folder);
