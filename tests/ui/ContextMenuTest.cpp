// The context menu of the rows and the tree pane, the commands only it
// offers (Open, Open Containing Folder, Copy Path, Rescan This Folder), and
// View, Largest Files: through the real window, headless.

#include "app/WindowFixture.h"

#include "analysis/EntryIdentityReader.h"
#include "analysis/FolderTree.h"
#include "analysis/SizeText.h"
#include "platform/EntryIdentity.h"
#include "shell/CommandIds.h"
#include "shell/DesktopLauncher.h"
#include "ui/AsideWork.h"
#include "ui/FolderTreeModel.h"
#include "ui/LargestDlg.h"
#include "ui/LeftView.h"
#include "ui/ListingModel.h"
#include "ui/TavrinView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest/QTest>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Records what would go to the desktop; nothing is started.
class CRecordingLauncher : public IDesktopLauncher {
  public:
    std::string Open(const std::string& path) override {
        opened.push_back(path);
        return failure;
    }
    std::string ShowInFileManager(const std::string& path) override {
        // A file manager slow to answer, for at most a few seconds.
        for (int waited = 0; hold && !hold->load() && waited < 3000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        shown.push_back(path);
        return failure;
    }
    std::vector<std::string> opened, shown;
    std::string failure;
    const std::atomic<bool>* hold = nullptr; // answers once it is true
};

// A desktop that does not answer: each call waits until the test releases
// it, as a call on the session bus waits for the bus's timeout, and then
// fails, which a window still there would say in a message box.
class CBlockingLauncher : public IDesktopLauncher {
  public:
    std::string Open(const std::string& path) override { return Wait(path); }
    std::string ShowInFileManager(const std::string& path) override { return Wait(path); }
    void Release() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bReleased = true;
        }
        m_changed.notify_all();
    }
    bool WaitCalled() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_nCalled == 2; });
    }
    int Returned() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_nReturned;
    }

  private:
    std::string Wait(const std::string& path) {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_nCalled;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_bReleased; });
        ++m_nReturned;
        return "The desktop did not open " + path + ".";
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nCalled = 0;
    int m_nReturned = 0;
    bool m_bReleased = false;
};

// Says what a path leads to now without asking the disk, and records
// which paths were asked about.
class CFakeIdentities : public IEntryIdentityReader {
  public:
    std::optional<SEntryIdentity> Read(const std::string& path) const override {
        asked.push_back(path);
        return answer;
    }
    mutable std::vector<std::string> asked;
    std::optional<SEntryIdentity> answer;
};

// A name of a tab, a newline and a byte that is no UTF-8.
const std::string kOddName = "t\tn\nx\xFF";

class CContextMenuTest : public CWindowTest {
  protected:
    // root/
    //   sub/        sub/inner (5000), sub/deeper/d (100)
    //   file.txt    3000
    //   ODD         10
    void StartOnFixture() {
        m_tree.Folder("sub");
        m_tree.File("sub/inner", 5000);
        m_tree.Folder("sub/deeper");
        m_tree.File("sub/deeper/d", 100);
        m_tree.File("file.txt", 3000);
        m_tree.File(kOddName, 10);
        Start({m_tree.Root()});
        Frame()->SetDesktopLauncher(m_launcher);
        ASSERT_TRUE(ActivateWindow(*Frame()));
    }

