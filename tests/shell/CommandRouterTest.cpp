#include "shell/CommandRouter.h"
#include "RecordingMessageBoxes.h"
#include "WindowFocus.h"
#include "shell/CommandIds.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// A target on the route: it answers for the commands it is given, with the
// state given, and records every command it handles in a log shared by the
// route.
class CFakeTarget : public ICommandTarget {
  public:
    CFakeTarget(std::string name, std::vector<std::string>& log) : m_strName(std::move(name)), m_log(log) {}

    void Handle(int id, SCommandUI ui = {}, std::function<void()> action = {}) {
        m_handled[id] = {ui, std::move(action)};
    }

    bool OnCommand(int id) override {
        const auto found = m_handled.find(id);
        if (found == m_handled.end()) {
            return false;
        }
        m_log.push_back(m_strName + ":" + std::to_string(id));
        if (found->second.action) {
            found->second.action();
        }
        return true;
    }

    bool OnUpdateCommand(int id, SCommandUI& ui) override {
        const auto found = m_handled.find(id);
        if (found == m_handled.end()) {
            return false;
        }
        ui = found->second.ui;
        return true;
    }

  private:
    struct SHandler {
        SCommandUI ui;
        std::function<void()> action;
    };
    std::string m_strName;
    std::vector<std::string>& m_log;
    std::map<int, SHandler> m_handled;
};

SCommandUI Disabled() {
    SCommandUI ui;
    ui.enabled = false;
    return ui;
}

SCommandUI Radio(bool on) {
    SCommandUI ui;
    ui.SetRadio(on);
    return ui;
}

// A main window with a menu, a tool bar and a focusable edit, the four usual
// targets on the route and the commands the tests use, with their keys.
class CommandRouterTest : public testing::Test {
  protected:
    void SetUp() override {
        m_window = std::make_unique<QMainWindow>();
        m_router = std::make_unique<CCommandRouter>(m_window.get(), m_boxes, "Ready");
        m_router->SetRoute([this] {
            return std::vector<ICommandTarget*>{&m_view, &m_doc, &m_frame, &m_app};
        });
        const std::vector<std::pair<int, SCommandText>> commands = {
            {ID_GO_UP, {"Up", {QKeySequence(Qt::Key_Backspace)}, "Go to the parent folder", "Up", {}}},
            {ID_RESCAN,
             {"Rescan",
              {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)},
              "Rescan",
              "Rescan",
              {}}},
            {ID_DELETE_ENTRY,
             {"Delete", {QKeySequence(Qt::Key_Delete)}, "Delete the selection", "Delete", {}}},
            {ID_EDIT_COPY, {"&Copy\tCtrl+C", {QKeySequence(Qt::CTRL | Qt::Key_C)}, "Copy", "Copy", {}}},
            {ID_APP_ABOUT, {"&About tavrin...", {}, "Display program information", "About", {}}},
            {ID_VIEW_LARGEICON, {"Large Icons", {}, "Large icons", "Large Icons", {}}},
            {ID_VIEW_SMALLICON, {"Small Icons", {}, "Small icons", "Small Icons", {}}},
            {ID_VIEW_LIST, {"List", {}, "List", "List", {}}},
            {ID_VIEW_DETAILS, {"Details", {QKeySequence(Qt::CTRL | Qt::Key_D)}, "Details", "Details", {}}},
            {ID_VIEW_TOOLBAR, {"&Toolbar", {}, "Show or hide the toolbar", "Toggle ToolBar", {}}},
        };
        for (const auto& [id, text] : commands) {
            m_router->Register(id, text);
        }
        m_router->MakeRadioGroup({ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST, ID_VIEW_DETAILS});

