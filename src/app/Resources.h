#pragma once

// The program's resources as data: the main menu, the keyboard accelerators,
// the tool bar, the string table and the texts of the dialogs. The frame,
// the command router and the dialogs build themselves from these tables, and
// the tests read them, so every text and key has one home.

#include <QIcon>
#include <QKeySequence>
#include <QString>

#include <vector>

// One item of a pop-up menu: a command, or a separator (id 0).
struct SMenuItem {
    int id = 0;
    QString text; // with '&' before the mnemonic and "\t" before the key text
};

struct SMenu {
    QString title; // "&File"
    std::vector<SMenuItem> items;
};

// One accelerator, in the table's stored order.
struct SAccelerator {
    QKeySequence key;
    int id = 0;
};

// One tool-bar entry: a command with its image index, or a separator (id 0).
struct SToolButton {
    int id = 0;
    int image = -1;
};

// The four pop-ups of the main menu, in order.
const std::vector<SMenu>& MainMenu();

// The nineteen accelerators, in stored order.
const std::vector<SAccelerator>& Accelerators();

// The twenty tool-bar entries (fifteen buttons, five separators), in order.
const std::vector<SToolButton>& ToolBar();

// The string-table entry of id, or an empty string when there is none.
QString LoadString(int id);

// A command's prompt (the text before the newline, or the whole entry) and
// its tip (the text after the newline, empty without one).
QString CommandPrompt(int id);
QString CommandTip(int id);

// The image of tool-bar button `image` (0 to 14), drawn for any size.
QIcon ToolBarImage(int image);

// The program's icon (IDR_MAINFRAME) and the document icon (IDI_DOCUMENT).
QIcon ProgramIcon();
QIcon DocumentIcon();
