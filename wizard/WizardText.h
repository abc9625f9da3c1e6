#pragma once
// The wizard's texts and message boxes. A text is the translation of its number
// (section "TS"), with the program's string table holding the English default.
#include <windows.h>
#include <string>

std::wstring gsWizardText(UINT id);
// A message box titled with the application's name (text 225); the answer.
int giWizardMessageBox(HWND owner, const std::wstring& text, UINT flags);
