#include "shell/CommandRouter.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace {
const char* const kCommandProperty = "tavrinCommand";
} // namespace

CCommandRouter::CCommandRouter(QWidget* window, IMessageBoxes& boxes, QString idleText, QObject* parent)
    : QObject(parent), m_pWindow(window), m_boxes(boxes), m_strIdle(std::move(idleText)) {
    // Keys reach the focused widget before any window-wide filter sees them.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

CCommandRouter::~CCommandRouter() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

QAction* CCommandRouter::Register(int id, const SCommandText& text) {
    QAction* action = Action(id);
    if (action == nullptr) {
        action = new QAction(m_pWindow);
        action->setProperty(kCommandProperty, id);
        // Keys belong to the window, not to the menu or bar showing the
        // action, so they work wherever the focus is in the window.
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(false);
        m_pWindow->addAction(action);
        // Every trigger of the action (menu item, key, button) is a command.
        connect(action, &QAction::triggered, this, [this, id] { Execute(id, ECommandSource::MenuOrKey); });
        m_actions[id] = action;
    }
    action->setText(text.text);
    action->setShortcuts(text.shortcuts);
    m_tips[id] = text.tip.isEmpty() ? QString(text.text).remove(QLatin1Char('&')) : text.tip;
    action->setToolTip(m_tips[id]);
    action->setIcon(text.icon);
    m_prompts[id] = text.prompt;
    m_reasons.erase(id);
    return action;
}

QAction* CCommandRouter::Action(int id) const {
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

void CCommandRouter::SetRoute(std::function<std::vector<ICommandTarget*>()> route) {
    m_route = std::move(route);
}

void CCommandRouter::MakeRadioGroup(const std::vector<int>& ids) {
    auto* group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const int id : ids) {
        if (QAction* action = Action(id)) {
            action->setCheckable(true);
            group->addAction(action);
        }
    }
    m_radioGroups.push_back(group);
}

bool CCommandRouter::Query(int id, SCommandUI& ui) const {
    if (!m_route) {
        return false;
    }
    for (ICommandTarget* target : m_route()) {
        SCommandUI answer;
        if (target != nullptr && target->OnUpdateCommand(id, answer)) {
            ui = answer;
            return true;
        }
    }
    return false;
}

bool CCommandRouter::Execute(int id, ECommandSource source) {
    // A command may close the window that owns this router (Exit).
    const QPointer<CCommandRouter> alive(this);
    bool handled = false;
    const bool finished = RunCommand(
        [&] {
            // A key or a stale button may arrive between two update passes: the
            // route decides afresh whether the command may run.
            SCommandUI ui;
            if (!Query(id, ui) || !ui.enabled) {
                return;
            }
            for (ICommandTarget* target : m_route()) {
                if (target != nullptr && target->OnCommand(id)) {
                    handled = true;
                    return;
                }
            }
        },
        source, m_boxes);
    // Qt flips a checkable action's mark on its own when it is triggered; the
    // route says what the mark really is.
    if (alive) {
        UpdateCommands();
        if (handled || !finished)
            emit Handled(id);
    }
    return handled || !finished;
}

namespace {

struct SSilentBoxes : IMessageBoxes {
    EMessageAnswer Show(const QString&, EMessageButtons, EMessageIcon) override { return EMessageAnswer::No; }
};

void Apply(QAction* action, const SCommandUI& ui, const QString& tip) {
    action->setEnabled(ui.enabled);
    // A button disabled for a reason says it where the pointer rests.
    action->setToolTip(!ui.enabled && ui.reason != nullptr ? tip + " (" + QString::fromUtf8(ui.reason) + ")"
                                                           : tip);
    if (ui.checkable || action->actionGroup() != nullptr) {
        action->setCheckable(true);
        action->setChecked(ui.checked);
    } else {
        action->setChecked(false);
        action->setCheckable(false);
    }
}

} // namespace

void CCommandRouter::UpdateCommands() {
    // A box shown by a failing update handler runs a nested event loop, in
    // which a menu or a command could start the same pass again.
    if (m_bUpdating) {
        return;
    }
    m_bUpdating = true;
    for (const auto& [id, action] : m_actions) {
        SCommandUI ui;
        bool answered = false;
        // The pass runs after every command and state change: a handler that
        // keeps failing is reported once, not in a stream of boxes.
        SSilentBoxes silent;
        IMessageBoxes& boxes = m_failedUpdates.count(id) != 0 ? static_cast<IMessageBoxes&>(silent) : m_boxes;
        if (!RunCommand([&] { answered = Query(id, ui); }, ECommandSource::Other, boxes)) {
            m_failedUpdates.insert(id);
            answered = false;
        }
        if (!answered) {
            ui = SCommandUI{};
            ui.enabled = false;
        }
        if (!ui.enabled && ui.reason != nullptr)
            m_reasons[id] = QString::fromUtf8(ui.reason);
        else
            m_reasons.erase(id);
        const QString& tip = m_tips[id];
        Apply(action, ui, tip);
        const auto [first, last] = m_buttons.equal_range(id);
        for (auto button = first; button != last; ++button) {
            Apply(button->second, ui, tip);
        }
    }
    m_bUpdating = false;
}

void CCommandRouter::WatchMenu(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, &CCommandRouter::UpdateCommands);
    connect(menu, &QMenu::hovered, this, &CCommandRouter::OnHovered);
    connect(menu, &QMenu::aboutToHide, this, &CCommandRouter::PromptEnded);
}

