#pragma once
// Resource ids of the engine's dialogs (RunDialogs.rc).
#define IDD_SHOW_FILES 110
#define IDD_PROGRESS 113

#define IDC_FILES_LIST 1042
#define IDC_FILES_MESSAGE 1043
#define IDC_OVERALL_BAR 1055
#define IDC_OVERALL_TEXT 1056
#define IDC_TASK_BAR 1057
#define IDC_TASK_TEXT 1058
