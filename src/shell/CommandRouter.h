#pragma once

// Commands on Qt: one QAction per command identifier, wherever the command is
// offered (menu item, key, tool-bar button), and a route of targets that
// handle them. A command goes to the first target on the route whose
// OnCommand takes it (the active view, its document, the frame, the
// application), inside the one place that catches failures. The update pass
// asks the same route for each command's state; a command nobody answers for
// is disabled everywhere, its key included.

#include "shell/CommandTarget.h"
#include "shell/FailureReport.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <set>
#include <vector>

class QActionGroup;
class QMenu;
class QToolBar;
class QWidget;

// What a command shows: its menu text (with '&' mnemonic), keys, status-bar
// prompt, tooltip and tool-bar image.
struct SCommandText {
    QString text;
    QList<QKeySequence> shortcuts;
    QString prompt;
    QString tip;
    QIcon icon;
};

class CCommandRouter : public QObject {
    Q_OBJECT
  public:
    // window receives the commands' keys (they work wherever the focus is in
    // it); boxes shows failures; idleText is what the message pane shows when
    // no prompt is up ("Ready").
    CCommandRouter(QWidget* window, IMessageBoxes& boxes, QString idleText, QObject* parent = nullptr);
    ~CCommandRouter() override;

    // Creates the command's action (owned by the window) from text, with its
    // keys active in the whole window. Registering an id again returns the
    // existing action with its texts replaced.
    QAction* Register(int id, const SCommandText& text);

    // The action of id, or nullptr when id is not registered.
    QAction* Action(int id) const;

    // The targets, asked in order, every time a command runs or is updated.
    void SetRoute(std::function<std::vector<ICommandTarget*>()> route);

    // Puts the commands in an exclusive group: their marks are radio marks and
    // at most one of them is checked.
    void MakeRadioGroup(const std::vector<int>& ids);

    // Runs id through the route when the route enables it. Returns true when a
    // target handled it (a failure in the handler is reported and counts as
    // handled); false when it is disabled or nobody took it. Never throws.
    bool Execute(int id, ECommandSource source);

    // Sets every registered action's enabled state and mark from the first
    // target on the route that answers for it; unanswered ones are disabled
    // and unmarked. Runs before a watched menu shows and after every command;
    // whoever changes a state the route answers from (the active view, a
    // refresh that starts or ends, the recent list) calls it then, so no
    // state is ever stale and nothing polls. An update handler that throws is reported once
    // (its command then counts as unanswered every time it throws).
    void UpdateCommands();

    // Updates the commands before menu shows, sends the prompt of the
    // highlighted item (the idle text when it highlights none), and says when
    // it closes (PromptEnded).
    void WatchMenu(QMenu* menu);

    // Adds a button for id (registered before) to toolBar and returns its
    // action. The button shows the command's image, tip and state, runs the
    // command as coming from a control (ECommandSource::Other: it sends no
    // key or menu command), and sends the command's prompt while the pointer
    // rests on it, then PromptEnded when it leaves.
    QAction* AddToToolBar(QToolBar* toolBar, int id);

    // The prompt of id ("" when it has none), or, while the route disables
    // it with a reason, that reason; and the idle text.
    QString Prompt(int id) const;
    const QString& IdleText() const { return m_strIdle; }

  signals:
    // The message pane's text while a menu item is highlighted or the pointer
    // rests on a tool-bar button.
    void PromptChanged(const QString& text);
    // A watched menu closed, or the pointer left a tool-bar button: the
    // message pane shows again what it showed before the prompts.
    void PromptEnded();
    // A target on the route took command id (its handler may have failed).
    void Handled(int id);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // True when event is the key of a disabled command, pressed in the
    // window: such a key does nothing, also where the focused widget has a
    // meaning of its own for it (Ctrl+C in an edit or in the list).
    bool IsDisabledCommandKey(QObject* watched, const QEvent& event) const;
    // The state the route gives id; false when nobody answers.
    bool Query(int id, SCommandUI& ui) const;
    void OnHovered(QAction* action);

    QWidget* m_pWindow;
    IMessageBoxes& m_boxes;
    QString m_strIdle;
    std::function<std::vector<ICommandTarget*>()> m_route;
    std::map<int, QAction*> m_actions;
    std::multimap<int, QAction*> m_buttons;
    std::map<int, QString> m_prompts;
    std::map<int, QString> m_tips;    // as registered
    std::map<int, QString> m_reasons; // of the commands disabled with one, as of the last update
    std::vector<QActionGroup*> m_radioGroups;
    std::set<int> m_failedUpdates; // update handlers that threw, reported once
    bool m_bUpdating = false;
};
