#pragma once
// Ids of the icon button test dialog.
#define IDD_THEME_BUTTONS 200
#define IDC_ICON_ONLY 1001
#define IDC_WITH_CAPTION 1002
#define IDC_DISABLED 1003
#define IDC_DISABLED_ICON 1004
#define IDC_HOT 1005
#define IDC_PRESSED 1006
