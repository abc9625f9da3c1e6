#pragma once
// What the run's start and end share inside engine/runflow.
#include <windows.h>
#include <exception>
#include <string>
#include "manager/UpgradeEnums.h"

class CUpgradeMgr;
class LogFile;

// The window that owns the run's later dialogs (the wizard): the top-level
// window of the page that started the run; UI thread only.
HWND ghGetRunOwner() noexcept;
void gvSetRunOwner(HWND page) noexcept;

// Sends the notification; a vault or database failure is written to the main
// log and does not stop the run.
void gvSendRunNotification(CUpgradeMgr& manager, NotificationEvent event) noexcept;

// "Traviso Tool", the caption of the run's message boxes.
std::wstring gsRunCaption();

// Writes a failure that stopped part of the run to the log (when there is one):
// a COM error's own message, any other exception as otherFormat with its
// what() text as the "%hs" argument.
void gvLogRunFailure(LogFile* log, const std::exception& e, const wchar_t* otherFormat, bool mirrored = false);
