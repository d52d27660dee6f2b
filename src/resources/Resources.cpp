/*
 * Holds the program's menus, keys, gestures, tool bar, string table and icons as tables, and the
 * lookups built on them. Each table is a function-local static made on its first call and then
 * returned by reference. KeyGuide() merges Accelerators() and Gestures() into the keys page on
 * every call. FindCommand() gathers the menu texts, keys, tool-bar images, prompts and tips of
 * each command into one map, built once. The icon functions register the compiled-in images before
 * they build a QIcon from a resource path.
 */
#include "resources/Resources.h"

#include "shell/CommandIds.h"

#include <QKeyEvent>
#include <QStringList>

#include <algorithm>
#include <map>
#include <mutex>

// The compiled-in images live in a static library; nothing refers to its
// registration by name, so the linker would drop it without this call.
static void RegisterImages() {
    // call_once runs the registration a single time, even when icons are first asked for from
    // several threads at once.
    static std::once_flag s_once;
    std::call_once(s_once, [] { Q_INIT_RESOURCE(tavrin_resources); });
}

namespace {

// Counts both ends of the recent-file identifier range: if FILE1 were N and LAST were N+3, there
// would be 4 identifiers.
constexpr int kMruCount = ID_FILE_MRU_LAST - ID_FILE_MRU_FILE1 + 1;

// Entries whose text does not depend on anything else, by identifier.
const std::map<int, const char*>& FixedStrings() {
    // Built once, on the first call. Each value is a prompt, optionally followed by a newline and
    // a tip, which CommandPrompt and CommandTip split. The IDR_MAINFRAME entry is the exception:
    // newline-separated document fields, some of them empty. All texts are read as Latin-1 by
    // LoadString.
    static const std::map<int, const char*> s_strings = {
        // The program's own.
        {IDS_PHYSICAL_MEM, "%lu KB"},
        {IDS_DISK_SPACE, "%lu KB Free on %c:"},
        {IDS_DISK_SPACE_UNAVAIL, "Unavailable"},
        {IDR_MAINFRAME, "tavrin\n\nTavrin\n\n\nTavrin.Document\nTavrin Document"},
        {ID_GO_UP, "go up\ngo up"},
        {ID_ENTER_FOLDER, "enter the directory\nenter the directory"},
        {ID_RESCAN, "Rescan\nRescan"},
        {ID_CD_UP, "CD Up\nCD Up"},
        {ID_TRASH_ENTRY,
         "Move the selected entries to the trash, from where they can be restored\nMove to Trash"},
        {ID_VIEW_FOLDER_TREE, "Show or hide the folder tree beside the list\nToggle Folder Tree"},
        {ID_VIEW_TREEMAP,
         "Show or hide the treemap below the list: every file as a tile whose area is its size\nToggle "
         "Treemap"},
        {ID_VIEW_ALLOCATED,
         "Show the blocks each entry takes on disk, hard links shared among their names, instead of "
         "its length plus a cluster\nAllocated Sizes"},
        {ID_VIEW_LARGEST,
         "List the largest files anywhere below the listed folder, from its walk\nLargest Files"},
        {ID_VIEW_GONE,
         "List the entries of the older scan that are gone from the listed folder, with their size "
         "then\nGone Since Scan"},
        {ID_VIEW_GROWTH,
         "Show in the treemap what grew since the older scan: each file's growth as its area, a new "
         "file's whole size; what kept its size or shrank takes no room\nShow Growth"},
        {ID_OPEN_ENTRY, "Open the entry with the desktop's default application\nOpen"},
        {ID_OPEN_CONTAINING, "Show the entry selected in the file manager\nOpen Containing Folder"},
        {ID_COPY_PATH,
         "Put the full paths of the chosen entries on the clipboard, one a line: as they are when they "
         "are valid UTF-8 without control characters, otherwise escaped as names are shown; file URLs "
         "of the exact bytes for pasting into a file manager\nCopy Path"},
        {ID_RESCAN_FOLDER,
         "Walk the chosen folder again and put it in the tree, keeping the listed folder\nRescan This "
         "Folder"},
        {ID_HELP_KEYS, "List every key and mouse gesture of the window\nKeys and Mouse"},
        {ID_FILE_EXPORT_SCAN,
         "Write the walk of the listed folder to a file in ncdu's export format, for ncdu, gdu or an "
         "import\nExport Scan"},
        {AFX_IDS_APP_TITLE, "tavrin"},
        // The standard prompts and status texts.
        {AFX_IDS_IDLEMESSAGE, "Ready"},
        {ID_FILE_NEW, "Create a new document\nNew"},
        {ID_FILE_OPEN, "Open an existing document\nOpen"},
        {ID_FILE_CLOSE, "Close the active document\nClose"},
        {ID_FILE_SAVE, "Save the active document\nSave"},
        {ID_FILE_SAVE_AS, "Save the active document with a new name\nSave As"},
        {ID_FILE_PAGE_SETUP, "Change the printing options\nPage Setup"},
        {ID_FILE_PRINT_SETUP, "Change the printer and printing options\nPrint Setup"},
        {ID_FILE_PRINT, "Print the active document\nPrint"},
        {ID_FILE_PRINT_PREVIEW, "Display full pages\nPrint Preview"},
        {57632, "Erase the selection\nErase"},
        {57633, "Erase everything\nErase All"},
        {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
        {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
        {57636, "Find the specified text\nFind"},
        {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
        {57640, "Repeat the last action\nRepeat"},
        {57641, "Replace specific text with different text\nReplace"},
        {57642, "Select the entire document\nSelect All"},
        {ID_EDIT_UNDO, "Undo the last action\nUndo"},
        {57644, "Redo the previously undone action\nRedo"},
        {57653, "Split the active window into panes\nSplit"},
        {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
        {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
        {ID_NEXT_PANE, "Switch to the next window pane\nNext Pane"},
        {ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane"},
        {59136, "EXT"},
        {ID_INDICATOR_CAPS, "CAP"},
        {ID_INDICATOR_NUM, "NUM"},
        {ID_INDICATOR_SCRL, "SCRL"},
        {59140, "OVR"},
        {59141, "REC"},
        {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
        {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
        {59397, "Arrange icons on a grid."},
        {ID_VIEW_SMALLICON, "Display items by using small icons.\nSmall Icons"},
        {ID_VIEW_LARGEICON, "Display items by using large icons.\nLarge Icons"},
        {ID_VIEW_LIST, "Displays items in a list.\nList"},
        {ID_VIEW_DETAILS, "Displays detailed information about each item in the window.\nDetails"},
        {ID_VIEW_LINEUP, "Arranges icons in a grid."},
        {ID_VIEW_BYNAME, "Sorts the icons alphabetically."},
        // The window menu's system commands and the print preview's close.
        {61184, "Change the window size"},
        {61185, "Change the window position"},
        {61186, "Reduce the window to an icon"},
        {61187, "Enlarge the window to full size"},
        {61188, "Switch to the next document window"},
        {61189, "Switch to the previous document window"},
        {61190, "Close the active window and prompts to save the documents"},
        {61202, "Restore the window to normal size"},
        {61203, "Activate Task List"},
        {61445, "Close print preview mode\nCancel Preview"},
    };
    // The pointers refer to string literals, so the returned map and its texts live for the whole
    // run.
    return s_strings;
}

// What each command of the accelerator table does, as the keys page says
// it; a command missing here is described by its prompt.
const std::map<int, const char*>& KeyGuideTexts() {
    // KeyGuide looks here first and falls back to the command's prompt, so a command with a key
    // but no entry here still gets a line, worded as its status-bar prompt.
    static const std::map<int, const char*> s_texts = {
        {ID_FILE_NEW, "choose another disk or folder (File, New)"},
        {ID_FILE_OPEN, "open a folder or a scan file (File, Open)"},
        {ID_FILE_SAVE, "save (File, Save)"},
        {ID_FILE_PRINT, "print the listing (File, Print)"},
        {ID_RESCAN, "walk the listed folder again"},
        {ID_GO_UP, "go up to the parent folder"},
        {ID_DELETE_ENTRY, "delete the selected rows of the list for good, after one question"},
        {ID_ENTER_FOLDER,
         "open the first selected folder in a new window; in the tree pane, list the folder"},
        {ID_NEXT_PANE, "move to the next pane (the tree pane, the list)"},
        {ID_PREV_PANE, "move back to the previous pane"},
        {ID_VIEW_TREEMAP, "show or hide the treemap below the list (View, Treemap)"},
        {ID_VIEW_FOLDER_TREE, "show or hide the folder tree beside the list (View, Folder Tree)"},
        {ID_TRASH_ENTRY, "move the selected entries to the trash, after one question"},
        // The Edit keys are there as on every desktop; nothing in the window
        // is edited, so their commands stay disabled.
        {ID_EDIT_COPY, "Edit, Copy: always disabled, nothing here is edited"},
        {ID_EDIT_CUT, "Edit, Cut: always disabled, nothing here is edited"},
        {ID_EDIT_PASTE, "Edit, Paste: always disabled, nothing here is edited"},
        {ID_EDIT_UNDO, "Edit, Undo: always disabled, nothing here is edited"},
    };
    return s_texts;
}

// Inclusive at both ends. LoadString uses it to give every recent-file identifier the same text
// without one map entry per identifier.
bool IsMru(int id) {
    return id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST;
}

// The file names of the button images, in image order.
constexpr const char* kToolBarFiles[] = {
    "new",        "open", "save",    "cut",   "copy",   "paste", "print",       "largeicons",
    "smallicons", "list", "details", "about", "rescan", "goup",  "enterfolder",
};

} // namespace

// An item with id 0 and empty text is a separator. The third field, true only on the recent-file
// item, marks it as grayed. The key text after '\t' is written by hand here; FindCommand takes the
// actual keys from Accelerators(), not from this text.
const std::vector<SMenu>& MainMenu() {
    static const std::vector<SMenu> s_menu = {
        {"&File",
         {
             {ID_FILE_NEW, "&New\tCtrl+N"},
             {ID_FILE_OPEN, "&Open...\tCtrl+O"},
             {ID_FILE_SAVE, "&Save\tCtrl+S"},
             {ID_FILE_SAVE_AS, "Save &As..."},
             {ID_FILE_EXPORT_SCAN, "&Export Scan..."},
             {0, {}},
             {ID_FILE_PRINT, "&Print...\tCtrl+P"},
             {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
             {ID_FILE_PRINT_SETUP, "P&rint Setup..."},
             {0, {}},
             {ID_FILE_MRU_FILE1, "Recent File", true},
             {0, {}},
             {ID_APP_EXIT, "E&xit"},
         }},
        {"&Edit",
         {
             {ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
             {0, {}},
             {ID_EDIT_CUT, "Cu&t\tCtrl+X"},
             {ID_EDIT_COPY, "&Copy\tCtrl+C"},
             {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
             {0, {}},
             {ID_TRASH_ENTRY, "Move to T&rash\tCtrl+Del"},
         }},
        {"&View",
         {
             {ID_VIEW_TOOLBAR, "&Toolbar"},
             {ID_VIEW_STATUS_BAR, "&Status Bar"},
             {0, {}},
             {ID_VIEW_FOLDER_TREE, "&Folder Tree\tF9"},
             {ID_VIEW_TREEMAP, "Tree&map\tF8"},
             {ID_VIEW_ALLOCATED, "&Allocated Sizes"},
             {0, {}},
             {ID_VIEW_LARGEST, "&Largest Files..."},
             {ID_VIEW_GONE, "&Gone Since Scan..."},
             {ID_VIEW_GROWTH, "Show G&rowth"},
         }},
        {"&Help",
         {
             {ID_HELP_KEYS, "&Keys and Mouse..."},
             {ID_APP_ABOUT, "&About tavrin..."},
         }},
    };
    return s_menu;
}

// Items are shown in this order, with id 0 as a separator. The key texts after '\t' are, again,
// only text.
const std::vector<SMenuItem>& ContextMenu() {
    static const std::vector<SMenuItem> s_items = {
        {ID_OPEN_ENTRY, "&Open"},
        {ID_OPEN_CONTAINING, "Open &Containing Folder"},
        {ID_COPY_PATH, "Copy &Path"},
        {0, {}},
        {ID_TRASH_ENTRY, "Move to &Trash\tCtrl+Del"},
        {ID_DELETE_ENTRY, "&Delete\tDel"},
        {0, {}},
        {ID_ENTER_FOLDER, "Open in New &Window\tEnter"},
        {ID_RESCAN_FOLDER, "&Rescan This Folder"},
    };
    return s_items;
}

// The order of rows matters. KeyGuide opens a command's line at its first row and appends each
// later row's key name. ID_RESCAN becomes "Ctrl+R, F5", and Edit, Copy becomes "Ctrl+C,
// Ctrl+Insert". FindCommand's keys vector follows the same order.
const std::vector<SAccelerator>& Accelerators() {
    static const std::vector<SAccelerator> s_keys = {
        {QKeySequence(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY, {}},
        {QKeySequence(Qt::CTRL | Qt::Key_N), ID_FILE_NEW, {}},
        {QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN, {}},
        {QKeySequence(Qt::CTRL | Qt::Key_P), ID_FILE_PRINT, {}},
        {QKeySequence(Qt::CTRL | Qt::Key_R), ID_RESCAN, {}},
        {QKeySequence(Qt::CTRL | Qt::Key_S), ID_FILE_SAVE, {}},
        {QKeySequence(Qt::CTRL | Qt::Key_V), ID_EDIT_PASTE, {}},
        {QKeySequence(Qt::Key_Backspace), ID_GO_UP, {}},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO, {}},
        {QKeySequence(Qt::Key_Delete), ID_DELETE_ENTRY, {}},
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), ID_EDIT_CUT, {}},
        // Beside Delete, and no key of the standard commands: the trash
        // keeps what Delete would destroy.
        {QKeySequence(Qt::CTRL | Qt::Key_Delete), ID_TRASH_ENTRY, {}},
        {QKeySequence(Qt::Key_F5), ID_RESCAN, {}},
        {QKeySequence(Qt::Key_F6), ID_NEXT_PANE, {}},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), ID_PREV_PANE, {}},
        {QKeySequence(Qt::Key_F8), ID_VIEW_TREEMAP, {}},
        {QKeySequence(Qt::Key_F9), ID_VIEW_FOLDER_TREE, {}},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY, {}},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), ID_EDIT_PASTE, {}},
        // One entry, two keys: the main Enter and the keypad's.
        {QKeySequence(Qt::Key_Return), ID_ENTER_FOLDER, QKeySequence(Qt::Key_Enter)},
        {QKeySequence(Qt::CTRL | Qt::Key_X), ID_EDIT_CUT, {}},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), ID_EDIT_UNDO, {}},
    };
    return s_keys;
}

// Keyed entries come before mouse entries. KeyGuide merges consecutive keyed entries whose `what`
// texts are identical into one line, so the two context-menu keys show as "Menu key, Shift+F10".
// Changing one of the two texts would split them into two lines.
const std::vector<SGesture>& Gestures() {
    static const std::vector<SGesture> s_gestures = {
        {EGesture::Stop,
         QKeySequence(Qt::Key_Escape),
         {},
         "stop a walk (what was counted is listed), the reading of a scan, or a delete; close a dialog or "
         "this list"},
        {EGesture::ContextMenu,
         QKeySequence(Qt::Key_Menu),
         {},
         "the context menu of the selected entries, at the focused row"},
        {EGesture::ContextMenu,
         QKeySequence(Qt::SHIFT | Qt::Key_F10),
         {},
         "the context menu of the selected entries, at the focused row"},
        {EGesture::RestOnFolder,
         {},
         "Arrow keys in the tree pane",
         "move to a folder; resting on it lists it from the walk, without walking again"},
        {EGesture::MenuLetter,
         {},
         "Alt and a letter",
         "open the menu of that underlined letter, whose items a letter picks (Alt+H, K: this list)"},
        {EGesture::OpenFolder,
         {},
         "Double click on a row",
         "open that folder in a new window, as Enter does"},
        {EGesture::Menu, {}, "Right click", "the context menu of the entry under the pointer"},
        {EGesture::Sort,
         {},
         "Click on a column heading",
         "sort the list by that column; again, the other way"},
        {EGesture::ListFolder,
         {},
         "Click on a folder of the tree pane",
         "list that folder from the walk, without walking again"},
        {EGesture::SelectTile, {}, "Click on a tile of the treemap", "select its entry in the list"},
        {EGesture::ListTileFolder, {}, "Double click on a tile", "list the folder that holds it"},
    };
    return s_gestures;
}

bool IsGestureKey(EGesture gesture, const QEvent& event) {
    // Only key presses match; releases and every other event type return false.
    if (event.type() != QEvent::KeyPress)
        return false;
    // The type check above is what makes this downcast valid.
    const auto& press = static_cast<const QKeyEvent&>(event);
    // A stop asked for with Shift or Ctrl still held is a stop all the same:
    // long work must end whenever Esc is pressed.
    const Qt::KeyboardModifiers ignored =
        gesture == EGesture::Stop ? Qt::KeyboardModifiers(Qt::KeyboardModifierMask) : Qt::KeypadModifier;
    // For Stop, every modifier is dropped, so Shift+Esc compares equal to Esc. For the other
    // gestures only the keypad flag is dropped, so a press of Shift and F10 compares equal to the
    // stored Shift+F10.
    const QKeyCombination pressed(press.modifiers() & ~ignored, static_cast<Qt::Key>(press.key()));
    // Only the first key of a stored sequence is compared. Mouse-only entries have an empty key
    // and are skipped.
    for (const SGesture& entry : Gestures())
        if (entry.gesture == gesture && !entry.key.isEmpty() && entry.key[0] == pressed)
            return true;
    return false;
}

// With PortableText, Ctrl+R yields "Ctrl+R" on every platform, which the manual generator and the
// window's page both depend on.
QString KeyName(const QKeySequence& key) {
    // Portable names, so that the page and the manual agree whatever the
    // desktop's own spelling; the few Qt abbreviates are written out.
    QString name = key.toString(QKeySequence::PortableText);
    // The switch sees the key without its modifiers, while the replace acts on the whole name. So
    // Ctrl+Delete's "Ctrl+Del" becomes "Ctrl+Delete", and "Shift+Ins" becomes "Shift+Insert".
    if (key.count() == 1) {
        switch (key[0].key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The main Return key and the keypad's Enter both end up named "Enter", which lets
            // addKey drop the second one.
            name.replace(QStringLiteral("Return"), QStringLiteral("Enter"));
            break;
        case Qt::Key_Delete:
            name.replace(QStringLiteral("Del"), QStringLiteral("Delete"));
            break;
        case Qt::Key_Insert:
            name.replace(QStringLiteral("Ins"), QStringLiteral("Insert"));
            break;
        case Qt::Key_Menu:
            // The Menu key's name is replaced whole, not patched.
            name = QStringLiteral("Menu key");
            break;
        default:
            break;
        }
    }
    return name;
}

// Not cached: the list is rebuilt on every call.
std::vector<SKeyGuideLine> KeyGuide() {
    std::vector<SKeyGuideLine> lines;
    // Finds a command's line by linear search, or appends a new one whose text comes from
    // KeyGuideTexts, else from the prompt. The returned reference is only good until the next
    // push_back into lines, so it must not be kept across another call.
    auto lineOf = [&lines](int id) -> SKeyGuideLine& {
        for (SKeyGuideLine& line : lines)
            if (line.id == id)
                return line;
        const auto& texts = KeyGuideTexts();
        const auto text = texts.find(id);
        lines.push_back(
            {{}, text != texts.end() ? QString::fromLatin1(text->second) : CommandPrompt(id), id});
        return lines.back();
    };
    auto addKey = [](SKeyGuideLine& line, const QString& name) {
        // Skips a name the line already has. The Enter-folder row adds "Enter" twice (Return, then
        // the keypad's Enter) and keeps one.
        if (line.keys.split(QStringLiteral(", ")).contains(name))
            return; // Enter and the keypad's Enter
        if (!line.keys.isEmpty())
            line.keys += QStringLiteral(", ");
        line.keys += name;
    };
    // Lines appear in the order of each command's first key. Ctrl+C comes first, so Edit, Copy
    // opens the list until the partition below moves it.
    for (const SAccelerator& accelerator : Accelerators()) {
        SKeyGuideLine& line = lineOf(accelerator.id);
        addKey(line, KeyName(accelerator.key));
        if (!accelerator.alternate.isEmpty())
            addKey(line, KeyName(accelerator.alternate));
    }
    // The Edit keys, which do nothing here, after the keys that do.
    std::stable_partition(lines.begin(), lines.end(), [](const SKeyGuideLine& line) {
        // Commands for which this is true keep their places in front; the four Edit lines move
        // behind them. Being stable, the partition keeps their own order: copy, paste, undo, cut.
        return line.id != ID_EDIT_COPY && line.id != ID_EDIT_CUT && line.id != ID_EDIT_PASTE &&
               line.id != ID_EDIT_UNDO;
    });
    // Keys of one gesture that do the same share a line.
    for (const SGesture& gesture : Gestures()) {
        // A keyed gesture is named by its key; a mouse gesture by its stored name.
        const QString name = gesture.key.isEmpty() ? gesture.name : KeyName(gesture.key);
        // A keyed gesture joins the previous line only when that line is also a gesture (id 0)
        // with exactly the same text. Shift+F10 thus joins "Menu key". Mouse gestures always get a
        // line of their own.
        if (!gesture.key.isEmpty() && !lines.empty() && lines.back().id == 0 &&
            lines.back().what == gesture.what) {
            addKey(lines.back(), name);
            continue;
        }
        // Gesture lines carry id 0, which is what the merge test above looks for.
        lines.push_back({name, gesture.what, 0});
    }
    return lines;
}

// The second field indexes kToolBarFiles: 0 is "new", up to 14 for "enterfolder". Separators are
// id 0 with image -1, which ToolBarImagePath rejects.
const std::vector<SToolButton>& ToolBar() {
    static const std::vector<SToolButton> s_buttons = {
        {ID_FILE_NEW, 0},
        {ID_FILE_OPEN, 1},
        {ID_FILE_SAVE, 2},
        {0, -1},
        {ID_EDIT_CUT, 3},
        {ID_EDIT_COPY, 4},
        {ID_EDIT_PASTE, 5},
        {0, -1},
        {ID_FILE_PRINT, 6},
        {0, -1},
        {ID_VIEW_LARGEICON, 7},
        {ID_VIEW_SMALLICON, 8},
        {ID_VIEW_LIST, 9},
        {ID_VIEW_DETAILS, 10},
        {0, -1},
        {ID_APP_ABOUT, 11},
        {0, -1},
        {ID_RESCAN, 12},
        {ID_GO_UP, 13},
        {ID_ENTER_FOLDER, 14},
    };
    return s_buttons;
}

QString LoadString(int id) {
    // Recent-file identifiers are answered before the map is looked up, so any map entry in that
    // range would never be seen.
    if (IsMru(id))
        return QStringLiteral("Open this document");
    const auto& strings = FixedStrings();
    auto it = strings.find(id);
    // An unknown id gives an empty string, which makes its prompt and tip empty too.
    return it == strings.end() ? QString() : QString::fromLatin1(it->second);
}

QString CommandPrompt(int id) {
    // The text before the first newline, or the whole entry when there is none. "Rescan\nRescan"
    // gives "Rescan", and "Ready" gives "Ready".
    return LoadString(id).section(QLatin1Char('\n'), 0, 0);
}

QString CommandTip(int id) {
    QString entry = LoadString(id);
    int newline = entry.indexOf(QLatin1Char('\n'));
    // Everything after the first newline. "Show or hide the toolbar\nToggle ToolBar" gives "Toggle
    // ToolBar"; an entry without a newline gives an empty tip.
    return newline < 0 ? QString() : entry.mid(newline + 1);
}

std::vector<int> StringIds() {
    std::vector<int> ids;
    // Map keys arrive in ascending order, but the recent-file identifiers are appended after them,
    // so only the sort below makes the whole list ascending.
    for (const auto& [id, text] : FixedStrings())
        ids.push_back(id);
    for (int i = 0; i < kMruCount; ++i)
        ids.push_back(ID_FILE_MRU_FILE1 + i);
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString DocumentStringField(EDocStringField field) {
    // Split keeps empty fields, so each field keeps its position.
    QStringList fields = LoadString(IDR_MAINFRAME).split(QLatin1Char('\n'));
    // The enum's position is the field index. The stored string splits into seven fields:
    // "tavrin", "", "Tavrin", "", "", "Tavrin.Document", "Tavrin Document". So DocName is empty
    // and RegFileTypeId is "Tavrin.Document".
    auto index = static_cast<qsizetype>(field);
    // A field past the end of the string gives an empty string instead of an out-of-range access.
    return index < fields.size() ? fields[index] : QString();
}

const SCommandResource* FindCommand(int id) {
    // The lambda runs once, on the first call. The map is never changed afterwards, so pointers to
    // its elements stay valid for the run.
    static const std::map<int, SCommandResource> s_commands = [] {
        std::map<int, SCommandResource> commands;
        auto entry = [&commands](int commandId) -> SCommandResource& {
            // operator[] creates a default entry (image -1, empty texts) the first time an id is
            // seen. Setting the id here makes every created entry carry its own key.
            SCommandResource& command = commands[commandId];
            command.id = commandId;
            return command;
        };
        // Separators (id 0) are skipped so that they never become commands. The recent-file item
        // is included under its first identifier.
        for (const SMenu& menu : MainMenu())
            for (const SMenuItem& item : menu.items)
                if (item.id != 0)
                    entry(item.id).menuText = item.text;
        // A command bound on two rows collects both keys in table order: ID_RESCAN gets Ctrl+R,
        // then F5.
        for (const SAccelerator& key : Accelerators()) {
            SCommandResource& command = entry(key.id);
            command.keys.push_back(key.key);
            if (!key.alternate.isEmpty())
                command.keys.push_back(key.alternate);
        }
        for (const SToolButton& button : ToolBar())
            if (button.id != 0)
                entry(button.id).image = button.image;
        // Prompts and tips are filled only after all three sources have added their commands, so
        // each gathered command gets them, empty when it has no string.
        for (auto& [commandId, command] : commands) {
            command.prompt = CommandPrompt(commandId);
            command.tip = CommandTip(commandId);
        }
        return commands;
    }();
    auto it = s_commands.find(id);
    return it == s_commands.end() ? nullptr : &it->second;
}

QString ToolBarImagePath(int image) {
    // Fifteen file names, so 0 to 14 are the valid image indexes.
    constexpr int count = static_cast<int>(std::size(kToolBarFiles));
    // Rejects separators' -1 and anything past the table before indexing it.
    if (image < 0 || image >= count)
        return {};
    // The index is zero-padded to two digits, so image 3 gives ":/tavrin/toolbar/03-cut.svg".
    return QStringLiteral(":/tavrin/toolbar/%1-%2.svg")
        .arg(image, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kToolBarFiles[image]));
}

QIcon ToolBarImage(int image) {
    // Registration has to happen before the resource path is opened, or the ":/" path would find
    // nothing.
    RegisterImages();
    QString path = ToolBarImagePath(image);
    // An out-of-range image gives a null icon rather than one built from an empty path.
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QIcon ProgramIcon() {
    RegisterImages();
    // Registers first for the same reason as the tool-bar images.
    return QIcon(QString::fromLatin1(kProgramIconPath));
}

QIcon DocumentIcon() {
    // Registers first, as the other two icon functions do.
    RegisterImages();
    return QIcon(QString::fromLatin1(kDocumentIconPath));
}
