// Resource ids of Traviso: dialog templates, their controls, bitmaps, icons and
// the string table (string ids are the translated texts' numbers, so the
// table holds each text's English default).
#pragma once

// Sheet and program
#define IDR_MAINFRAME                   128
#define IDB_WIZARD_HEADER               129
// The same number as the text IDS_ABOUT further down, the one value in this header that a control
// and a text share. Changing one of them leaves the other behind.
#define IDC_ABOUT_BUTTON                1074

// Pages (dialog templates)
#define IDD_WIZARD_WELCOME              103
#define IDD_WIZARD_VERSION              104
#define IDD_WIZARD_VAULT                105
#define IDD_WIZARD_SEARCH               106
#define IDD_WIZARD_FILES                107
// The three settings pages are not numbered in a row: this one is 108, the other two are 1160 and
// 1172. A page's id cannot be had by adding to this one.
#define IDD_WIZARD_SETTINGS1            108
#define IDD_WIZARD_FINISH               109
#define IDD_WIZARD_SLAVE                111
#define IDD_WIZARD_SLAVE_SUMMARY        112
#define IDD_WIZARD_CONTINUE             114
#define IDD_WIZARD_VERSION_SETTINGS     117
// Also the answer of CWizardMonitorProgress::OnWizardBack: a property sheet takes a template id
// returned there as the page to go to.
#define IDD_WIZARD_MONITOR              141
#define IDD_WIZARD_MONITOR_PROGRESS     142
// This id and the next lie among the numbers of the controls. Templates are looked up as resources
// and controls within their dialog, so the ranges may overlap, but no control here has 1160 or
// 1172.
#define IDD_WIZARD_SETTINGS2            1160
#define IDD_WIZARD_SETTINGS3            1172
#define IDD_ABOUT                       115

// Welcome page
#define IDC_WELCOME_TEXT                1065
#define IDC_TASK_COORDINATOR            1000
#define IDC_TASK_AGENT                  1001
#define IDC_TASK_RESTART                1002
// Not in sequence with the other three tasks, which are 1000 to 1002. Code that steps through the
// tasks by adding to the first id does not reach this one.
#define IDC_TASK_MONITOR                1139

// Version page
#define IDC_VERSION_TEXT                1066
// The three releases are numbered in year order, so 1118 plus the years since 2024 gives the
// control: 2026 is 1118 + 2 = 1120. The next number, 1121, belongs to IDC_VS_SKIP_BROKEN_CHECK on
// another page.
#define IDC_VERSION_2024                1118
#define IDC_VERSION_2025                1119
#define IDC_VERSION_2026                1120

// Vault page
#define IDC_VAULT_TEXT                  1064
#define IDC_VAULT_LIST                  1003

// Finish page
#define IDC_FINISH_TEXT                 1061
#define IDC_FINISH_VIEW_FILES           1040
#define IDC_FINISH_LOG_SUMMARY          1077
#define IDC_FINISH_BACKUP_NOTE          1102
#define IDC_FINISH_STATISTICS_TITLE     1141
#define IDC_FINISH_STATISTICS           1140
#define IDC_FINISH_CONTINUE             1142
// From here the section holds text numbers instead of control ids. They are counted in the one
// series shared by the texts of all pages, so a new one must be unused in the whole header, not
// just in this section.
#define IDS_FINISH_VIEW_FILES_MESSAGE   27
#define IDS_FINISH_EXIT                 120
#define IDS_FINISH_OPEN_FAILED          203
#define IDS_FINISH_SUMMARY              211
#define IDS_FINISH_CONTINUE             216
#define IDS_FINISH_BACKUP_NOTE          352
#define IDS_FINISH_MONITOR              421