        m_menu = m_window->menuBar()->addMenu("&View");
        m_menu->addAction(m_router->Action(ID_APP_ABOUT));
        m_menu->addAction(m_router->Action(ID_EDIT_COPY));
        m_menu->addSeparator();
        m_menu->addAction(m_router->Action(ID_VIEW_DETAILS));
        m_router->WatchMenu(m_menu);
        m_toolBar = m_window->addToolBar("Standard");
        for (int id : {ID_GO_UP, ID_DELETE_ENTRY, ID_VIEW_DETAILS}) {
            m_buttons[id] = m_router->AddToToolBar(m_toolBar, id);
        }
        m_edit = new QLineEdit(m_window.get());
        m_edit->setReadOnly(true);
        m_window->setCentralWidget(m_edit);

        m_window->show();
        ASSERT_TRUE(GiveFocus(*m_edit));
    }

    void Press(QKeySequence key) {
        m_router->UpdateCommands();
        QTest::keySequence(m_window.get(), key);
    }

    QToolButton* Button(int id) {
        return qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_buttons.at(id)));
    }

    std::vector<std::string> m_log;
    CFakeTarget m_view{"view", m_log};
    CFakeTarget m_doc{"doc", m_log};
    CFakeTarget m_frame{"frame", m_log};
    CFakeTarget m_app{"app", m_log};
    CRecordingMessageBoxes m_boxes;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<CCommandRouter> m_router;
    QMenu* m_menu = nullptr;
    QToolBar* m_toolBar = nullptr;
    QLineEdit* m_edit = nullptr;
    std::map<int, QAction*> m_buttons;
};

