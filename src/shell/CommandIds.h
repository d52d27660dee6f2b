#pragma once

// The command identifiers. The program's own keep the values they have always
// had; the standard ones keep the values the desktop's old class library gave
// them, so that profiles, tests and documentation agree on one number per
// command. Plain constants, free of Qt, so that the document's layer can name
// the commands it handles.

// The program's own.
inline constexpr int ID_GO_UP = 32771;
inline constexpr int ID_DELETE_ENTRY = 32772;
inline constexpr int ID_ENTER_FOLDER = 32773;
inline constexpr int ID_RESCAN = 32775;
inline constexpr int ID_CD_UP = 32777;            // a string only: nothing issues it
inline constexpr int ID_VIEW_FOLDER_TREE = 32778; // shows or hides the tree pane
inline constexpr int ID_VIEW_ALLOCATED = 32779;   // sizes as allocated blocks, or length plus a cluster
inline constexpr int ID_VIEW_TREEMAP = 32780;     // shows or hides the treemap below the list
inline constexpr int ID_VIEW_LARGEST = 32781;     // the largest files anywhere below the listed folder
inline constexpr int ID_TRASH_ENTRY = 32782;      // moves the chosen entries to the desktop's trash
inline constexpr int ID_OPEN_ENTRY = 32783;       // opens an entry with the desktop's default application
inline constexpr int ID_OPEN_CONTAINING = 32784;  // shows an entry in the file manager
inline constexpr int ID_COPY_PATH = 32785;        // puts the chosen entries' paths on the clipboard
inline constexpr int ID_RESCAN_FOLDER = 32786;    // walks the chosen folder again
inline constexpr int ID_FILE_EXPORT_SCAN = 32790; // writes the listed folder's walked tree as an ncdu export
inline constexpr int ID_VIEW_GONE = 32792;        // what a compared folder's older scan had that is gone
inline constexpr int ID_VIEW_GROWTH = 32793;      // the treemap's areas as growth since the older scan
inline constexpr int ID_HELP_KEYS = 32800;        // the page of keys and mouse gestures

// File.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_CLOSE = 57602;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PAGE_SETUP = 57605;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_DIRECT = 57608;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr int ID_FILE_MRU_FILE1 = 57616; // to ID_FILE_MRU_FILE1 + 15
inline constexpr int ID_FILE_MRU_LAST = 57631;

// Edit: offered, never handled, so always disabled.
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;

// Application and panes.
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;

// View.
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int ID_VIEW_SMALLICON = 59408;
inline constexpr int ID_VIEW_LARGEICON = 59409;
inline constexpr int ID_VIEW_LIST = 59410;
inline constexpr int ID_VIEW_DETAILS = 59411;
inline constexpr int ID_VIEW_LINEUP = 59412;
inline constexpr int ID_VIEW_BYNAME = 59413;

// Status-bar indicators.
inline constexpr int ID_INDICATOR_CAPS = 59137;
inline constexpr int ID_INDICATOR_NUM = 59138;
inline constexpr int ID_INDICATOR_SCRL = 59139;

// Strings and other resources.
inline constexpr int IDS_PHYSICAL_MEM = 102;
inline constexpr int IDS_DISK_SPACE = 103;
inline constexpr int IDS_DISK_SPACE_UNAVAIL = 104;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDI_DOCUMENT = 129;
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_SELECT_DISK = 130;
inline constexpr int IDD_PATH_BAR = 131;
inline constexpr int IDC_PATH = 1000;
inline constexpr int IDC_CURRENT_PATH = 1002;
inline constexpr int IDC_DISK_SPACE = 1004;
inline constexpr int IDC_PHYSICAL_MEM = 1005;
inline constexpr int AFX_IDS_APP_TITLE = 57344;
inline constexpr int AFX_IDS_IDLEMESSAGE = 57345;
