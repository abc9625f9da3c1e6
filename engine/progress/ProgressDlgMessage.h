#pragma once
// Window messages the worker posts to CProgressDlg. Text messages carry a BSTR
// in wParam that the dialog frees after showing it.
#include <windows.h>

enum ProgressDlgMessage : UINT {
    SetTotal = WM_USER + 1,        // wParam: overall total
    StartStep = WM_USER + 2,       // wParam: step count, lParam: overall index
    SetPosition = WM_USER + 3,     // wParam: step number; the position is the dialog's latest
    Finish = WM_USER + 4,          // wParam: result, non-zero = true
    SetTaskText = WM_USER + 5,     // wParam: BSTR for the task text
    SetOverallText = WM_USER + 6,  // wParam: BSTR for the overall text
};