// The first target on the route that handles a command gets it, and only it;
// keys reach the route wherever the focus is in the window.
TEST_F(CommandRouterTest, CommandGoesToTheFirstTargetThatHandlesIt) {
    m_doc.Handle(ID_GO_UP);
    m_frame.Handle(ID_GO_UP);
    m_app.Handle(ID_GO_UP);
    m_frame.Handle(ID_RESCAN);
    m_app.Handle(ID_RESCAN);
    m_app.Handle(ID_APP_ABOUT);
    m_view.Handle(ID_VIEW_DETAILS);
    m_frame.Handle(ID_VIEW_DETAILS);

    ASSERT_TRUE(m_edit->hasFocus());
    Press(QKeySequence(Qt::Key_Backspace));
    Press(QKeySequence(Qt::Key_F5));
    Press(QKeySequence(Qt::CTRL | Qt::Key_R));
    Press(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_router->Action(ID_APP_ABOUT)->trigger();
    EXPECT_EQ(m_log, (std::vector<std::string>{"doc:32771", "frame:32775", "frame:32775", "view:59411",
                                               "app:57664"}));
    EXPECT_TRUE(m_boxes.m_boxes.empty());
}

// The state comes from the first target that answers; a command nobody
// answers for, or one answered as disabled, is disabled on its menu item,
// its button and its key, even where a later target would have run it.
TEST_F(CommandRouterTest, UnansweredOrDisabledCommandIsOffEverywhere) {
    m_doc.Handle(ID_DELETE_ENTRY, Disabled());
    m_app.Handle(ID_DELETE_ENTRY); // must never be reached
    m_view.Handle(ID_GO_UP);
    m_router->UpdateCommands();

    for (int id : {ID_DELETE_ENTRY, ID_EDIT_COPY, ID_RESCAN}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(m_router->Action(id)->isEnabled());
        EXPECT_FALSE(m_router->Execute(id, ECommandSource::MenuOrKey));
    }
    EXPECT_TRUE(m_router->Action(ID_GO_UP)->isEnabled());
    EXPECT_TRUE(Button(ID_GO_UP)->isEnabled());
    EXPECT_FALSE(Button(ID_DELETE_ENTRY)->isEnabled());

    Press(QKeySequence(Qt::Key_Delete));
    Press(QKeySequence(Qt::CTRL | Qt::Key_C));
    QTest::mouseClick(Button(ID_DELETE_ENTRY), Qt::LeftButton);
    m_menu->popup(QPoint(0, 0));
    EXPECT_FALSE(m_router->Action(ID_EDIT_COPY)->isEnabled());
    m_menu->setActiveAction(m_router->Action(ID_EDIT_COPY));
    QTest::keyClick(m_menu, Qt::Key_Return);
    m_menu->close();
    EXPECT_TRUE(m_log.empty());

    // The state is asked afresh when the command comes: a key that arrives
    // before the next update pass cannot run a command that was just turned off.
    m_view.Handle(ID_GO_UP, Disabled());
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    EXPECT_TRUE(m_log.empty());
}

// A failure in a handler becomes exactly one box with its text; the event
// loop goes on and the next command runs.
TEST_F(CommandRouterTest, FailureInAHandlerIsReportedOnceAndTheLoopGoesOn) {
    int rescans = 0;
    m_doc.Handle(ID_GO_UP, {}, [] { throw std::runtime_error("/data is gone"); });
    m_doc.Handle(ID_RESCAN, {}, [&] { ++rescans; });

    Press(QKeySequence(Qt::Key_Backspace));
    ASSERT_EQ(m_boxes.m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes.m_boxes[0].text, "/data is gone");
    EXPECT_EQ(m_boxes.m_boxes[0].icon, EMessageIcon::Stop);

    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 5000));
    Press(QKeySequence(Qt::Key_F5));
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(m_boxes.m_boxes.size(), 1u);

    // A failure without text reads "Command failed." from a key or menu item
    // and "Internal application error." from a tool-bar button.
    struct SNoText : std::exception {
        const char* what() const noexcept override { return ""; }
    };
    m_doc.Handle(ID_DELETE_ENTRY, {}, [] { throw SNoText(); });
    Press(QKeySequence(Qt::Key_Delete));
    QTest::mouseClick(Button(ID_DELETE_ENTRY), Qt::LeftButton);
    ASSERT_EQ(m_boxes.m_boxes.size(), 3u);
    EXPECT_EQ(m_boxes.m_boxes[1].text, "Command failed.");
    EXPECT_EQ(m_boxes.m_boxes[2].text, "Internal application error.");
    m_boxes.m_boxes.resize(1);

    // An update handler that throws is reported the same way, and its
    // command counts as unanswered.
    class CThrowingUpdate : public ICommandTarget {
      public:
        bool OnCommand(int) override { return false; }
        bool OnUpdateCommand(int id, SCommandUI&) override {
            if (id == ID_RESCAN) {
                throw std::runtime_error("update failed");
            }
            return false;
        }
    } throwing;
    m_router->SetRoute([&] { return std::vector<ICommandTarget*>{&throwing, &m_doc}; });
    m_router->UpdateCommands();
    EXPECT_FALSE(m_router->Action(ID_RESCAN)->isEnabled());
    ASSERT_EQ(m_boxes.m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes.m_boxes[1].text, "update failed");
    // The pass repeats on its timer; the failure is not shown again.
    m_router->UpdateCommands();
    m_router->UpdateCommands();
    EXPECT_EQ(m_boxes.m_boxes.size(), 2u);
    EXPECT_FALSE(m_router->Action(ID_RESCAN)->isEnabled());
}

