#pragma once
// The list views of another process's windows, as a test reads and ticks them.
// A list view's messages carry pointers, which the control reads in its own
// process: the item is laid out in a buffer allocated there.
#include <windows.h>
#include <string>

// The text of an item's column; empty when the list or its process cannot be read.
std::wstring gsRemoteListItemText(HWND list, int item, int column = 0);
// The item's state bits within mask (LVIS_SELECTED, LVIS_STATEIMAGEMASK, ...).
UINT guRemoteListItemState(HWND list, int item, UINT mask);
// Sets the item's state bits within mask; false when the control refused it.
bool gbSetRemoteListItemState(HWND list, int item, UINT state, UINT mask);
// Number of items.
int giRemoteListCount(HWND list);