// Search page
#define IDC_SEARCH_FOLDERS              1162
#define IDC_SEARCH_CSV                  1163
#define IDC_SEARCH_FOLDER_GROUP         1175
#define IDC_SEARCH_TYPE_LABEL           1012
#define IDC_SEARCH_TYPE                 1005
#define IDC_SEARCH_LOOK_IN_LABEL        1013
#define IDC_SEARCH_FOLDER_LIST          1122
#define IDC_SEARCH_ADD_FOLDER           1123
#define IDC_SEARCH_REMOVE_FOLDERS       1124
#define IDC_SEARCH_SUBFOLDERS           1008
#define IDC_SEARCH_STATE_LABEL          1014
#define IDC_SEARCH_STATE                1009
#define IDC_SEARCH_VARIABLE1_LABEL      1015
#define IDC_SEARCH_VARIABLE2_LABEL      1016
#define IDC_SEARCH_VARIABLE3_LABEL      1019
#define IDC_SEARCH_FOR1_LABEL           1067
#define IDC_SEARCH_FOR2_LABEL           1068
#define IDC_SEARCH_FOR3_LABEL           1069
// The three value and variable pairs are not evenly spaced: the values are 1010, 1017 and 1020,
// the variables 1011, 1018 and 1021. Only the step from a value to its variable is constant, at 1;
// going from pair to pair needs a table of ids.
#define IDC_SEARCH_VALUE1               1010
#define IDC_SEARCH_VARIABLE1            1011
#define IDC_SEARCH_VALUE2               1017
#define IDC_SEARCH_VARIABLE2            1018
#define IDC_SEARCH_VALUE3               1020
#define IDC_SEARCH_VARIABLE3            1021
#define IDC_SEARCH_CSV_GROUP            1176
#define IDC_SEARCH_CSV_PATH             1164
#define IDC_SEARCH_CSV_BROWSE           1161
#define IDC_SEARCH_CSV_TYPE_LABEL       1177
#define IDC_SEARCH_CSV_TYPE             1174
#define IDS_PICK_FOLDER_TITLE           85
#define IDS_VARIABLES_FAILED            86
#define IDS_VARIABLE_MGR_FAILED         87
#define IDS_WORKFLOWS_FAILED            88
#define IDS_ALL_STATES                  192
#define IDS_ALL_FILE_TYPES              193
#define IDS_INVALID_FOLDER              197
#define IDS_CSV_PATH_MISSING            468
#define IDS_CSV_FILE_MISSING            469
#define IDS_CSV_NOT_CSV                 470
#define IDS_CSV_NOT_READABLE            471
// Stands apart from the other CSV texts, which run from 468 to 471, so the five cannot be handled
// as one range.
#define IDS_CSV_PICK_NOT_CSV            483

// Files page and its file list
#define IDD_FILE_FILTER                 116
#define IDI_BOX_TICKED                  131
#define IDI_BOX_EMPTY                   134
// This number and the next are also used on the search page, by IDC_SEARCH_VARIABLE2_LABEL and
// IDC_SEARCH_VALUE2. That works because GetDlgItem looks only inside one dialog; a control id has
// to be unique on its own page, not in this header.
#define IDC_FILES_COUNT_TEXT            1016
#define IDC_FILES_RESULTS               1017
#define IDC_FILTER_PATTERN              1076
#define IDC_FILTER_TEXT                 1078
#define IDS_FILES_WARNING_TITLE         22
#define IDS_FILES_PARENTS_WARNING       47
#define IDS_FILES_COLUMN_NAME           99
#define IDS_FILES_COLUMN_UPGRADE        100
#define IDS_FILES_COLUMN_PATH           101
// Shares 115 with the template IDD_ABOUT. Strings and dialog templates are separate resource
// types, so neither hides the other.
#define IDS_FILES_RESULT                115
#define IDS_FILES_NONE_TICKED           121
#define IDS_FILES_NONE_FOUND            122
#define IDS_FILES_SELECT_ALL            223
#define IDS_FILES_SELECT_BY_PATTERN     224

// Agent page
#define IDC_SLAVE_FOLDER_TEXT           1048
// The folder label, field and browse button have the same numbers as the monitor page's: 1048,
// 1045 and 1046. The names are separate, so renumbering one page's controls does not carry over to
// the other.
#define IDC_SLAVE_FOLDER                1045
#define IDC_SLAVE_BROWSE                1046
#define IDC_SLAVE_FILE_TEXT             1049
#define IDC_SLAVE_FILE_LIST             1047

// Continue page
#define IDC_CONTINUE_TEXT               1059
#define IDC_CONTINUE_PATH               1060

