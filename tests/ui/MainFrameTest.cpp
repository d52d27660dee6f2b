#include "app/WindowFixture.h"

#include "analysis/FolderBeingRead.h"
#include "resources/Resources.h"
#include "shell/CommandIds.h"
#include "ui/LeftView.h"
#include "ui/ListingModel.h"
#include "ui/PathBar.h"
#include "ui/TavrinView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <atomic>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

namespace {

class CMainFrameTest : public CWindowTest {
  protected:
    // Shows the window on path and makes it the active one, so that its keys
    // reach it.
    void StartActive(const std::string& path) {
        Start({path});
        ASSERT_TRUE(ActivateWindow(*Frame()));
    }

    void KeyAndWait(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
        QTest::keyClick(Frame(), key, modifiers);
        WaitFor(ended);
    }
};

// Backspace goes up one folder at a time; F5 and Ctrl+R list the folder
// again and show what changed on disk.
TEST_F(CMainFrameTest, KeysGoUpAndRescan) {
    m_tree.Folder("a");
    m_tree.Folder("a/b");
    m_tree.File("a/b/first", 10);
    StartActive(m_tree.Path("a/b"));
    ASSERT_EQ(Rows(), (std::vector<std::string>{"first"}));

    m_tree.File("a/b/second", 10);
    KeyAndWait(Qt::Key_F5);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"first", "second"}));

    m_tree.File("a/b/third", 10);
    KeyAndWait(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(Rows().size(), 3u);

    KeyAndWait(Qt::Key_Backspace);
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path("a") + "/");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"b"}));
    // Going up keeps the title of what was opened.
    EXPECT_EQ(Frame()->windowTitle().toStdString(), "b - tavrin");
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::HasSubstr(" in 1 files"));
}

// The four style buttons: exactly one pressed, Details at start; switching
// keeps the rows and the selection.
TEST_F(CMainFrameTest, StyleButtonsAreExclusiveAndKeepTheSelection) {
    m_tree.File("x", 300);
    m_tree.File("y", 200);
    m_tree.File("z", 100);
    StartActive(m_tree.Root());
    IListControl& list = Frame()->ListView().List();
    list.SelectAndFocus(2);
    const std::vector<std::string> rows = Rows();
    const std::vector<int> styles = {ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST, ID_VIEW_DETAILS};

    auto pressed = [&] {
        std::vector<int> ids;
        for (int id : styles)
            if (Frame()->ButtonAction(id)->isChecked())
                ids.push_back(id);
        return ids;
    };
    Frame()->UpdateCommands();
    EXPECT_EQ(pressed(), (std::vector<int>{ID_VIEW_DETAILS}));

    const std::vector<std::pair<int, CTavrinView::EStyle>> clicks = {
        {ID_VIEW_LIST, CTavrinView::EStyle::List},
        {ID_VIEW_LARGEICON, CTavrinView::EStyle::LargeIcons},
        {ID_VIEW_SMALLICON, CTavrinView::EStyle::SmallIcons},
        {ID_VIEW_SMALLICON, CTavrinView::EStyle::SmallIcons}, // pressed again: stays
        {ID_VIEW_DETAILS, CTavrinView::EStyle::Details},
    };
    for (const auto& [id, style] : clicks) {
        SCOPED_TRACE(id);
        auto* button =
            qobject_cast<QToolButton*>(Frame()->ToolBar().widgetForAction(Frame()->ButtonAction(id)));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(Frame()->ListView().Style(), style);
        EXPECT_EQ(pressed(), (std::vector<int>{id}));
        EXPECT_EQ(Rows(), rows);
        EXPECT_EQ(list.GetNextSelected(-1), 2);
        EXPECT_EQ(list.GetNextSelected(2), -1);
    }
}