// A command may end the window, and the router with it (Exit): nothing of
// the router is touched after the command.
TEST_F(CommandRouterTest, CommandThatDestroysTheRouterEndsCleanly) {
    bool ran = false;
    m_app.Handle(ID_RESCAN, {}, [&] {
        ran = true;
        m_router.reset();
    });
    Press(QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(ran);
    EXPECT_EQ(m_router, nullptr);
}

// Radio marks follow the route and at most one of a group is on, also after
// Qt has flipped the triggered one on its own.
TEST_F(CommandRouterTest, RadioMarksAreExclusiveAndFollowTheRoute) {
    const std::vector<int> styles = {ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST, ID_VIEW_DETAILS};
    int current = ID_VIEW_LIST;
    const auto answer = [&] {
        for (int id : styles) {
            m_frame.Handle(id, Radio(id == current), [&current, id] { current = id; });
        }
    };
    answer();
    const auto checked = [&] {
        std::vector<int> on;
        for (int id : styles) {
            EXPECT_TRUE(m_router->Action(id)->isCheckable());
            if (m_router->Action(id)->isChecked()) {
                on.push_back(id);
            }
        }
        return on;
    };
    m_router->UpdateCommands();
    EXPECT_EQ(checked(), std::vector<int>{ID_VIEW_LIST});
    EXPECT_NE(m_router->Action(ID_VIEW_LIST)->actionGroup(), nullptr);

    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(current, ID_VIEW_DETAILS);
    answer();
    m_router->UpdateCommands();
    EXPECT_EQ(checked(), std::vector<int>{ID_VIEW_DETAILS});
    EXPECT_TRUE(Button(ID_VIEW_DETAILS)->isChecked()) << "the style's button is pressed";

    // Triggering the pressed one again leaves it pressed.
    m_router->Action(ID_VIEW_DETAILS)->trigger();
    EXPECT_EQ(checked(), std::vector<int>{ID_VIEW_DETAILS});

    // A check mark outside a group follows the route both ways.
    bool toolBarShown = true;
    SCommandUI mark;
    mark.SetCheck(true);
    m_frame.Handle(ID_VIEW_TOOLBAR, mark, [&] { toolBarShown = !toolBarShown; });
    m_router->UpdateCommands();
    EXPECT_TRUE(m_router->Action(ID_VIEW_TOOLBAR)->isChecked());
    m_router->Action(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_FALSE(toolBarShown);
    EXPECT_TRUE(m_router->Action(ID_VIEW_TOOLBAR)->isChecked()) << "the route still says checked";
}

// The update pass runs by itself, without any command or menu.
TEST_F(CommandRouterTest, StatesFollowTheRouteAfterEveryCommand) {
    // Nothing polls: a state changes when the owner says it did...
    m_doc.Handle(ID_RESCAN);
    m_router->UpdateCommands();
    EXPECT_TRUE(m_router->Action(ID_RESCAN)->isEnabled());
    // ...and after every command, whichever it was.
    m_doc.Handle(ID_RESCAN, Disabled());
    m_doc.Handle(ID_GO_UP);
    m_router->UpdateCommands();
    m_router->Execute(ID_GO_UP, ECommandSource::MenuOrKey);
    EXPECT_FALSE(m_router->Action(ID_RESCAN)->isEnabled());

    // Opening a menu updates its items at once.
    m_app.Handle(ID_APP_ABOUT);
    EXPECT_FALSE(m_router->Action(ID_APP_ABOUT)->isEnabled());
    m_menu->popup(QPoint(0, 0));
    EXPECT_TRUE(m_router->Action(ID_APP_ABOUT)->isEnabled());
    m_menu->close();
}

// The message pane shows a command's prompt while its menu item is
// highlighted or the pointer rests on its button; the menu closing and the
// pointer leaving the button both end the prompt.
TEST_F(CommandRouterTest, HoverShowsThePromptUntilTheMenuOrButtonIsLeft) {
    m_app.Handle(ID_APP_ABOUT);
    m_doc.Handle(ID_GO_UP);
    QSignalSpy prompts(m_router.get(), &CCommandRouter::PromptChanged);
    QSignalSpy closed(m_router.get(), &CCommandRouter::PromptEnded);
    const auto last = [&] { return prompts.isEmpty() ? QString() : prompts.takeLast().at(0).toString(); };

    m_menu->popup(QPoint(0, 0));
    m_menu->setActiveAction(m_router->Action(ID_APP_ABOUT));
    EXPECT_EQ(last(), "Display program information");
    m_menu->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(prompts.isEmpty());

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(Button(ID_GO_UP), &enter);
    EXPECT_EQ(last(), "Go to the parent folder");
    prompts.clear();
    const qsizetype ended = closed.count();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Button(ID_GO_UP), &leave);
    EXPECT_GT(closed.count(), ended);
    EXPECT_TRUE(prompts.isEmpty()); // no idle text over what the pane showed
}

} // namespace