// Agent summary page
#define IDC_SUMMARY_TARGET              1051
#define IDC_SUMMARY_VAULT               1052
// The comment and the log folder have the same numbers here as on settings page 1, 1021 and 1022.
#define IDC_SUMMARY_COMMENT             1021
#define IDC_SUMMARY_LOG_FOLDER          1022
#define IDC_SUMMARY_RELINKED            1111
#define IDC_SUMMARY_EXCLUDED            1112
#define IDC_SUMMARY_NO_REVISION         1110
#define IDC_SUMMARY_MOVE_REVISION       1026
#define IDC_SUMMARY_INCREMENT_REVISION  1027
#define IDC_SUMMARY_OVERWRITE_ALL       1114
#define IDC_SUMMARY_OVERWRITE_LATEST    1115
#define IDC_SUMMARY_OVERWRITE_WITH_REVISION 1116
// The fourth overwrite choice lies outside the run of the first three, 1114 to 1116, so a
// first-to-last range over the four would also take in numbers that belong to other controls, such
// as IDC_SUMMARY_NOTIFY at 1129.
#define IDC_SUMMARY_OVERWRITE_LATEST_WITH_REVISION 1166
#define IDC_SUMMARY_AUTO_BOM            1029
// Not the number of IDC_S3_IGNORE_MISSING, which is 1031, although the entries for 1029 and 1030
// agree on both pages. An id from one page must not be used on the other on the strength of such
// matches.
#define IDC_SUMMARY_IGNORE_MISSING      1050
#define IDC_SUMMARY_FORCE_REBUILD       1083
#define IDC_SUMMARY_PROCESS_TARGET      1082
#define IDC_SUMMARY_NOTIFY              1129
#define IDC_SUMMARY_COSMETIC_THREADS    1030
#define IDC_SUMMARY_USERS               1130

// Agent and restart pages' texts (the folder picker's title is the monitor
// page's text 81, IDS_MONITOR_PICK_FOLDER)
#define IDS_NO_FILE_SELECTED            26
#define IDS_NO_AVAILABLE_FILES          31

// Version settings page
#define IDC_VS_NEW_VERSION              1084
#define IDC_VS_OVERWRITE                1087
// The overwrite choices are numbered differently here than on the agent summary page: this one is
// 1088, IDC_SUMMARY_OVERWRITE_ALL is 1114.
#define IDC_VS_OVERWRITE_ALL            1088
#define IDC_VS_OVERWRITE_ONE            1089
#define IDC_VS_LATEST                   1090
#define IDC_VS_LATEST_WITH_REVISION     1091
#define IDC_VS_WITH_REVISION            1092
#define IDC_VS_OLDER_TEXT               1104
#define IDC_VS_RELINK                   1079
#define IDC_VS_EXCLUDED                 1105
#define IDC_VS_REVISION_TEXT            1106
#define IDC_VS_NO_REVISION              1107
#define IDC_VS_MOVE_REVISION            1108
#define IDC_VS_INCREMENT_REVISION       1109
#define IDC_VS_SKIP_BROKEN_CHECK        1121

// Settings page 1
#define IDC_S1_CAD_PATH_TEXT            1018
// The numbers 1018 to 1021 serve a second time here; on the search page they belong to the second
// and third variable rows.
#define IDC_S1_CAD_PATH                 1019
#define IDC_S1_COMMENT_TEXT             1020
#define IDC_S1_COMMENT                  1021
#define IDC_S1_LOG_GROUP                1173
#define IDC_S1_LOG_FOLDER_TEXT          1062
#define IDC_S1_LOG_FOLDER               1022
#define IDC_S1_LOG_BROWSE               1023
#define IDC_S1_PREFIX_BOX               1170
#define IDC_S1_PREFIX                   1167
#define IDC_S1_SUFFIX_BOX               1171
#define IDC_S1_SUFFIX                   1168

// Settings page 2
#define IDC_S2_WIF_GROUP                1156
#define IDC_S2_DIVIDE                   1032
#define IDC_S2_COUNT_TEXT               1035
#define IDC_S2_COUNT                    1033
#define IDC_S2_COUNT_SPIN               1034
#define IDC_S2_SHARED_TEXT              1063
#define IDC_S2_SHARED_FOLDER            1036
#define IDC_S2_SHARED_BROWSE            1037
#define IDC_S2_NOTIFY_GROUP             1157
// This box and the user list after it have the same numbers as IDC_SUMMARY_NOTIFY and
// IDC_SUMMARY_USERS, 1129 and 1130.
#define IDC_S2_NOTIFY                   1129
#define IDC_S2_USERS                    1130
#define IDC_S2_ADD_USERS                1131
#define IDC_S2_REMOVE_USERS             1132

