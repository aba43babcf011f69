/* Resource ids of the module, shared by the resource script and the C++ code. */
#pragma once
#define IDI_APP 100
#define IDB_SIDE 101
/* The module's own side picture is drawn at half the size of its holder at 96 dpi (92 x
   279 pixels), for 48 dpi; a picture of this size is shown at twice the screen's scale.
   make_art.py reads the size from here. */
#define SIDE_HALF_WIDTH 46
#define SIDE_HALF_HEIGHT 140
/* STARTDLG */
#define IDC_DESTINATION 101
#define IDC_BROWSE 102
#define IDC_INFO 103
#define IDC_PROGRESS 104
#define IDC_SIDE_BITMAP 105
/* LICENSEDLG */
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_BITMAP 102
/* GETPASSWORD1 */
#define IDC_PASSWORD 101
#define IDC_PASSWORD_NAME 102
/* ASKNEXTVOL */
#define IDC_VOLUME_NAME 101
#define IDC_VOLUME_BROWSE 102
/* REPLACEFILEDLG */
#define IDC_REPLACE_NAME 101
#define IDC_OLD_ICON 102
#define IDC_NEW_ICON 103
#define IDC_OLD_SIZE 104
#define IDC_NEW_SIZE 105
#define IDC_OLD_TIME 106
#define IDC_NEW_TIME 107
#define IDC_REPLACE_YES 108
#define IDC_REPLACE_NO 109
#define IDC_REPLACE_RENAME 110
#define IDC_REPLACE_YES_ALL 111
#define IDC_REPLACE_NO_ALL 112
#define IDC_REPLACE_CANCEL 113
/* RENAMEDLG */
#define IDC_OLD_NAME 101
#define IDC_NEW_NAME 102