QAction* CCommandRouter::AddToToolBar(QToolBar* toolBar, int id) {
    const QAction* command = Action(id);
    if (command == nullptr) {
        return nullptr;
    }
    // A button of its own rather than the command's action, so that a click
    // is told apart from the command's key and menu item.
    auto* button = new QAction(command->icon(), command->text(), toolBar);
    button->setToolTip(command->toolTip());
    button->setProperty(kCommandProperty, id);
    button->setEnabled(command->isEnabled());
    button->setCheckable(command->isCheckable());
    button->setChecked(command->isChecked());
    connect(button, &QAction::triggered, this, [this, id] { Execute(id, ECommandSource::Other); });
    toolBar->addAction(button);
    if (QWidget* widget = toolBar->widgetForAction(button)) {
        widget->installEventFilter(this);
    }
    m_buttons.emplace(id, button);
    return button;
}

QString CCommandRouter::Prompt(int id) const {
    if (const auto reason = m_reasons.find(id); reason != m_reasons.end())
        return reason->second;
    const auto found = m_prompts.find(id);
    return found == m_prompts.end() ? QString() : found->second;
}

void CCommandRouter::OnHovered(QAction* action) {
    const QVariant id = action->property(kCommandProperty);
    emit PromptChanged(id.isValid() ? Prompt(id.toInt()) : m_strIdle);
}

bool CCommandRouter::IsDisabledCommandKey(QObject* watched, const QEvent& event) const {
    if (event.type() != QEvent::ShortcutOverride && event.type() != QEvent::KeyPress)
        return false;
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (widget == nullptr || widget->window() != m_pWindow)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    const QKeySequence pressed(key.keyCombination().key() |
                               (key.keyCombination().keyboardModifiers() & ~Qt::KeypadModifier));
    bool disabled = false;
    for (const auto& [id, action] : m_actions) {
        for (const QKeySequence& shortcut : action->shortcuts()) {
            if (shortcut != pressed)
                continue;
            if (action->isEnabled())
                return false; // the key has a command that runs
            disabled = true;
        }
    }
    return disabled;
}

bool CCommandRouter::eventFilter(QObject* watched, QEvent* event) {
    if (IsDisabledCommandKey(watched, *event)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto* button = qobject_cast<QToolButton*>(watched)) {
            if (event->type() == QEvent::Enter && button->defaultAction() != nullptr &&
                button->defaultAction()->property(kCommandProperty).isValid()) {
                OnHovered(button->defaultAction());
            } else {
                emit PromptEnded();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