    int RowOf(const std::string& name) const {
        const std::vector<std::string> rows = Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == name)
                return static_cast<int>(i);
        ADD_FAILURE() << "no row " << name;
        return -1;
    }

    // A right click on a row as the pointer would make it.
    void RightClickRow(const std::string& name) {
        QAbstractItemView* view = Frame()->ListView().CurrentView();
        const QRect rect = view->visualRect(view->model()->index(RowOf(name), 0));
        QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(),
                                view->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(view->viewport(), &event);
    }

    // A right click on the tree pane's folder at relative ("" the root).
    void RightClickFolder(const std::string& relative) {
        Frame()->ShowTreePane(true);
        CLeftView& pane = Frame()->TreeView();
        CFolderTreeModel& model = *pane.TreeModel();
        const std::optional<std::uint32_t> folder = model.Tree()->FindFolder(relative);
        ASSERT_TRUE(folder);
        const QModelIndex index = model.IndexOf(*folder);
        pane.scrollTo(index);
        const QRect rect = pane.visualRect(index);
        QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(),
                                pane.viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(pane.viewport(), &event);
    }

    // The open context menu's items: command id -> enabled.
    std::map<int, bool> MenuItems() const {
        std::map<int, bool> items;
        QMenu* menu = Frame()->ContextMenu();
        if (!menu)
            return items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items[action->data().toInt()] = action->isEnabled();
        return items;
    }

    // Chooses the item of id in the open menu, as a click would, and waits
    // for a refresh it started.
    void Choose(int id) {
        QMenu* menu = Frame()->ContextMenu();
        ASSERT_NE(menu, nullptr);
        QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->data().toInt() == id) {
                ASSERT_TRUE(action->isEnabled()) << id;
                action->trigger();
            }
        menu->close();
        WaitFor(ended);
        // What went to the desktop went from a thread of its own.
        ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
    }

    std::string SelectedName() const {
        const std::vector<std::size_t> rows = Frame()->ListView().Model().SelectedRows();
        if (rows.size() != 1)
            return "<" + std::to_string(rows.size()) + " rows>";
        const SListing& shown = *Frame()->ListView().Model().Shown();
        return std::string(shown.Name(shown.rows[rows.front()]));
    }

    CRecordingLauncher m_launcher;
};

