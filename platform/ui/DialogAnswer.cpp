/*
 * Turns a handled message's answer into what a dialog procedure must return, since the dialog
 * manager reads DWLP_MSGRESULT except for the messages listed in AnswersByValue. Store it just
 * before returning, because nested messages can overwrite that slot.
 */
#include "DialogAnswer.h"

namespace {

bool AnswersByValue(UINT msg)
{
    switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return true;
    default:
        return false;
    }
}

}  // namespace

INT_PTR giDialogAnswer(HWND dialog, UINT msg, LRESULT answer) noexcept
{
    if (AnswersByValue(msg))
        return static_cast<INT_PTR>(answer);
    ::SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answer);
    return TRUE;
}
