/*
 * Creates the empty menu and raises an error on failure.
 */
#include "PopupMenu.h"
#include "ComError.h"

CPopupMenu::CPopupMenu() : m_menu(::CreatePopupMenu())
{
    gvThrowLastErrorIf(m_menu == nullptr, L"CreatePopupMenu()");
}
