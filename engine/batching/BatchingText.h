#pragma once
// Message boxes of the batching: one seam that tests replace (texts:
// util/Text.h, formatting: util/Str.h).
#include <windows.h>
#include <functional>
#include <string>
#include "util/Str.h"
#include "util/Text.h"

// Shows a message box (caption "Traviso", owned by the active window) unless a
// hook is installed; returns the button pressed.
int giBatchingMessageBox(const std::wstring& text, UINT type);
using BatchingMessageHook = std::function<int(const std::wstring& text, UINT type)>;
// A null hook restores the real message box.
void gvSetBatchingMessageHook(BatchingMessageHook hook);
