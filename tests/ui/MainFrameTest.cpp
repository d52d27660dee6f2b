#include "app/WindowFixture.h"

#include "platform/CommandIds.h"
#include "ui/LeftView.h"
#include "ui/PathBar.h"
#include "ui/TavrinView.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace {

class CMainFrameTest : public CWindowTest {
  protected:
    // Shows the window on path and makes it the active one, so that its keys
    // reach it.
    void StartActive(const std::string& path) {
        Start({path});
        Frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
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
    StartActive(m_tree.Root());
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

    Frame()->ExecuteCommand(ID_APP_ABOUT);
    EXPECT_EQ(m_dialogs.aboutAsked, (std::vector<std::string>{m_pApp->Document().GetPath()}));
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

// A walker that counts one entry and then holds the walk until it is
// cancelled, so a refresh is seen while it runs.
class CHeldWalker : public IFolderWalker {
  public:
    TByteCount FolderSizeOnDisk(const std::string&, const SWalkControl& control) override {
        Hold(control);
        return 0;
    }
    SFolderListing ListFolder(const std::string&, const SWalkControl& control) override {
        Hold(control);
        SFolderListing listing;
        listing.cancelled = true;
        return listing;
    }

  private:
    static void Hold(const SWalkControl& control) {
        if (control.counted)
            control.counted->store(1);
        while (control.cancel && !control.cancel->load())
            std::this_thread::yield();
    }
};

// While a refresh runs the window shows the count, takes no command (F5 is
// ignored), and Esc stops it; the list then shows what was complete.
TEST_F(CMainFrameTest, EscStopsARunningRefreshAndOtherInputWaits) {
    CHeldWalker held;
    m_pApp = std::make_unique<CTavrinApp>(held, m_disk, m_dialogs, m_boxes, m_tree.Root());
    m_dialogs.diskAnswers = {std::nullopt};
    Start({});
    Frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));

    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    Frame()->ExecuteCommand(ID_RESCAN);
    ASSERT_TRUE(Frame()->IsWatchingRefresh());
    EXPECT_FALSE(Frame()->CommandAction(ID_RESCAN)->isEnabled());
    // The count shows up while the walk is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame()->MessageText() == "1 entries counted"; }, 10000));
    QTest::keyClick(Frame(), Qt::Key_F5);
    QTest::keyClick(Frame(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(m_dialogs.diskAsked.size() == 1u);
    EXPECT_TRUE(Frame()->IsWatchingRefresh());

    QTest::keyClick(Frame(), Qt::Key_Escape);
    WaitFor(ended);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(Frame()->IsWatchingRefresh());
    EXPECT_TRUE(m_pApp->Document().GetListing().stopped);
    EXPECT_TRUE(Frame()->CommandAction(ID_RESCAN)->isEnabled());
    EXPECT_TRUE(m_boxes.texts.empty());
}

} // namespace