// Commands nobody handles (Edit) are disabled, the others enabled; Toolbar
// and Status Bar carry their check marks.
TEST_F(CMainFrameTest, CommandStatesFollowTheRoute) {
    m_tree.Folder("sub");
    StartActive(m_tree.Path("sub"));
    Frame()->UpdateCommands();
    for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE}) {
        QAction* action = Frame()->CommandAction(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_FALSE(action->isEnabled()) << id;
    }
    for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_GO_UP, ID_RESCAN, ID_APP_ABOUT}) {
        ASSERT_NE(Frame()->CommandAction(id), nullptr) << id;
        EXPECT_TRUE(Frame()->CommandAction(id)->isEnabled()) << id;
    }
    EXPECT_TRUE(Frame()->CommandAction(ID_VIEW_TOOLBAR)->isChecked());
    Frame()->ExecuteCommand(ID_VIEW_TOOLBAR);
    EXPECT_FALSE(Frame()->ToolBar().isVisible());
    EXPECT_FALSE(Frame()->CommandAction(ID_VIEW_TOOLBAR)->isChecked());
    EXPECT_TRUE(Frame()->CommandAction(ID_VIEW_STATUS_BAR)->isChecked());

    // About tells of the process's current folder, not of the folder listed.
    Frame()->ExecuteCommand(ID_APP_ABOUT);
    EXPECT_EQ(m_dialogs.aboutAsked, (std::vector<std::string>{m_tree.Root()}));
}

// A highlighted menu item's prompt, or a tool-bar button's under the
// pointer, stands in for the summary line; the summary comes back when the
// menu closes or the pointer leaves the button. Merely passing over the
// menu bar (Qt's empty status tips) leaves the summary alone.
TEST_F(CMainFrameTest, PromptsStandInForTheSummaryLine) {
    m_tree.File("x", 1);
    StartActive(m_tree.Root());
    const QString summary = Frame()->MessageText();
    ASSERT_THAT(summary.toStdString(), ::testing::HasSubstr(" in 1 files"));

    QStatusTipEvent passing{QString()};
    QApplication::sendEvent(Frame()->menuBar(), &passing);
    EXPECT_EQ(Frame()->MessageText(), summary);

    QMenu* file = Frame()->menuBar()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    file->popup(QPoint(0, 0));
    file->setActiveAction(Frame()->CommandAction(ID_FILE_OPEN));
    EXPECT_EQ(Frame()->MessageText(), "Open an existing document");
    file->close();
    EXPECT_EQ(Frame()->MessageText(), summary);

    QWidget* button = Frame()->ToolBar().widgetForAction(Frame()->ButtonAction(ID_RESCAN));
    ASSERT_NE(button, nullptr);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(Frame()->MessageText(), Frame()->PromptOf(ID_RESCAN));
    EXPECT_NE(Frame()->MessageText(), summary);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(Frame()->MessageText(), summary);
}

// No two items of one menu share their key letter, so that Alt and the
// letter reach every item: the menu bar, each of its menus, the bars'
// menu and the context menus of the list and of the tree pane.
TEST_F(CMainFrameTest, NoTwoItemsOfAMenuShareTheirLetter) {
    m_tree.Folder("sub");
    m_tree.File("x", 1);
    StartActive(m_tree.Root());
    Frame()->SetRecentFiles({{m_tree.Root()}, {m_tree.Path("sub"), true}});
    std::vector<std::pair<QString, std::vector<QString>>> menus;
    std::vector<QString> titles;
    for (QAction* title : Frame()->menuBar()->actions()) {
        titles.push_back(title->text());
        QMenu* menu = title->menu();
        ASSERT_NE(menu, nullptr);
        emit menu->aboutToShow(); // the File menu fills its recent entries
        std::vector<QString> texts;
        for (QAction* item : menu->actions())
            if (!item->isSeparator())
                texts.push_back(item->text());
        menus.emplace_back(title->text(), texts);
    }
    menus.emplace_back("the menu bar", titles);
    const std::unique_ptr<QMenu> bars(Frame()->createPopupMenu());
    std::vector<QString> barTexts;
    for (QAction* item : bars->actions())
        barTexts.push_back(item->text());
    menus.emplace_back("the bars' menu", barTexts);
    Frame()->ShowTreePane(true);
    for (QWidget* pane : {static_cast<QWidget*>(Frame()->ListView().CurrentView()),
                          static_cast<QWidget*>(&Frame()->TreeView())}) {
        ASSERT_TRUE(GiveFocus(*pane));
        Frame()->ShowContextMenu(pane->mapToGlobal(QPoint(5, 5)));
        QMenu* menu = Frame()->ContextMenu();
        ASSERT_NE(menu, nullptr);
        std::vector<QString> texts;
        for (QAction* item : menu->actions())
            if (!item->isSeparator())
                texts.push_back(item->text());
        menus.emplace_back(pane == &Frame()->TreeView() ? "the tree pane's menu" : "the list's menu", texts);
        menu->close();
    }
    ASSERT_GE(menus.size(), 7u);
    for (const auto& [menu, texts] : menus) {
        SCOPED_TRACE(menu.toStdString());
        std::map<QKeySequence, QString> seen;
        for (const QString& text : texts) {
            const QKeySequence letter = QKeySequence::mnemonic(text);
            EXPECT_FALSE(letter.isEmpty()) << text.toStdString();
            if (letter.isEmpty())
                continue;
            const auto [at, added] = seen.emplace(letter, text);
            EXPECT_TRUE(added) << text.toStdString() << " and " << at->second.toStdString() << " share "
                               << letter.toString().toStdString();
        }
    }
}