// Settings page 3
#define IDC_S3_GROUP                    1028
#define IDC_S3_BOM_UPDATE               1029
#define IDC_S3_COSMETIC_THREADS         1030
#define IDC_S3_CUSTOM_PROPERTIES        1144
// The choices below the three boxes form one unbroken run, 1146 to 1155, in groups of four, three
// and three. Only this first group has an entry for drawings.
#define IDC_S3_CP_ALL                   1146
#define IDC_S3_CP_PARTS                 1147
#define IDC_S3_CP_ASSEMBLIES            1148
#define IDC_S3_CP_DRAWINGS              1149
#define IDC_S3_REBUILD_MARK             1145
// An offset that is right for the group above is wrong here: 1146 + 3 is that group's drawings
// entry, while 1150 + 3 is already IDC_S3_DM_ALL.
#define IDC_S3_RM_ALL                   1150
#define IDC_S3_RM_PARTS                 1151
#define IDC_S3_RM_ASSEMBLIES            1152
// The box has a lower number than the two before it, 1143 against 1144 and 1145, while its choices
// come last in the run. Boxes and groups therefore cannot be paired by counting.
#define IDC_S3_DISPLAY_MARK             1143
#define IDC_S3_DM_ALL                   1153
#define IDC_S3_DM_PARTS                 1154
#define IDC_S3_DM_ASSEMBLIES            1155
#define IDC_S3_RESAVE_BOM               1158
#define IDC_S3_IGNORE_MISSING           1031
#define IDC_S3_COMPLETE_REBUILD         1080
#define IDC_S3_TARGET_FORMAT            1081
#define IDC_S3_ACTIVATE_CONFIGS         1117

// Monitor pages
#define IDC_MONITOR_FOLDER_TEXT         1048
#define IDC_MONITOR_FOLDER              1045
#define IDC_MONITOR_BROWSE              1046
// From here the ids belong to the progress page; the folder controls above are on the monitor
// road's first page. The polling thread writes this label and the bar whenever it has updated a
// row.
#define IDC_MONITOR_OVERALL_TEXT        1137
#define IDC_MONITOR_OVERALL_BAR         1135
#define IDC_MONITOR_LIST                1136

// About box
#define IDC_ABOUT_NAME                  1070
#define IDC_ABOUT_VERSION_LABEL         1071
#define IDC_ABOUT_VERSION               1075
#define IDC_ABOUT_LEGAL1                1072
#define IDC_ABOUT_LEGAL2                1073

// Users dialog
#define IDD_ADD_USERS                   143
#define IDC_ADD_USERS_LIST              1133

// Broken assembly warning dialog
#define IDD_BROKEN_ASSEMBLY             136
#define IDC_BROKEN_MESSAGE              1100
#define IDC_BROKEN_DRAWING              1101
#define IDC_BROKEN_UPGRADE_ALL          1138
#define IDC_BROKEN_IGNORE               1094
#define IDC_BROKEN_DETAILS_AREA         1099
#define IDC_BROKEN_SAVE_LIST            1097
#define IDC_BROKEN_OPEN_LIST            1096
#define IDC_BROKEN_LIST                 1095
#define IDC_BROKEN_DETAILS              1098
#define IDB_BROKEN_ASSEMBLY             138
#define IDB_UPGRADED_ASSEMBLY           139
#define IDI_LIST_OPEN                   237
// The same number as the text IDS_APP_TITLE. Icons and strings are separate resource types, so the
// two do not meet.
#define IDI_LIST_SAVE                   225
#define IDI_DETAILS_SHOWN               238
#define IDI_DETAILS_HIDDEN              239