TEST_F(CContextMenuTest, ItemsAndTheirStatesFollowWhatWasClicked) {
    StartOnFixture();
    const struct {
        const char* name;
        bool tree;
        const char* target;
        std::map<int, bool> items;
    } cases[] = {
        {"file row",
         false,
         "file.txt",
         {{ID_OPEN_ENTRY, true},
          {ID_OPEN_CONTAINING, true},
          {ID_COPY_PATH, true},
          {ID_TRASH_ENTRY, true},
          {ID_DELETE_ENTRY, true},
          {ID_ENTER_FOLDER, false},
          {ID_RESCAN_FOLDER, false}}},
        {"folder row",
         false,
         "sub",
         {{ID_OPEN_ENTRY, true},
          {ID_OPEN_CONTAINING, true},
          {ID_COPY_PATH, true},
          {ID_TRASH_ENTRY, true},
          {ID_DELETE_ENTRY, true},
          {ID_ENTER_FOLDER, true},
          {ID_RESCAN_FOLDER, true}}},
        // The tree lists a folder on Enter: no new window offered there;
        // Delete and the trash stay off in the pane.
        {"tree pane",
         true,
         "sub",
         {{ID_OPEN_ENTRY, true},
          {ID_OPEN_CONTAINING, true},
          {ID_COPY_PATH, true},
          {ID_TRASH_ENTRY, false},
          {ID_DELETE_ENTRY, false},
          {ID_RESCAN_FOLDER, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Another row selected first: the click must move the selection.
        Frame()->ListView().List().SelectAndFocus(RowOf(kOddName));
        if (c.tree)
            RightClickFolder(c.target);
        else
            RightClickRow(c.target);
        EXPECT_EQ(MenuItems(), c.items);
        if (c.tree) {
            EXPECT_EQ(Frame()->ActiveView(), static_cast<ICommandTarget*>(&Frame()->TreeView()));
            EXPECT_EQ(
                Frame()->TreeView().TreeModel()->Tree()->RelativePath(*Frame()->TreeView().CurrentFolder()),
                c.target);
        } else {
            EXPECT_EQ(Frame()->ActiveView(), &Frame()->ListView());
            // The key stays on whatever row is selected (it does nothing for
            // a file); only the menu leaves a file no new window to offer.
            EXPECT_TRUE(Frame()->CommandAction(ID_ENTER_FOLDER)->isEnabled());
            EXPECT_EQ(SelectedName(), c.target);
        }
        Frame()->ContextMenu()->close();
        QTest::qWait(0);
    }
    // The right click in the tree made a folder current without listing it.
    QTest::qWait(CLeftView::kChooseDelayMs + 100);
    EXPECT_FALSE(Frame()->IsWatchingRefresh());
    EXPECT_EQ(Frame()->ListView().Model().Shown()->path, m_tree.Root() + "/");
}

// The Menu key and Shift+F10 open the menu of what is selected, in the
// list as in the tree pane, placed at the focused row, in every style of
// the list.
TEST_F(CContextMenuTest, TheKeyboardOpensTheMenuAtTheFocusedRow) {
    StartOnFixture();
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Menu", Qt::Key_Menu, Qt::NoModifier}, {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto& key : keys) {
        for (const int style : {ID_VIEW_DETAILS, ID_VIEW_LIST}) {
            SCOPED_TRACE(std::string(key.name) + (style == ID_VIEW_LIST ? " in List" : " in Details"));
            Frame()->ExecuteCommand(style);
            CTavrinView& list = Frame()->ListView();
            QAbstractItemView* view = list.CurrentView();
            ASSERT_TRUE(GiveFocus(*view));
            // Two rows selected, the focus on the second.
            list.Model().SelectAndFocus(RowOf("sub"));
            view->selectionModel()->setCurrentIndex(list.Model().index(RowOf("file.txt"), 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QSignalSpy asked(&list, &CTavrinView::ContextMenuRequested);
            QTest::keyClick(view, key.key, key.modifiers);
            ASSERT_EQ(asked.count(), 1);
            const QRect row = view->visualRect(list.Model().index(RowOf("file.txt"), 0));
            EXPECT_EQ(asked.at(0).at(0).toPoint(), view->viewport()->mapToGlobal(row.center()));
            ASSERT_NE(Frame()->ContextMenu(), nullptr);
            EXPECT_TRUE(Frame()->ContextMenu()->isVisible());
            EXPECT_EQ(Frame()->ActiveView(), &list);
            // Two rows: what acts on one entry is off, what takes many is on.
            EXPECT_FALSE(MenuItems().at(ID_OPEN_ENTRY));
            EXPECT_TRUE(MenuItems().at(ID_COPY_PATH));
            EXPECT_TRUE(MenuItems().at(ID_DELETE_ENTRY));
            Frame()->ContextMenu()->close();
            QTest::qWait(0);
        }
        SCOPED_TRACE(std::string(key.name) + " in the tree pane");
        Frame()->ExecuteCommand(ID_VIEW_DETAILS);
        Frame()->ShowTreePane(true);
        CLeftView& pane = Frame()->TreeView();
        ASSERT_TRUE(GiveFocus(pane));
        const QModelIndex current = pane.currentIndex();
        ASSERT_TRUE(current.isValid());
        QSignalSpy asked(&pane, &CLeftView::ContextMenuRequested);
        QTest::keyClick(&pane, key.key, key.modifiers);
        ASSERT_EQ(asked.count(), 1);
        EXPECT_EQ(asked.at(0).at(0).toPoint(),
                  pane.viewport()->mapToGlobal(pane.visualRect(current).center()));
        ASSERT_NE(Frame()->ContextMenu(), nullptr);
        EXPECT_EQ(Frame()->ActiveView(), static_cast<ICommandTarget*>(&pane));
        EXPECT_TRUE(MenuItems().at(ID_COPY_PATH));
        Frame()->ContextMenu()->close();
        QTest::qWait(0);
        Frame()->ShowTreePane(false);
    }
}

// The desktop may take long to answer (the session bus waits up to its
// timeout): the window does not wait with it, and says the failure when
// the answer comes.
TEST_F(CContextMenuTest, TheWindowDoesNotWaitForTheDesktop) {
    StartOnFixture();
    std::atomic<bool> release{false};
    m_launcher.hold = &release;
    m_launcher.failure = "The file manager did not answer.";
    RightClickRow("file.txt");
    QMenu* menu = Frame()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->data().toInt() == ID_OPEN_CONTAINING)
            action->trigger();
    menu->close();
    EXPECT_TRUE(Frame()->IsWorkingAside());
    // Meanwhile the window goes on: a rescan runs and is shown.
    m_tree.File("later", 1);
    RunAndWait(ID_RESCAN);
    EXPECT_NE(RowOf("later"), -1);
    EXPECT_TRUE(m_boxes.texts.empty());
    release = true;
    ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
    EXPECT_EQ(m_launcher.shown, (std::vector<std::string>{m_tree.Path("file.txt")}));
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{m_launcher.failure}));
    m_launcher.hold = nullptr;
}

// Closing the window while the desktop has not answered: the window goes at
// once, and the calls that return after find nothing of it to report to.
TEST_F(CContextMenuTest, ClosingTheWindowDoesNotWaitForTheDesktop) {
    StartOnFixture();
    CBlockingLauncher launcher;
    Frame()->SetDesktopLauncher(launcher);
    Frame()->ActivateList();
    Frame()->ListView().List().SelectAndFocus(RowOf("file.txt"));
    Frame()->ExecuteCommand(ID_OPEN_ENTRY);
    Frame()->ExecuteCommand(ID_OPEN_CONTAINING);
    ASSERT_TRUE(launcher.WaitCalled());
    // Were closing to wait for the calls, it would wait for good: the
    // watchdog then answers them, so that the test fails instead of hanging.
    std::atomic<bool> closed{false};
    std::atomic<bool> answeredByWatchdog{false};
    std::thread watchdog([&] {
        for (int waited = 0; !closed && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!closed) {
            answeredByWatchdog = true;
            launcher.Release();
        }
    });
    Frame()->close();
    m_pApp.reset();
    closed = true;
    watchdog.join();
    EXPECT_FALSE(answeredByWatchdog) << "closing the window waited for the desktop";
    EXPECT_EQ(launcher.Returned(), 0);
    launcher.Release();
    CAsideWork::WaitForLetGo();
    EXPECT_EQ(launcher.Returned(), 2);
    // Nothing was queued for the window that is gone.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes.texts.empty());
}

TEST_F(CContextMenuTest, CopyPathGivesExactUrlsAndReadableText) {
    StartOnFixture();
    const std::string root = m_tree.Root();
    const QByteArray rootUrl = "file://" + QByteArray::fromStdString(root).toPercentEncoding("/");
    const struct {
        const char* name;
        std::vector<std::string> rows;
        QByteArray uris;
        QString text;
    } cases[] = {
        {"plain name", {"file.txt"}, rootUrl + "/file.txt\r\n", QString::fromStdString(root + "/file.txt")},
        // Tab, newline and a byte that is no UTF-8: the URL keeps every
        // byte; the text is escaped, on one line.
        {"odd name",
         {kOddName},
         rootUrl + "/t%09n%0Ax%FF\r\n",
         QString::fromStdString(root + "/t\\tn\\nx\\xFF")},
        {"two rows, one a line",
         {"sub", "file.txt"},
         rootUrl + "/sub\r\n" + rootUrl + "/file.txt\r\n",
         QString::fromStdString(root + "/sub\n" + root + "/file.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::clipboard()->clear();
        QItemSelectionModel* selection = Frame()->ListView().Model().SelectionModel();
        selection->clearSelection();
        for (const std::string& name : c.rows)
            selection->select(Frame()->ListView().Model().index(RowOf(name), 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // On a selected row the menu keeps the whole selection.
        RightClickRow(c.rows.front());
        Choose(ID_COPY_PATH);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->data("text/uri-list"), c.uris);
        EXPECT_EQ(data->text(), c.text);
    }
}

TEST_F(CContextMenuTest, OpenAndShowActOnlyOnTheEntryListed) {
    StartOnFixture();
    const std::string path = m_tree.Path("file.txt");
    RightClickRow("file.txt");
    Choose(ID_OPEN_ENTRY);
    RightClickRow(kOddName);
    Choose(ID_OPEN_CONTAINING);
    RightClickFolder("sub");
    Choose(ID_OPEN_ENTRY);
    EXPECT_EQ(m_launcher.opened, (std::vector<std::string>{path, m_tree.Path("sub")}));
    EXPECT_EQ(m_launcher.shown, (std::vector<std::string>{m_tree.Path(kOddName)}));
    EXPECT_TRUE(m_boxes.texts.empty());

    // The desktop's failure is said.
    m_launcher.failure = "Cannot open it: xdg-open was not found.";
    RightClickRow("file.txt");
    Choose(ID_OPEN_ENTRY);
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts.back(), m_launcher.failure);
    m_launcher.failure.clear();

    // Another file under the same name since the listing: refused.
    // (Made before the old one goes, so it cannot get the freed inode.)
    m_tree.File("replacement", 3000);
    ASSERT_EQ(::rename(m_tree.Path("replacement").c_str(), path.c_str()), 0);
    for (const int id : {ID_OPEN_ENTRY, ID_OPEN_CONTAINING}) {
        RightClickRow("file.txt");
        Choose(id);
        EXPECT_EQ(m_boxes.texts.back(), path + " has changed since it was listed; rescan first.");
    }
    EXPECT_EQ(m_launcher.opened.size(), 3u);
    EXPECT_EQ(m_launcher.shown.size(), 1u);
}

TEST_F(CContextMenuTest, OpenGoesOnlyWhereThePathStillLeadsToTheEntryListed) {
    StartOnFixture();
    CFakeIdentities identities;
    Frame()->SetEntryIdentityReader(identities);
    const std::string path = m_tree.Path("file.txt");
    const std::optional<SEntryIdentity> listed = ReadEntryIdentity(path);
    ASSERT_TRUE(listed);
    // Gone (or unreadable) now, or another entry under the name: refused,
    // nothing handed to the desktop.
    const std::optional<SEntryIdentity> refused[] = {std::nullopt,
                                                     SEntryIdentity{listed->device, listed->inode + 1},
                                                     SEntryIdentity{listed->device + 1, listed->inode}};
    for (const std::optional<SEntryIdentity>& now : refused) {
        identities.answer = now;
        for (const int id : {ID_OPEN_ENTRY, ID_OPEN_CONTAINING}) {
            RightClickRow("file.txt");
            Choose(id);
            ASSERT_FALSE(m_boxes.texts.empty());
            EXPECT_EQ(m_boxes.texts.back(), path + " has changed since it was listed; rescan first.");
        }
    }
    EXPECT_TRUE(m_launcher.opened.empty());
    EXPECT_TRUE(m_launcher.shown.empty());
    EXPECT_EQ(identities.asked, std::vector<std::string>(6, path));

    // The very entry listed: handed over.
    identities.answer = listed;
    m_boxes.texts.clear();
    RightClickRow("file.txt");
    Choose(ID_OPEN_ENTRY);
    EXPECT_EQ(m_launcher.opened, std::vector<std::string>{path});
    EXPECT_TRUE(m_boxes.texts.empty());
}

TEST_F(CContextMenuTest, RescanThisFolderUpdatesTheSizesAboveAndKeepsTheListing) {
    StartOnFixture();
    const std::string listed = m_tree.Root() + "/";
    const TByteCount totalBefore = Frame()->ListView().Model().Shown()->total;
    const std::shared_ptr<const SListing> shownBefore = Frame()->ListView().Model().Shown();
    const SListing& before = *shownBefore;
    TByteCount subBefore = 0;
    for (const SFolderEntry& row : before.rows)
        if (before.Name(row) == "sub")
            subBefore = row.size;
    const TByteCount cluster = static_cast<TByteCount>(before.clusterSize);
    m_tree.File("sub/deeper/new", 7000);

    // From the row: the list stays on the root, with sub and the total grown.
    RightClickRow("sub");
    Choose(ID_RESCAN_FOLDER);
    ASSERT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();
    const std::shared_ptr<const SListing> shownAfter = Frame()->ListView().Model().Shown();
    const SListing& after = *shownAfter;
    EXPECT_EQ(after.path, listed);
    TByteCount subAfter = 0;
    for (const SFolderEntry& row : after.rows)
        if (after.Name(row) == "sub")
            subAfter = row.size;
    EXPECT_EQ(subAfter, subBefore + 7000 + cluster);
    EXPECT_EQ(after.total, totalBefore + 7000 + cluster);

    // From the tree pane, a folder below sub while the list shows sub.
    ASSERT_TRUE(Frame()->TreeView().TreeModel());
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    ASSERT_TRUE(m_pApp->Document().ShowTreeFolder(*after.tree->FindFolder("sub")));
    Frame()->WatchRefresh();
    WaitFor(ended);
    ASSERT_EQ(Frame()->ListView().Model().Shown()->path, listed + "sub/");
    m_tree.File("sub/deeper/more", 9000);
    RightClickFolder("sub/deeper");
    Choose(ID_RESCAN_FOLDER);
    const std::shared_ptr<const SListing> shownSub = Frame()->ListView().Model().Shown();
    const SListing& sub = *shownSub;
    EXPECT_EQ(sub.path, listed + "sub/");
    TByteCount deeper = 0;
    for (const SFolderEntry& row : sub.rows)
        if (sub.Name(row) == "deeper")
            deeper = row.size;
    // d, new and more, with "." and ".." and a cluster each.
    EXPECT_EQ(deeper, TByteCount{100 + 7000 + 9000} + 5 * cluster);
    // The root above knows it too.
    EXPECT_EQ(sub.tree->Folder(0).size, after.tree->Folder(0).size + 9000 + cluster);

    // The tree's root itself, above the folder listed: sub stays listed.
    m_tree.File("late", 4000);
    RightClickFolder("");
    Choose(ID_RESCAN_FOLDER);
    ASSERT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();
    const std::shared_ptr<const SListing> shownLast = Frame()->ListView().Model().Shown();
    EXPECT_EQ(shownLast->path, listed + "sub/");
    EXPECT_EQ(shownLast->total, sub.total);
    EXPECT_EQ(shownLast->tree->Folder(0).size, sub.tree->Folder(0).size + 4000 + cluster);
}

TEST_F(CContextMenuTest, LargestFilesShowTheChosenFileInItsFolder) {
    StartOnFixture();
    Frame()->ShowTreePane(false);
    Frame()->ExecuteCommand(ID_VIEW_LARGEST);
    CLargestDlg* dialog = Frame()->LargestDialog();
    ASSERT_NE(dialog, nullptr);
    // The search runs on its own thread; the table fills when it ends.
    if (dialog->IsSearching()) {
        QSignalSpy searched(dialog, &CLargestDlg::SearchEnded);
        ASSERT_TRUE(searched.wait(20000));
    }
    EXPECT_FALSE(dialog->IsSearching());
    QTableWidget& table = dialog->Table();
    std::vector<std::string> paths;
    for (int row = 0; row < table.rowCount(); ++row)
        paths.push_back(table.item(row, 0)->text().toStdString() + " " +
                        table.item(row, 1)->text().toStdString());
    EXPECT_EQ(paths, (std::vector<std::string>{"5k sub/inner", "3k file.txt", "100 sub/deeper/d",
                                               "10 t\\tn\\nx\\xFF"}));

    // Enter on sub/deeper/d: the pane opens, sub/deeper is listed, d selected.
    // Keys go to the active window, as a user's do.
    ASSERT_TRUE(GiveFocus(table));
    table.setCurrentCell(2, 1);
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    QSignalSpy chosen(dialog, &CLargestDlg::FileChosen);
    QSignalSpy handled(Frame(), &CMainFrame::CommandHandled);
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(handled.count(), 0); // not the window's Enter
    ASSERT_EQ(chosen.count(), 1);
    WaitFor(ended);
    EXPECT_TRUE(Frame()->IsTreePaneShown());
    EXPECT_EQ(Frame()->ListView().Model().Shown()->path, m_tree.Root() + "/sub/deeper/");
    EXPECT_EQ(SelectedName(), "d");
    ASSERT_TRUE(m_boxes.texts.empty());

    // After a rescan the walk's tree is another: the list refuses to act.
    RunAndWait(ID_RESCAN);
    ASSERT_EQ(Frame()->LargestDialog(), dialog);
    ASSERT_TRUE(ActivateWindow(*dialog));
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_FALSE(Frame()->IsWatchingRefresh());
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(
        m_boxes.texts.front(),
        "The folders shown have changed since this list of largest files was made; choose View, Largest "
        "Files again.");
    dialog->close();
}

TEST_F(CContextMenuTest, LargestFilesSearchStopsAndEscClosesTheDialog) {
    StartOnFixture();
    Frame()->ExecuteCommand(ID_VIEW_LARGEST);
    QPointer<CLargestDlg> dialog = Frame()->LargestDialog();
    ASSERT_NE(dialog, nullptr);
    // Stopped before its result was taken: nothing is shown as found.
    dialog->StopSearch();
    EXPECT_FALSE(dialog->IsSearching());
    EXPECT_EQ(dialog->Table().rowCount(), 0);
    EXPECT_EQ(dialog->Heading().text(), "The search for the largest files was stopped.");

    Frame()->ExecuteCommand(ID_VIEW_LARGEST);
    dialog = Frame()->LargestDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(ActivateWindow(*dialog));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(dialog.isNull());
    EXPECT_EQ(Frame()->LargestDialog(), nullptr);
}

} // namespace