// In the first window a user sees, every column of the Details style is
// whole: at least as wide as its heading and its widest text, and inside
// the list, with no scroll bar to find it behind.
TEST_F(CMainFrameTest, TheFirstWindowShowsEveryColumnWhole) {
    m_tree.Folder("a folder with a long name");
    for (int i = 0; i < 12; ++i)
        m_tree.File("a folder with a long name/f" + std::to_string(i), 1000);
    m_tree.File("big", 1900000000);
    m_tree.File("x", 1);
    Start({m_tree.Root()});
    auto* table = qobject_cast<QTableView*>(Frame()->ListView().CurrentView());
    ASSERT_NE(table, nullptr);
    QHeaderView* header = table->horizontalHeader();
    const int visible = table->viewport()->width();
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        const QString heading = table->model()->headerData(column, Qt::Horizontal).toString();
        SCOPED_TRACE(heading.toStdString());
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        if (column != CListingModel::NameColumn) { // names are elided by design
            const QAbstractItemView* view = table;
            EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column));
        }
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), visible);
    }
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    // Showing the folder tree widens the window as far as the screen has
    // room; what is still short is taken from the Name column (names are
    // elided anyway), which takes its width back when the pane goes.
    const int before = Frame()->width();
    const int name = header->sectionSize(CListingModel::NameColumn);
    const int screen = Frame()->screen()->availableGeometry().width();
    Frame()->ExecuteCommand(ID_VIEW_FOLDER_TREE);
    ASSERT_TRUE(Frame()->IsTreePaneShown());
    QCoreApplication::processEvents();
    EXPECT_GT(Frame()->width(), before);
    EXPECT_LE(Frame()->frameGeometry().width(), screen);
    const int shown = table->viewport()->width();
    if (Frame()->ListView().DetailsWidth() > shown + table->verticalScrollBar()->sizeHint().width() + 4) {
        EXPECT_LT(header->sectionSize(CListingModel::NameColumn), name);
    }
    Frame()->ExecuteCommand(ID_VIEW_FOLDER_TREE);
    ASSERT_FALSE(Frame()->IsTreePaneShown());
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(CListingModel::NameColumn), name);
}

// The bars' context menu offers the View menu's commands, nothing to hide
// the path bar with.
TEST_F(CMainFrameTest, TheBarsContextMenuOffersOnlyRealCommands) {
    StartActive(m_tree.Root());
    const std::unique_ptr<QMenu> menu(Frame()->createPopupMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions(), (QList<QAction*>{Frame()->CommandAction(ID_VIEW_TOOLBAR),
                                                Frame()->CommandAction(ID_VIEW_STATUS_BAR),
                                                Frame()->CommandAction(ID_VIEW_FOLDER_TREE),
                                                Frame()->CommandAction(ID_VIEW_TREEMAP)}));
}

// The copy command is disabled, so its keys do nothing, also where the
// focused widget would copy on its own: the path bar's edit, the list.
TEST_F(CMainFrameTest, DisabledCopyKeysDoNothingWhereverTheFocusIs) {
    m_tree.File("x", 1);
    StartActive(m_tree.Root());
    Frame()->UpdateCommands();
    ASSERT_FALSE(Frame()->CommandAction(ID_EDIT_COPY)->isEnabled());
    QWidget* const widgets[] = {&Frame()->PathBar(), Frame()->ListView().CurrentView()};
    const QKeyCombination keys[] = {Qt::ControlModifier | Qt::Key_C, Qt::ControlModifier | Qt::Key_Insert};
    for (QWidget* widget : widgets) {
        for (const QKeyCombination key : keys) {
            SCOPED_TRACE(widget->metaObject()->className() +
                         (" " + QKeySequence(key).toString().toStdString()));
            QGuiApplication::clipboard()->setText("before");
            ASSERT_TRUE(GiveFocus(*widget));
            Frame()->PathBar().selectAll();
            QTest::keyClick(widget, key.key(), key.keyboardModifiers());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        }
    }
}

