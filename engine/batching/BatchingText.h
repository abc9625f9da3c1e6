#pragma once
// Texts and message boxes of the batching: translated texts of section "TS",
// printf-style formatting, and one message box seam that tests replace.
#include <windows.h>
#include <functional>
#include <string>

// The translated text of id (section "TS", no context), else the English default.
std::wstring gsBatchText(int id, const wchar_t* english);
// The format filled with the values (wide printf conventions: "%s" is wide).
std::wstring gsBatchFormat(const wchar_t* format, ...);

// Shows a message box (caption "Traviso", owned by the active window) unless a
// hook is installed; returns the button pressed.
int giBatchingMessageBox(const std::wstring& text, UINT type);
using BatchingMessageHook = std::function<int(const std::wstring& text, UINT type)>;
// A null hook restores the real message box.
void gvSetBatchingMessageHook(BatchingMessageHook hook);
