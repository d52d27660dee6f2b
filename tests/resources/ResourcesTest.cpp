/*
 * Tests that check the program's fixed resource tables: the main menu, the accelerator keys, the
 * toolbar, the string texts split into prompt and tip, the keys page, the per-command lookup, the
 * document string fields and the compiled-in images. Most tests compare a table with an expected
 * list held here, index by index, so inserting or reordering an entry fails at the first shifted
 * position. Other tests check the tables against each other: every offered command must have a
 * prompt, and the keys page must name each accelerator and gesture key once. Each test reads the
 * tables through their accessors and shares no state with the others. The image tests need Qt's
 * SVG plugin.
 */
#include "resources/Resources.h"
#include "shell/CommandIds.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include <set>

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// One expected menu entry. A separator is written as id 0 with a null text, which is compared
// against an empty QString.
struct SExpectedItem {
    int id;
    const char* text; // nullptr for a separator
};

// Checks the title of each popup and, for every item, its id, text and grayed flag, all by
// position.
TEST(ResourcesTest, MainMenuHasTheFourPopUpsWithTheirItemsInOrder) {
    // Each pair holds a popup title and its items in menu order. An item's text may carry a tab
    // followed by the shortcut that is shown beside it.
    const std::vector<std::pair<const char*, std::vector<SExpectedItem>>> expected = {
        {"&File",
         {{ID_FILE_NEW, "&New\tCtrl+N"},
          {ID_FILE_OPEN, "&Open...\tCtrl+O"},
          {ID_FILE_SAVE, "&Save\tCtrl+S"},
          {ID_FILE_SAVE_AS, "Save &As..."},
          {ID_FILE_EXPORT_SCAN, "&Export Scan..."},
          {0, nullptr},
          {ID_FILE_PRINT, "&Print...\tCtrl+P"},
          {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
          {ID_FILE_PRINT_SETUP, "P&rint Setup..."},
          {0, nullptr},
          {ID_FILE_MRU_FILE1, "Recent File"},
          {0, nullptr},
          {ID_APP_EXIT, "E&xit"}}},
        {"&Edit",
         {{ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
          {0, nullptr},
          {ID_EDIT_CUT, "Cu&t\tCtrl+X"},
          {ID_EDIT_COPY, "&Copy\tCtrl+C"},
          {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
          {0, nullptr},
          {ID_TRASH_ENTRY, "Move to T&rash\tCtrl+Del"}}},
        {"&View",
         {{ID_VIEW_TOOLBAR, "&Toolbar"},
          {ID_VIEW_STATUS_BAR, "&Status Bar"},
          {0, nullptr},
          {ID_VIEW_FOLDER_TREE, "&Folder Tree\tF9"},
          {ID_VIEW_TREEMAP, "Tree&map\tF8"},
          {ID_VIEW_ALLOCATED, "&Allocated Sizes"},
          {0, nullptr},
          {ID_VIEW_LARGEST, "&Largest Files..."},
          {ID_VIEW_GONE, "&Gone Since Scan..."},
          {ID_VIEW_GROWTH, "Show G&rowth"}}},
        {"&Help", {{ID_HELP_KEYS, "&Keys and Mouse..."}, {ID_APP_ABOUT, "&About tavrin..."}}},
    };
    const auto& menu = MainMenu();
    // The size is asserted rather than expected, so that the loop below never indexes past the end
    // of the expected list.
    ASSERT_EQ(menu.size(), expected.size());
    for (std::size_t m = 0; m < menu.size(); ++m) {
        // Labels every failure inside this popup with its title, for example "&Edit".
        SCOPED_TRACE(expected[m].first);
        EXPECT_EQ(menu[m].title, QString(expected[m].first));
        // The item count is also asserted, so that expected[m].second[i] stays in range.
        ASSERT_EQ(menu[m].items.size(), expected[m].second.size());
        for (std::size_t i = 0; i < menu[m].items.size(); ++i) {
            const SMenuItem& item = menu[m].items[i];
            const SExpectedItem& want = expected[m].second[i];
            EXPECT_EQ(item.id, want.id) << "item " << i;
            // A separator's null text becomes QString(), which compares equal to the empty text of
            // a separator entry.
            EXPECT_EQ(item.text, want.text ? QString(want.text) : QString()) << "item " << i;
            // Only the placeholder of the recent paths starts grayed.
            EXPECT_EQ(item.grayed, want.id == ID_FILE_MRU_FILE1) << "item " << i;
        }
    }
}

// The expected order is the stored order, not a sorted one: Ctrl+X and Ctrl+Z come last, after
// Return.
TEST(ResourcesTest, AcceleratorsAreTheTwentyTwoKeysInStoredOrder) {
    // A command may appear under two keys: ID_RESCAN is on Ctrl+R and F5, ID_EDIT_COPY on Ctrl+C
    // and Ctrl+Ins, ID_EDIT_PASTE on Ctrl+V and Shift+Ins.
    const std::vector<std::pair<QKeySequence, int>> expected = {
        {QKeySequence("Ctrl+C"), ID_EDIT_COPY},
        {QKeySequence("Ctrl+N"), ID_FILE_NEW},
        {QKeySequence("Ctrl+O"), ID_FILE_OPEN},
        {QKeySequence("Ctrl+P"), ID_FILE_PRINT},
        {QKeySequence("Ctrl+R"), ID_RESCAN},
        {QKeySequence("Ctrl+S"), ID_FILE_SAVE},
        {QKeySequence("Ctrl+V"), ID_EDIT_PASTE},
        {QKeySequence("Backspace"), ID_GO_UP},
        {QKeySequence("Alt+Backspace"), ID_EDIT_UNDO},
        {QKeySequence("Del"), ID_DELETE_ENTRY},
        {QKeySequence("Shift+Del"), ID_EDIT_CUT},
        {QKeySequence("Ctrl+Del"), ID_TRASH_ENTRY},
        {QKeySequence("F5"), ID_RESCAN},
        {QKeySequence("F6"), ID_NEXT_PANE},
        {QKeySequence("Shift+F6"), ID_PREV_PANE},
        {QKeySequence("F8"), ID_VIEW_TREEMAP},
        {QKeySequence("F9"), ID_VIEW_FOLDER_TREE},
        {QKeySequence("Ctrl+Ins"), ID_EDIT_COPY},
        {QKeySequence("Shift+Ins"), ID_EDIT_PASTE},
        {QKeySequence("Return"), ID_ENTER_FOLDER},
        {QKeySequence("Ctrl+X"), ID_EDIT_CUT},
        {QKeySequence("Ctrl+Z"), ID_EDIT_UNDO},
    };
    const auto& keys = Accelerators();
    // The count is asserted before the loop, so expected[i] is only read within its 22 entries.
    ASSERT_EQ(keys.size(), 22u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The message prints the key that was actually found, so a shifted entry shows up by name.
        EXPECT_EQ(keys[i].key, expected[i].first)
            << "entry " << i << ": " << keys[i].key.toString().toStdString();
        EXPECT_EQ(keys[i].id, expected[i].second) << "entry " << i;
        // Enter is one entry for both Enter keys; no other entry has a second key.
        if (keys[i].id == ID_ENTER_FOLDER) {
            // The entry whose primary key is Return also fires on Qt::Key_Enter, the keypad's
            // Enter.
            EXPECT_EQ(keys[i].alternate, QKeySequence(Qt::Key_Enter));
        } else {
            EXPECT_TRUE(keys[i].alternate.isEmpty()) << "entry " << i;
        }
    }
}

// Twenty positions: fifteen buttons with images 0 to 14 in order, and separators with id 0 and
// image -1.
TEST(ResourcesTest, ToolBarHasFifteenButtonsFiveSeparatorsAndTheirTips) {
    struct SWant {
        int id;
        int image;
        const char* tip;
    };
    // The tip column is checked only for buttons. The empty tip given to separators is never
    // compared.
    const std::vector<SWant> expected = {
        {ID_FILE_NEW, 0, "New"},
        {ID_FILE_OPEN, 1, "Open"},
        {ID_FILE_SAVE, 2, "Save"},
        {0, -1, ""},
        {ID_EDIT_CUT, 3, "Cut"},
        {ID_EDIT_COPY, 4, "Copy"},
        {ID_EDIT_PASTE, 5, "Paste"},
        {0, -1, ""},
        {ID_FILE_PRINT, 6, "Print"},
        {0, -1, ""},
        {ID_VIEW_LARGEICON, 7, "Large Icons"},
        {ID_VIEW_SMALLICON, 8, "Small Icons"},
        {ID_VIEW_LIST, 9, "List"},
        {ID_VIEW_DETAILS, 10, "Details"},
        {0, -1, ""},
        {ID_APP_ABOUT, 11, "About"},
        {0, -1, ""},
        {ID_RESCAN, 12, "Rescan"},
        {ID_GO_UP, 13, "go up"},
        {ID_ENTER_FOLDER, 14, "enter the directory"},
    };
    const auto& bar = ToolBar();
    ASSERT_EQ(bar.size(), expected.size());
    for (std::size_t i = 0; i < bar.size(); ++i) {
        // Positions in the messages count from 1, so that they match the buttons as a user counts
        // them.
        EXPECT_EQ(bar[i].id, expected[i].id) << "position " << i + 1;
        EXPECT_EQ(bar[i].image, expected[i].image) << "position " << i + 1;
        // Separators have no command, so no tip is looked up for them.
        if (bar[i].id != 0) {
            // The tip comes from the string texts through CommandTip by id, not from the toolbar
            // entry itself.
            EXPECT_EQ(CommandTip(bar[i].id), QString(expected[i].tip)) << "position " << i + 1;
        }
    }
}

// CommandPrompt and CommandTip return the two parts of one stored text. An entry that has no tip
// part yields an empty tip, for example "CAP" gives the prompt "CAP" and the tip "".
TEST(ResourcesTest, StringTableTextsArePromptAndTip) {
    struct SCase {
        int id;
        const char* prompt;
        const char* tip;
    };
    // Texts such as "%lu KB" are compared as stored, with their format specifiers left unfilled.
    const SCase cases[] = {
        {AFX_IDS_IDLEMESSAGE, "Ready", ""},
        {AFX_IDS_APP_TITLE, "tavrin", ""},
        {ID_INDICATOR_CAPS, "CAP", ""},
        {ID_INDICATOR_NUM, "NUM", ""},
        {ID_INDICATOR_SCRL, "SCRL", ""},
        {IDS_PHYSICAL_MEM, "%lu KB", ""},
        {IDS_DISK_SPACE, "%lu KB Free on %c:", ""},
        {IDS_DISK_SPACE_UNAVAIL, "Unavailable", ""},
        {ID_CD_UP, "CD Up", "CD Up"},
        {ID_VIEW_FOLDER_TREE, "Show or hide the folder tree beside the list", "Toggle Folder Tree"},
        {ID_TRASH_ENTRY, "Move the selected entries to the trash, from where they can be restored",
         "Move to Trash"},
        {ID_VIEW_TREEMAP,
         "Show or hide the treemap below the list: every file as a tile whose area is its size",
         "Toggle Treemap"},
        {ID_FILE_SAVE_AS, "Save the active document with a new name", "Save As"},
        {ID_APP_EXIT, "Quit the application; prompts to save documents", "Exit"},
        {ID_VIEW_STATUS_BAR, "Show or hide the status bar", "Toggle StatusBar"},
        {ID_PREV_PANE, "Switch back to the previous window pane", "Previous Pane"},
        {ID_VIEW_DETAILS, "Displays detailed information about each item in the window.", "Details"},
        {61190, "Close the active window and prompts to save the documents", ""},
        {61445, "Close print preview mode", "Cancel Preview"},
        {59413, "Sorts the icons alphabetically.", ""},
        // Every recent entry shares one prompt and has no tip.
        {ID_FILE_MRU_FILE1, "Open this document", ""},
        {ID_FILE_MRU_FILE1 + 7, "Open this document", ""},
        {ID_FILE_MRU_LAST, "Open this document", ""},
    };
    for (const SCase& c : cases) {
        // The trace prints the numeric id, so a failing case can be found even when it has no name
        // here.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CommandPrompt(c.id), QString(c.prompt));
        EXPECT_EQ(CommandTip(c.id), QString(c.tip));
    }
    // Identifiers without an entry load as empty.
    EXPECT_TRUE(LoadString(ID_FILE_MRU_FILE1 - 1).isEmpty());
    // ID_DELETE_ENTRY has a key in the accelerator table but no string at all.
    EXPECT_TRUE(LoadString(ID_DELETE_ENTRY).isEmpty());
    // Id 0, the separator id, never has a text.
    EXPECT_TRUE(LoadString(0).isEmpty());

    std::vector<int> ids = StringIds();
    // The ids must be sorted, and the set built from them must be no smaller than the list, which
    // means there are no duplicates.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    // Every id that is listed must load a non-empty text, so the list holds no dead ids.
    for (int id : ids)
        EXPECT_FALSE(LoadString(id).isEmpty()) << id;
    // 14 of the program's own, 16 recent entries, 35 further standard texts, 16 texts never shown,
    // 5 of the largest files and the context menu, 2 of the comparison with an older scan, 1 of
    // the keys page.
    EXPECT_EQ(ids.size(), 14u + 16u + 35u + 16u + 5u + 2u + 1u);
}

// Gathers every id the user can reach from the menu, the keys, the toolbar and the context menu.
// The set removes ids that are offered in more than one place.
TEST(ResourcesTest, EveryOfferedCommandHasAPrompt) {
    std::set<int> offered;
    for (const SMenu& menu : MainMenu())
        for (const SMenuItem& item : menu.items)
            if (item.id != 0)
                offered.insert(item.id);
    // The accelerator table has no separators, so no id 0 filter is needed here.
    for (const SAccelerator& key : Accelerators())
        offered.insert(key.id);
    for (const SToolButton& button : ToolBar())
        if (button.id != 0)
            offered.insert(button.id);
    for (const SMenuItem& item : ContextMenu())
        if (item.id != 0)
            offered.insert(item.id);
    // The trash is offered before its command exists: it has no text yet.
    offered.erase(ID_TRASH_ENTRY);
    // Delete has its key but no string: the status bar has nothing to show for it.
    offered.erase(ID_DELETE_ENTRY);
    // Every id that is still offered must have a non-empty prompt to show in the status bar.
    for (int id : offered)
        EXPECT_FALSE(CommandPrompt(id).isEmpty()) << id;
}

// The keys page names each key once, on the line of what it does: every
// accelerator under its command, every key of the other table under its
// gesture, none in both tables (a key would then do two things).
TEST(ResourcesTest, KeyGuideNamesEveryKeyOnceWithWhatItDoes) {
    // Maps each key name on the keys page to the index of the line that names it. When emplace
    // returns false in its second member, the same name appeared twice.
    std::map<QString, std::size_t> lineOfKey;
    const std::vector<SKeyGuideLine> lines = KeyGuide();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].what.isEmpty()) << lines[i].keys.toStdString();
        // A line may name several keys joined by ", "; a keys text such as "Ctrl+R, F5" splits
        // into two names.
        for (const QString& key : lines[i].keys.split(QStringLiteral(", ")))
            EXPECT_TRUE(lineOfKey.emplace(key, i).second) << "named twice: " << key.toStdString();
    }
    // Collects every primary and alternate accelerator key, so that gestures can then be checked
    // against them.
    std::set<QKeySequence> accelerators;
    for (const SAccelerator& accelerator : Accelerators()) {
        // Most alternates are empty and are skipped, so an empty sequence never enters the set.
        for (const QKeySequence& key : {accelerator.key, accelerator.alternate}) {
            if (key.isEmpty())
                continue;
            accelerators.insert(key);
            // Both keys of the Enter command show as "Enter", so they find the same line instead
            // of needing two. The assert stops the test before it dereferences end().
            const auto line = lineOfKey.find(KeyName(key));
            ASSERT_NE(line, lineOfKey.end()) << key.toString().toStdString();
            // The line that names an accelerator key must carry that accelerator's command id.
            EXPECT_EQ(lines[line->second].id, accelerator.id) << key.toString().toStdString();
        }
    }
    for (const SGesture& gesture : Gestures()) {
        // A gesture with no key is looked up by its own name rather than by a key name.
        const QString name = gesture.key.isEmpty() ? gesture.name : KeyName(gesture.key);
        // Because empty sequences are never inserted, a keyless gesture always passes this check.
        EXPECT_FALSE(accelerators.count(gesture.key)) << name.toStdString();
        const auto line = lineOfKey.find(name);
        ASSERT_NE(line, lineOfKey.end()) << name.toStdString();
        // Gesture lines carry id 0 and must describe the gesture with exactly its own text.
        EXPECT_EQ(lines[line->second].id, 0);
        EXPECT_EQ(lines[line->second].what, gesture.what);
    }
    // The names are the same on every desktop.
    const std::vector<std::pair<QKeySequence, const char*>> names = {
        {QKeySequence(Qt::Key_Return), "Enter"},
        {QKeySequence(Qt::Key_Enter), "Enter"},
        {QKeySequence(Qt::Key_Delete), "Delete"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), "Shift+Insert"},
        {QKeySequence(Qt::Key_Menu), "Menu key"},
        {QKeySequence(Qt::SHIFT | Qt::Key_F10), "Shift+F10"},
        {QKeySequence(Qt::CTRL | Qt::Key_R), "Ctrl+R"},
        {QKeySequence(Qt::Key_Escape), "Esc"},
    };
    // The key names are expected to match these fixed texts, with both Return and keypad Enter
    // named "Enter".
    for (const auto& [key, name] : names)
        EXPECT_EQ(KeyName(key).toStdString(), name);
}

