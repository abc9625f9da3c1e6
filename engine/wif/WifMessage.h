#pragma once
// Message boxes shown by the work instruction file operations. A test replaces
// the box by a hook that records the text and returns an answer.
#include <windows.h>
#include <functional>
#include <string>

using WifMessageHook = std::function<int(const std::wstring& text, UINT type)>;

// An empty hook restores the real message box.
void gvSetWifMessageHook(WifMessageHook hook);
// Shows text (MB_ flags in type) and returns the button chosen.
int giWifMessageBox(const std::wstring& text, UINT type);
