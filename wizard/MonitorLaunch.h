#pragma once
// Finding a monitor of upgrades that another copy of the program shows.
#include <windows.h>

// True when another process whose image is named imageName (case ignored)
// shows a wizard on the page with the dialog id monitorPageId; every visible
// top-level window of that process is then brought to the front.
bool gbBringRunningMonitorForward(const wchar_t* imageName, int monitorPageId);