// FindCommand joins the menu text, every accelerator key in table order, the prompt, the tip and
// the toolbar image. It reports an image of -1 when the command has no button.
TEST(ResourcesTest, FindCommandGathersMenuKeysImageAndTexts) {
    struct SCase {
        int id;
        const char* menuText;
        std::vector<QKeySequence> keys;
        const char* prompt;
        const char* tip;
        int image;
    };
    // The keys keep the accelerator table's order: ID_RESCAN lists Ctrl+R (entry 4) before F5
    // (entry 12). A command that is not in the main menu, such as ID_DELETE_ENTRY, has an empty
    // menu text but is still found through its key.
    const SCase cases[] = {
        {ID_RESCAN, "", {QKeySequence("Ctrl+R"), QKeySequence("F5")}, "Rescan", "Rescan", 12},
        {ID_ENTER_FOLDER,
         "",
         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
         "enter the directory",
         "enter the directory",
         14},
        {ID_EDIT_COPY,
         "&Copy\tCtrl+C",
         {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")},
         "Copy the selection and put it on the Clipboard",
         "Copy",
         4},
        {ID_FILE_SAVE_AS, "Save &As...", {}, "Save the active document with a new name", "Save As", -1},
        {ID_FILE_MRU_FILE1, "Recent File", {}, "Open this document", "", -1},
        {ID_DELETE_ENTRY, "", {QKeySequence("Del")}, "", "", -1},
        {ID_VIEW_STATUS_BAR, "&Status Bar", {}, "Show or hide the status bar", "Toggle StatusBar", -1},
        // Beside Delete, in the menu and with a key of its own.
        {ID_TRASH_ENTRY,
         "Move to T&rash\tCtrl+Del",
         {QKeySequence("Ctrl+Del")},
         "Move the selected entries to the trash, from where they can be restored",
         "Move to Trash",
         -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.id);
        // A null result means nothing offers the command, so the test stops before dereferencing
        // it.
        const SCommandResource* command = FindCommand(c.id);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->id, c.id);
        EXPECT_EQ(command->menuText, QString(c.menuText));
        EXPECT_EQ(command->keys, c.keys);
        EXPECT_EQ(command->prompt, QString(c.prompt));
        EXPECT_EQ(command->tip, QString(c.tip));
        EXPECT_EQ(command->image, c.image);
    }
    // Strings alone do not make a command: nothing offers these.
    EXPECT_EQ(FindCommand(ID_CD_UP), nullptr);
    // ID_FILE_CLOSE has no menu item, key or button.
    EXPECT_EQ(FindCommand(ID_FILE_CLOSE), nullptr);
    // Id 0 marks separators and is never a command.
    EXPECT_EQ(FindCommand(0), nullptr);
}

