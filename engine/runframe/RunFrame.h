#pragma once
// What the run's start and end share inside engine/runframe.
#include <windows.h>
#include <string>
#include "manager/UpgradeEnums.h"

class CUpgradeMgr;

// The window that owns the run's later dialogs (the wizard): the top-level
// window of the page that started the run; UI thread only.
HWND ghGetRunOwner() noexcept;
void gvSetRunOwner(HWND page) noexcept;

// Sends the notification; a vault or database failure is written to the main
// log and does not stop the run.
void gvSendRunNotification(CUpgradeMgr& manager, NotificationEvent event) noexcept;

// "Traviso Tool", the caption of the run's message boxes.
std::wstring gsRunCaption();