// Each key of the accelerator table, pressed in the window, reaches an object
// on the route, except the Edit keys, which nobody handles.
TEST_F(CMainFrameTest, EveryAcceleratorReachesTheRoute) {
    m_tree.Folder("a");
    m_tree.Folder("a/b");
    m_tree.File("a/b/f", 1);
    StartActive(m_tree.Path("a/b"));
    // Move to Trash too: greyed with no row selected, its key does nothing.
    const std::set<int> unhandled = {ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_UNDO, ID_TRASH_ENTRY};
    std::vector<std::pair<QKeySequence, int>> keys;
    for (const SAccelerator& accelerator : Accelerators()) {
        keys.emplace_back(accelerator.key, accelerator.id);
        if (!accelerator.alternate.isEmpty())
            keys.emplace_back(accelerator.alternate, accelerator.id);
    }
    ASSERT_EQ(keys.size(), 23u);
    for (const auto& [key, id] : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        // Back where the keys started, with the list active, each time.
        ASSERT_TRUE(GiveFocus(*Frame()->ListView().CurrentView()));
        // No row selected: Enter and Delete then act on nothing.
        Frame()->ListView().CurrentView()->clearSelection();
        QSignalSpy handled(Frame(), &CMainFrame::CommandHandled);
        QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
        const QKeyCombination combination = key[0];
        QTest::keyClick(QApplication::focusWidget(), combination.key(), combination.keyboardModifiers());
        WaitFor(ended);
        std::vector<int> ids;
        for (const QList<QVariant>& arguments : handled)
            ids.push_back(arguments.at(0).toInt());
        EXPECT_EQ(ids, unhandled.count(id) ? std::vector<int>{} : std::vector<int>{id});
    }
}

