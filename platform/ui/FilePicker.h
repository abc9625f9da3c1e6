#pragma once
// The common file dialogs and the folder picker, modal to an owner window.
// Each returns false when the user cancelled (path unchanged).
#include <windows.h>
#include <string>

// filter: pairs of description and pattern separated by '|' ("CSV files|*.csv|All files|*.*").
// path: in, the initial file or folder; out, the chosen file.
bool gbPickOpenFile(HWND owner, const std::wstring& title, const std::wstring& filter, std::wstring& path);
// As gbPickOpenFile; defaultExtension is appended to a name typed without one.
bool gbPickSaveFile(HWND owner, const std::wstring& title, const std::wstring& filter,
                    const std::wstring& defaultExtension, std::wstring& path);
// A file-system folder; folder: in, the folder shown first (may be empty); out, the chosen one.
bool gbPickFolder(HWND owner, const std::wstring& title, std::wstring& folder);
