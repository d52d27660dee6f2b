#pragma once

// The program's resources as data: the main menu, the keyboard accelerators,
// the tool bar, the string table and the texts of the dialogs. The frame,
// the command router and the dialogs build themselves from these tables, and
// the tests read them, so every text and key has one home.

#include <QIcon>
#include <QKeySequence>
#include <QString>

#include <vector>

class QEvent;

// One item of a pop-up menu: a command, or a separator (id 0).
struct SMenuItem {
    int id = 0;
    QString text;        // with '&' before the mnemonic and "\t" before the key text
    bool grayed = false; // shown disabled whatever the routing says ("Recent File")
};

struct SMenu {
    QString title; // "&File"
    std::vector<SMenuItem> items;
};

// One accelerator, in the table's stored order.
struct SAccelerator {
    QKeySequence key;
    int id = 0;
    QKeySequence alternate; // a second key of the same entry (the keypad's Enter), or empty
};

// What the window does with input that is no command of the accelerator
// table: the keys the views and the watches of long work compare their key
// presses with, and the mouse gestures of the views.
enum class EGesture {
    Stop,          // a walk, the reading of a scan, a delete
    ContextMenu,   // the context menu at the focused row
    RestOnFolder,  // the arrow keys in the tree pane
    MenuLetter,    // Alt and a menu's letter
    OpenFolder,    // a double click on a folder's row
    Menu,          // a right click
    Sort,          // a click on a column heading
    ListFolder,    // a click on a folder of the tree pane
    SelectTile,    // a click on a tile of the treemap
    ListTileFolder // a double click on a tile
};

// One key or mouse gesture of the table below.
struct SGesture {
    EGesture gesture;
    QKeySequence key; // empty for a gesture of no one key
    QString name;     // the gesture as the keys page names it, when key is empty
    QString what;     // what it does, as the keys page says it
};

// The keys and gestures outside the accelerator table, in the order the
// keys page shows them: the keys first, then the mouse.
const std::vector<SGesture>& Gestures();

// Whether event is a key press of one of gesture's keys (the keypad's
// modifier aside). Qt turns neither the Menu key nor Shift+F10 into a
// context-menu event on every platform, so the views ask this of theirs.
bool IsGestureKey(EGesture gesture, const QEvent& event);

// A key's name as the keys page and the manual page write it, the same on
// every desktop: "Ctrl+R", "Shift+F10", "Enter", "Delete", "Menu key".
QString KeyName(const QKeySequence& key);

// One line of the keys page: every key of one command (or one gesture) and
// what it does. id: the command, 0 for a gesture.
struct SKeyGuideLine {
    QString keys; // "F5, Ctrl+R"; a mouse gesture's name
    QString what;
    int id = 0;
};

// The keys page: a line per command of the accelerator table, in the order
// of its first key, then the lines of Gestures(). The window's page and the
// manual page are both made from it.
std::vector<SKeyGuideLine> KeyGuide();

// One tool-bar entry: a command with its image index, or a separator (id 0).
struct SToolButton {
    int id = 0;
    int image = -1;
};

// The four pop-ups of the main menu, in order.
const std::vector<SMenu>& MainMenu();

// The context menu of the rows, the tree pane and the treemap, in order
// (separators as id 0). Each view offers the items it has targets for; the
// command route enables them as it does the menu's.
const std::vector<SMenuItem>& ContextMenu();

// The accelerators, in stored order.
const std::vector<SAccelerator>& Accelerators();

// The twenty tool-bar entries (fifteen buttons, five separators), in order.
const std::vector<SToolButton>& ToolBar();

// The string-table entry of id, or an empty string when there is none.
QString LoadString(int id);

// A command's prompt (the text before the newline, or the whole entry) and
// its tip (the text after the newline, empty without one).
QString CommandPrompt(int id);
QString CommandTip(int id);

// Everything the resources say about one command, gathered from the tables
// above: how the command router builds its action.
struct SCommandResource {
    int id = 0;
    QString menuText;               // the menu item's text ("&New\tCtrl+N"), empty when not in the menu
    std::vector<QKeySequence> keys; // its accelerators, in stored order, second keys included
    QString prompt;                 // status-bar prompt, empty without a string
    QString tip;                    // tooltip, empty without one
    int image = -1;                 // tool-bar image index, -1 when not on the tool bar
};

// The resources of every command offered by a menu item, a key or a tool-bar
// button; nullptr for any other identifier. The pointer stays valid for the
// whole run.
const SCommandResource* FindCommand(int id);

// The image of tool-bar button `image` (0 to 14), drawn for any size.
QIcon ToolBarImage(int image);

// The program's icon (IDR_MAINFRAME) and the document icon (IDI_DOCUMENT).
QIcon ProgramIcon();
QIcon DocumentIcon();

// The resource path (":/...") of a tool-bar image, of the program's icon and of
// the document icon; an empty string for an image index out of range.
QString ToolBarImagePath(int image);
inline constexpr const char* kProgramIconPath = ":/tavrin/icons/program.svg";
inline constexpr const char* kDocumentIconPath = ":/tavrin/icons/document.svg";

// Every identifier that has a string-table entry, in ascending order.
std::vector<int> StringIds();

// The fields of the document string (IDR_MAINFRAME), in stored order.
enum class EDocStringField {
    WindowTitle,
    DocName,
    FileNewName,
    FilterName,
    FilterExt,
    RegFileTypeId,
    RegFileTypeName
};
QString DocumentStringField(EDocStringField field);

// The texts of the dialog templates.
namespace DialogText {
// About box.
inline constexpr const char* kAboutCaption = "About tavrin";
inline constexpr const char* kAboutVersion = "Tavrin Version "; // followed by the program's version
inline constexpr const char* kAboutOk = "OK";
inline constexpr const char* kSystemInfo = "System Info";
inline constexpr const char* kFreeDiskSpace = "Free disk space:";
inline constexpr const char* kFreeMemory = "Free memory:";
inline constexpr const char* kValuePlaceholder = "Static";
inline constexpr const char* kUsage = "Usage:";
// The usage lines, top to bottom as the box shows them.
inline constexpr const char* kUsageLines[] = {
    "Press Ctrl-R to rescan the directory",
    "Press CTRL-N (file/new) to change the current analized disk",
    "Press BACKSPACE to cd up to the parent folder",
    "Press ENTER on folder to enter it",
    "Press DEL to delete the selected file/folder. Deleting is not reversible!",
};
// Select disk.
inline constexpr const char* kSelectDiskCaption = "Select disk";
inline constexpr const char* kDiskPath = "Disk / Path";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kSelectDiskExplanation =
    "After you click \"OK\", this small window will disappear, your disk will  be analyzed, and in the end a "
    "new window will open showing you the subfolders and the files in the indicated path, ordered "
    "decreasingly  by their size on disk.";
} // namespace DialogText