// F6 moves the focus to the other pane and makes its view the active one.
TEST_F(CMainFrameTest, F6MovesBetweenThePanes) {
    m_tree.File("x", 1);
    StartActive(m_tree.Root());
    ASSERT_EQ(Frame()->ActiveView(), &Frame()->ListView());
    QTest::keyClick(Frame(), Qt::Key_F6);
    EXPECT_EQ(Frame()->ActiveView(), static_cast<ICommandTarget*>(&Frame()->TreeView()));
    QTest::keyClick(Frame(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(Frame()->ActiveView(), &Frame()->ListView());
}

// A walker that counts m_nCount entries and then, while m_bHold, holds the
// walk until it is released or cancelled, so a refresh is seen while it
// runs; asked which folder it reads, it says m_pszReading. It lists a file
// "kept" and a folder "cut", which a stop leaves incomplete.
class CHeldWalker : public IFolderWalker {
  public:
    std::atomic<std::uint64_t> m_nCount{1};
    std::atomic<bool> m_bHold{true};
    std::atomic<bool> m_bCancelSeen{false};
    std::atomic<const char*> m_pszReading{"/held/first"};

    TByteCount FolderSizeOnDisk(const std::string&, const SWalkControl&) override { return 0; }
    SFolderListing ListFolder(const std::string&, const SWalkControl& control) override {
        if (control.counted)
            control.counted->store(m_nCount);
        SFolderListing listing;
        listing.listed = true;
        listing.Add("kept").size = 10;
        SFolderEntry& folder = listing.Add("cut");
        folder.isFolder = true;
        folder.size = 20;
        while (m_bHold) {
            if (control.reading && control.reading->Claim())
                control.reading->Answer(m_pszReading.load());
            if (control.cancel && control.cancel->load()) {
                m_bCancelSeen = true;
                listing.cancelled = true;
                folder.complete = false;
                break;
            }
            std::this_thread::yield();
        }
        return listing;
    }
};

class CHeldRefreshTest : public CMainFrameTest {
  protected:
    // The window after Cancel at start-up: empty, no refresh running.
    void StartEmpty() {
        m_pApp = std::make_unique<CTavrinApp>(m_held, m_disk, m_dialogs, m_boxes, m_tree.Root());
        m_dialogs.diskAnswers = {std::nullopt};
        Start({});
        ASSERT_TRUE(ActivateWindow(*Frame()));
    }

    // File New, answered with path: the refresh of path starts (and is held
    // while the walker holds).
    void SelectDisk(const std::string& path) {
        m_dialogs.diskAnswers = {path};
        Frame()->ExecuteCommand(ID_FILE_NEW);
    }

    CHeldWalker m_held;
};

// While a refresh runs the window shows the count, takes no command (F5 is
// ignored), and Esc stops it; the list then shows every entry, the folder
// cut short marked, and the message pane says how many rows are incomplete.
TEST_F(CHeldRefreshTest, EscStopsARunningRefreshAndOtherInputWaits) {
    StartEmpty();
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    SelectDisk(m_tree.Root());
    ASSERT_TRUE(Frame()->IsWatchingRefresh());
    EXPECT_FALSE(Frame()->CommandAction(ID_RESCAN)->isEnabled());
    // The count shows up while the walk is held.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Frame()->MessageText().startsWith("1 entry counted in "); }, 10000));
    // A folder never listed before: no count to expect, no bar.
    EXPECT_FALSE(Frame()->ProgressBar().isVisible());
    QTest::keyClick(Frame(), Qt::Key_F5);
    QTest::keyClick(Frame(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(m_dialogs.diskAsked.size(), 2u); // at start-up and for New, not again
    EXPECT_TRUE(Frame()->IsWatchingRefresh());

    QTest::keyClick(Frame(), Qt::Key_Escape);
    WaitFor(ended);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(Frame()->IsWatchingRefresh());
    EXPECT_TRUE(m_pApp->Document().GetListing().stopped);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"cut", "kept"}));
    EXPECT_EQ(Frame()->ListView().Model().GetItemText(0, 1), "d?");
    EXPECT_THAT(
        Frame()->MessageText().toStdString(),
        ::testing::MatchesRegex("Stopped: the listing is incomplete\\. [0-9.]+[kMG]? in 2 files \\(1 row "
                                "incomplete: the walk was stopped\\) .*"));
    EXPECT_TRUE(Frame()->CommandAction(ID_RESCAN)->isEnabled());
    EXPECT_TRUE(m_boxes.texts.empty());
}

// While a walk runs, the status line says what it does: the count, the time
// so far, that Esc stops it, and the folder being read, first the one
// listed, then whichever the walk says it reads when asked, as it goes on.
TEST_F(CHeldRefreshTest, TheStatusLineShowsTheFolderBeingReadAndTheTime) {
    StartEmpty();
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    SelectDisk(m_tree.Root());
    const auto shows = [&](const std::string& pattern) {
        return QTest::qWaitFor(
            [&] { return std::regex_match(Frame()->MessageText().toStdString(), std::regex(pattern)); },
            10000);
    };
    EXPECT_TRUE(shows(R"(1 entry counted in 0:0\d \(Esc stops\); reading /held/first)"))
        << Frame()->MessageText().toStdString();
    m_held.m_pszReading = "/held/second\nline";
    EXPECT_TRUE(shows(R"(1 entry counted in 0:0\d \(Esc stops\); reading /held/second\\nline)"))
        << Frame()->MessageText().toStdString();
    EXPECT_TRUE(shows(R"(1 entry counted in 0:0[1-9] \(Esc stops\); reading /held/second.*)"))
        << Frame()->MessageText().toStdString();
    // Esc stops the walk with a modifier still held as well.
    QTest::keyClick(Frame(), Qt::Key_Escape, Qt::ShiftModifier);
    WaitFor(ended);
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::StartsWith("Stopped: "));
}

// A rescan knows how many entries the last one counted: the bar shows the
// share counted so far, and goes away when the refresh ends.
TEST_F(CHeldRefreshTest, RescanShowsItsShareOfTheLastCount) {
    m_held.m_bHold = false;
    m_held.m_nCount = 400;
    StartEmpty();
    QSignalSpy first(Frame(), &CMainFrame::RefreshEnded);
    SelectDisk(m_tree.Root());
    WaitFor(first);
    EXPECT_FALSE(Frame()->ProgressBar().isVisible());

    m_held.m_nCount = 100;
    m_held.m_bHold = true;
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    Frame()->ExecuteCommand(ID_RESCAN);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame()->ProgressBar().value() == 25; }, 10000));
    EXPECT_TRUE(Frame()->ProgressBar().isVisible());
    EXPECT_EQ(Frame()->ProgressBar().text(), "25%");
    EXPECT_TRUE(Frame()->MessageText().startsWith("100 entries counted in "))
        << Frame()->MessageText().toStdString();
    // Plain keys are held too: the list does not move under a running refresh.
    QAbstractItemView* rows = Frame()->ListView().CurrentView();
    ASSERT_TRUE(GiveFocus(*rows));
    const int before = rows->currentIndex().row();
    QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key_End);
    EXPECT_EQ(rows->currentIndex().row(), before);
    m_held.m_bHold = false;
    WaitFor(ended);
    EXPECT_FALSE(Frame()->ProgressBar().isVisible());
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::MatchesRegex("[0-9.]+[kMG]? in 2 files .*"));
}