// Empty fields such as DocName still hold their place, so FileNewName is still read as "Tavrin".
TEST(ResourcesTest, DocumentStringFieldsKeepTheirPositions) {
    const std::pair<EDocStringField, const char*> cases[] = {
        {EDocStringField::WindowTitle, "tavrin"},
        {EDocStringField::DocName, ""},
        {EDocStringField::FileNewName, "Tavrin"},
        {EDocStringField::FilterName, ""},
        {EDocStringField::FilterExt, ""},
        {EDocStringField::RegFileTypeId, "Tavrin.Document"},
        {EDocStringField::RegFileTypeName, "Tavrin Document"},
    };
    for (const auto& [field, text] : cases)
        EXPECT_EQ(DocumentStringField(field), QString(text)) << static_cast<int>(field);
}

// The colour at the centre of an image drawn at `size` pixels.
QColor CentreColour(const QIcon& icon, int size) {
    // At 32 pixels the pixel sampled is (16, 16), the one just right of and below the exact
    // centre.
    QImage image = icon.pixmap(size, size).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(ResourcesTest, ImagesAreCompiledInAndDrawAtEverySize) {
    // Without the SVG plugin every icon would draw as nothing, so the test stops here with a clear
    // reason.
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("svg")) << "Qt's SVG image plugin is missing";
    std::vector<QIcon> icons;
    // Indices 0 to 14 are the fifteen toolbar images, and each path must name a file that Qt can
    // open.
    for (int image = 0; image < 15; ++image) {
        ASSERT_TRUE(QFile::exists(ToolBarImagePath(image))) << image;
        icons.push_back(ToolBarImage(image));
    }
    // 15 is the first index past the end and gives an empty path; -1, the separator image, gives a
    // null icon.
    EXPECT_TRUE(ToolBarImagePath(15).isEmpty());
    EXPECT_TRUE(ToolBarImage(-1).isNull());
    // The program and document icons become images 15 and 16 in the failure messages.
    icons.push_back(ProgramIcon());
    icons.push_back(DocumentIcon());
    for (std::size_t i = 0; i < icons.size(); ++i) {
        for (int size : {16, 32, 64}) {
            QImage image = icons[i].pixmap(size, size).toImage();
            // A pixmap can come back smaller than the size asked for, so the exact size is
            // asserted first.
            ASSERT_EQ(image.size(), QSize(size, size)) << "image " << i << " at " << size;
            int opaque = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    opaque += qAlpha(image.pixel(x, y)) > 128;
            // The icon needs more than a tenth of its pixels opaque: 25 of 256 at 16 pixels, and
            // 409 of 4096 at 64 pixels.
            EXPECT_GT(opaque, size * size / 10) << "image " << i << " at " << size << " is nearly empty";
        }
    }
}

TEST(ResourcesTest, ImagesShowTheirSubjectsColours) {
    // The rescan button's red square, the green arrow up and the blue arrow down.
    QColor rescan = CentreColour(ToolBarImage(12), 32);
    EXPECT_GT(rescan.red(), 180);
    EXPECT_LT(rescan.green(), 80);
    QColor up = CentreColour(ToolBarImage(13), 32);
    // The up arrow's green must exceed both its red and its blue by more than 60.
    EXPECT_GT(up.green(), up.red() + 60);
    EXPECT_GT(up.green(), up.blue() + 60);
    QColor down = CentreColour(ToolBarImage(14), 32);
    // The down arrow's blue must exceed its red by 60 but its green only by 30.
    EXPECT_GT(down.blue(), down.red() + 60);
    EXPECT_GT(down.blue(), down.green() + 30);
}

} // namespace