// Texts
#define IDS_WIZARD_CAPTION              1
#define IDS_PAGE_CAPTION                2
#define IDS_CREATE_DIRECTORY_FAILED     7
#define IDS_TITLE_WELCOME               70
#define IDS_SELECT_TARGET_FIRST         71
#define IDS_TITLE_VERSION               73
#define IDS_SELECT_VAULT_FIRST          74
#define IDS_VAULT_INTERFACE_FAILED      76
#define IDS_TITLE_VAULT                 77
#define IDS_TITLE_SLAVE_SUMMARY         78
#define IDS_TITLE_SLAVE                 80
// One title for all three settings pages: a change of this text shows on each of them.
#define IDS_TITLE_SETTINGS              84
#define IDS_TITLE_SEARCH                89
#define IDS_TITLE_FINISH                90
#define IDS_TITLE_FILES                 92
#define IDS_QUIT_QUESTION               93
#define IDS_TITLE_CONTINUE              94
#define IDS_NO_VAULTS                   127
#define IDS_VAULT_VIEWS_FAILED          191
#define IDS_APP_TITLE                   225
#define IDS_TITLE_VERSION_SETTINGS      235
// The header title of both monitor pages, the folder page and the progress page.
#define IDS_TITLE_MONITOR               410
// The progress page puts this on the Cancel button when it becomes active.
#define IDS_CLOSE                       432
#define IDS_MONITOR_QUIT_QUESTION       433
#define IDS_ABOUT                       1074

// Monitor pages' texts
#define IDS_MONITOR_PICK_FOLDER         81
// Shown in two cases: when the folder given to the wizard does not exist, and when Next finds no
// work instruction file in the chosen folder. The wording has to fit both.
#define IDS_MONITOR_NO_FILES            409
// The four state texts are tied to their UpgradeRunState by a map built in
// CWizardMonitorProgress::OnInitDialog, not by their order here.
#define IDS_MONITOR_NOT_STARTED         417
#define IDS_MONITOR_FINISHED            418
#define IDS_MONITOR_IN_PROCESS          419
#define IDS_MONITOR_PAUSED              420
#define IDS_MONITOR_COLUMN_HOST         422
#define IDS_MONITOR_COLUMN_FILE         423
#define IDS_MONITOR_COLUMN_PROGRESS     424
#define IDS_MONITOR_COLUMN_BATCHES      425
#define IDS_MONITOR_COLUMN_FILES        426
#define IDS_MONITOR_COLUMN_START        427
#define IDS_MONITOR_COLUMN_ELAPSED      428
#define IDS_MONITOR_COLUMN_STATUS       429
// Holds the marker "pVal", which is replaced by the overall percent wherever it occurs. A
// translation without the marker would show no number.
#define IDS_MONITOR_OVERALL             430
// Numbered apart from the other column titles, 422 to 429, yet it heads the third column. The
// order on screen comes from kColumns, not from these numbers.
#define IDS_MONITOR_COLUMN_COMMENT      437

// Texts of the users dialog
#define IDS_USERS_LOGIN                 407
#define IDS_USERS_FULL_NAME             408

// Texts of the broken assembly warning dialog
#define IDS_BROKEN_FOUND_IN             336
#define IDS_BROKEN_REFERENCED_FILE      337
#define IDS_BROKEN_SAVE_FILTER          339
#define IDS_BROKEN_SAVE_TITLE           340
#define IDS_BROKEN_SAVE_FAILED          341
#define IDS_BROKEN_MESSAGE              342
#define IDS_BROKEN_TEXT_A               343
#define IDS_BROKEN_TEXT_B               344
#define IDS_BROKEN_TEXT_C               345
#define IDS_BROKEN_SAVE_TIP             354
#define IDS_BROKEN_OPEN_TIP             355

// Texts of the version settings and settings pages
#define IDS_COMMENT_MISSING           3
#define IDS_CAD_PATH_NOT_FOUND        4
#define IDS_LOG_FOLDER_MISSING        5
// The two folders have a pair of texts each, 5 and 6 for the log folder, 8 and 9 for the shared
// one. The 7 between them is IDS_CREATE_DIRECTORY_FAILED, listed further up.
#define IDS_LOG_FOLDER_CREATE         6
#define IDS_SHARED_FOLDER_MISSING     8
#define IDS_SHARED_FOLDER_CREATE      9
#define IDS_SELECT_SHARED_FOLDER      79
#define IDS_SELECT_LOG_FOLDER         82
#define IDS_CAD_PATH_UNREADABLE       83
#define IDS_SHARED_FOLDER_NOT_UNC     206
