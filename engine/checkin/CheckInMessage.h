#pragma once
// Message boxes of the check-in, overwrite and revision steps. A test replaces
// the box by a hook that records the text and returns an answer.
#include <windows.h>
#include <functional>
#include <string>

using CheckInMessageHook = std::function<int(const std::wstring& text, UINT type)>;

// An empty hook restores the real message box.
void gvSetCheckInMessageHook(CheckInMessageHook hook);
// Shows text (MB_ flags in type) and returns the button chosen.
int giCheckInMessageBox(const std::wstring& text, UINT type);
