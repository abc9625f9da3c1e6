#pragma once
// How a dialog procedure (of a dialog or a property page) hands back the
// answer of a message it handled.
#include <windows.h>

// The value the procedure returns: the answer itself for the messages answered
// by value (WM_INITDIALOG, WM_CTLCOLOR..., ...), else TRUE with the answer
// stored as DWLP_MSGRESULT.
INT_PTR giDialogAnswer(HWND dialog, UINT msg, LRESULT answer) noexcept;