// Closing the window stops the refresh at once; the program can then end
// without waiting for the walk.
TEST_F(CHeldRefreshTest, ClosingTheWindowStopsTheRefresh) {
    StartEmpty();
    SelectDisk(m_tree.Root());
    ASSERT_TRUE(Frame()->IsWatchingRefresh());
    EXPECT_TRUE(Frame()->close());
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_held.m_bCancelSeen.load(); }, 10000));
    m_pApp.reset();
}

// File, Exit stays offered while a walk runs, where every other command
// waits, and ends the walk as closing the window does.
TEST_F(CHeldRefreshTest, ExitIsOfferedWhileAWalkRunsAndStopsIt) {
    StartEmpty();
    SelectDisk(m_tree.Root());
    ASSERT_TRUE(Frame()->IsWatchingRefresh());
    Frame()->UpdateCommands();
    EXPECT_TRUE(Frame()->CommandAction(ID_APP_EXIT)->isEnabled());
    EXPECT_FALSE(Frame()->CommandAction(ID_FILE_OPEN)->isEnabled());
    Frame()->ExecuteCommand(ID_APP_EXIT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_held.m_bCancelSeen.load(); }, 10000));
    EXPECT_FALSE(Frame() && Frame()->isVisible());
    m_pApp.reset();
}

// The window shows from the first moment of the first walk, with its count,
// and Esc stops that walk: nothing waits for a listing to arrive.
TEST_F(CHeldRefreshTest, TheWindowShowsAtOnceDuringTheFirstWalk) {
    m_held.m_bHold = true;
    m_pApp = std::make_unique<CTavrinApp>(m_held, m_disk, m_dialogs, m_boxes, m_tree.Root());
    ASSERT_FALSE(m_pApp->InitInstance(ParseCommandLine({m_tree.Root()})).has_value());
    ASSERT_TRUE(Frame()->isVisible());
    EXPECT_TRUE(Frame()->IsWatchingRefresh());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Frame()->MessageText().startsWith("1 entry counted in "); }, 10000));
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    ASSERT_TRUE(ActivateWindow(*Frame()));
    QTest::keyClick(Frame(), Qt::Key_Escape);
    WaitFor(ended);
    EXPECT_TRUE(m_held.m_bCancelSeen.load());
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::StartsWith("Stopped: "));
}

// While a walk runs, the window goes on showing the last listing as one
// value: its rows, its path and its title, and no command acts on the rows
// (Delete asks nothing). All three change together when the new one arrives.
TEST_F(CHeldRefreshTest, TheShownListingChangesOnlyWhenTheNextArrives) {
    m_held.m_bHold = false;
    m_pApp = std::make_unique<CTavrinApp>(m_held, m_disk, m_dialogs, m_boxes, m_tree.Root());
    Start({m_tree.Root()});
    const QString title = Frame()->windowTitle();
    const std::string path = Frame()->PathBar().CurrentPath();
    ASSERT_EQ(path, m_tree.Root() + "/");

    m_held.m_bHold = true;
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    SelectDisk("/elsewhere");
    ASSERT_TRUE(Frame()->IsWatchingRefresh());
    Frame()->ListView().Model().SelectAndFocus(0);
    // The keys must reach the window for their being held to show.
    ASSERT_TRUE(GiveFocus(*Frame()->ListView().CurrentView()));
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    QTest::keyClick(Frame(), Qt::Key_Backspace);
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_EQ(Frame()->windowTitle(), title);
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), path);
    EXPECT_EQ(m_pApp->Document().GetPath(), path);
    EXPECT_EQ(Frame()->ListView().Model().Shown(), m_pApp->Document().ShownListing());

    m_held.m_bHold = false;
    WaitFor(ended);
    EXPECT_EQ(Frame()->windowTitle(), "Untitled - tavrin");
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), "/elsewhere/");
    EXPECT_EQ(m_pApp->Document().GetPath(), "/elsewhere/");
    EXPECT_EQ(Frame()->ListView().Model().Shown(), m_pApp->Document().ShownListing());
}

} // namespace
