/*
 * Builds the main window's furniture from the resource tables. That covers the splitter holding
 * the tree pane, list and treemap, one QAction per command registered with the router, the menus,
 * the tool bar, the path band and the status bar. BuildMenus only fetches actions the router
 * already holds, those BuildActions registered, so BuildActions is to run before it. The
 * recent-file entries of the File menu are handled apart. BuildMenus notes the menu and the place
 * they go, and FillRecentMenu rebuilds them from m_recentFiles each time that menu is about to
 * show or SetRecentFiles gives a new list.
 */
#include "ui/FrameBuilder.h"

#include "analysis/NameText.h"
#include "resources/Resources.h"
#include "shell/CommandIds.h"
#include "shell/CommandRouter.h"
#include "ui/LeftView.h"
#include "ui/PathBar.h"
#include "ui/TavrinView.h"
#include "ui/TreemapView.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

namespace {

// A recent entry's menu text is kept short; the end of a path says most.
constexpr int kRecentTextLength = 30;

// A path longer than 30 characters keeps "..." plus its last 27, for example 50 characters become
// 30. Any "&" is doubled so it is not taken for a mnemonic.
QString RecentText(int index, const SRecentFile& entry) {
    QString text = QString::fromStdString(EscapeName(entry.path));
    if (text.size() > kRecentTextLength)
        text = "..." + text.right(kRecentTextLength - 3);
    text.replace('&', "&&");
    // A scan reopens as a scan, not as the folder it names: the entry says so.
    if (entry.scan)
        text += " (scan)";
    // Index 0 yields "&1 ...", which makes the digit the item's keyboard key.
    return QString("&%1 %2").arg(index + 1).arg(text);
}

} // namespace

// Parented to the frame, so the builder is destroyed along with the window.
CFrameBuilder::CFrameBuilder(QMainWindow& frame, CCommandRouter& router)
    : QObject(&frame), m_frame(frame), m_router(router) {}

SFramePanes CFrameBuilder::BuildPanes() {
    SFramePanes panes;
    panes.splitter = new QSplitter(Qt::Horizontal, &m_frame);
    panes.splitter->setObjectName("splitter");
    panes.treeView = new CLeftView(panes.splitter);
    panes.listSplitter = new QSplitter(Qt::Vertical, panes.splitter);
    panes.listSplitter->setObjectName("listSplitter");
    panes.listView = new CTavrinView(panes.listSplitter);
    panes.treemap = new CTreemapView(panes.listSplitter);
    panes.listSplitter->addWidget(panes.listView);
    panes.listSplitter->addWidget(panes.treemap);
    // Neither the list nor the treemap can be dragged down to nothing.
    panes.listSplitter->setCollapsible(0, false);
    panes.listSplitter->setCollapsible(1, false);
    // Growing the window grows both, the list more.
    panes.listSplitter->setStretchFactor(0, 3);
    panes.listSplitter->setStretchFactor(1, 2);
    panes.treemap->hide();
    panes.splitter->addWidget(panes.treeView);
    panes.splitter->addWidget(panes.listSplitter);
    // Only the tree pane may collapse.
    panes.splitter->setCollapsible(0, true);
    panes.splitter->setCollapsible(1, false);
    // Only the list side has a stretch factor, so extra window width goes to it and the tree pane
    // keeps its width.
    panes.splitter->setStretchFactor(1, 1);
    // The tree pane starts with no width; its handle stays at the left edge.
    panes.splitter->setSizes({0, 1});
    m_frame.setCentralWidget(panes.splitter);
    return panes;
}

QAction* CFrameBuilder::MakeAction(int id, const QString& text) {
    // There is one action per id: the first call registers it, and every later call gets the same
    // action back, whatever text it passes.
    if (QAction* existing = m_router.Action(id))
        return existing;
    SCommandText command;
    command.text = text;
    command.prompt = CommandPrompt(id);
    command.tip = CommandTip(id);
    if (const SCommandResource* resource = FindCommand(id)) {
        // The text passed in is only a fallback, used when the resource table has no menu text for
        // the id.
        if (!resource->menuText.isEmpty())
            command.text = resource->menuText;
        command.shortcuts = QList<QKeySequence>(resource->keys.begin(), resource->keys.end());
        // A negative image means the command has no tool bar picture.
        if (resource->image >= 0)
            command.icon = ToolBarImage(resource->image);
    }
    return m_router.Register(id, command);
}

void CFrameBuilder::BuildActions() {
    // Every command offered anywhere: menu items, keys, buttons.
    for (const SMenu& menu : MainMenu())
        for (const SMenuItem& item : menu.items)
            if (item.id != 0 && item.id != ID_FILE_MRU_FILE1)
                MakeAction(item.id, item.text);
    for (const SAccelerator& accelerator : Accelerators())
        MakeAction(accelerator.id, CommandTip(accelerator.id));
    for (const SToolButton& button : ::ToolBar())
        if (button.id != 0)
            MakeAction(button.id, CommandTip(button.id));
    for (const SMenuItem& item : ::ContextMenu())
        if (item.id != 0)
            MakeAction(item.id, item.text);
    // Exactly one list style is pressed.
    m_router.MakeRadioGroup({ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST, ID_VIEW_DETAILS});
}

void CFrameBuilder::BuildMenus() {
    for (const SMenu& menu : MainMenu()) {
        QMenu* popup = m_frame.menuBar()->addMenu(menu.title);
        m_router.WatchMenu(popup);
        // After the recent slot, the next item, separator or action, becomes the anchor the recent
        // entries are inserted before.
        bool recentNext = false;
        for (const SMenuItem& item : menu.items) {
            if (item.id == 0) {
                QAction* separator = popup->addSeparator();
                if (recentNext) {
                    m_pRecentAnchor = separator;
                    recentNext = false;
                }
                continue;
            }
            // The slot itself adds nothing to the menu and only records which menu holds the
            // recent entries.
            if (item.id == ID_FILE_MRU_FILE1) {
                m_pFileMenu = popup;
                recentNext = true;
                continue;
            }
            QAction* action = m_router.Action(item.id);
            popup->addAction(action);
            if (recentNext) {
                m_pRecentAnchor = action;
                recentNext = false;
            }
        }
    }
    if (m_pFileMenu) {
        connect(m_pFileMenu, &QMenu::aboutToShow, this, &CFrameBuilder::FillRecentMenu);
        // Filling once now puts the placeholder in the menu before it is ever opened.
        FillRecentMenu();
    }
}

void CFrameBuilder::BuildBars() {
    m_pToolBar = m_frame.addToolBar("Standard");
    m_pToolBar->setObjectName("toolBar");
    m_pToolBar->setMovable(false);
    m_pToolBar->setIconSize(QSize(16, 16));
    for (const SToolButton& button : ::ToolBar()) {
        if (button.id == 0)
            m_pToolBar->addSeparator();
        else
            m_buttons[button.id] = m_router.AddToToolBar(m_pToolBar, button.id);
    }

    // The break puts the path band on its own row below the tool bar.
    m_frame.addToolBarBreak(Qt::TopToolBarArea);
    m_pPathBand = m_frame.addToolBar("Path");
    m_pPathBand->setObjectName("pathBand");
    m_pPathBand->setMovable(false);
    m_pPathBar = new CPathBar(m_pPathBand);
    m_pPathBand->addWidget(m_pPathBar);

    m_pMessagePane = new QLabel(m_frame.statusBar());
    m_pMessagePane->setObjectName("messagePane");
    m_pMessagePane->setTextFormat(Qt::PlainText);
    // A minimum width of 1 lets the status bar shrink the label below its text's width rather than
    // widen the window.
    m_pMessagePane->setMinimumWidth(1);
    // Stretch 1 gives the message pane all the spare width, pushing the progress bar and
    // indicators to the right.
    m_frame.statusBar()->addWidget(m_pMessagePane, 1);
    m_pProgressBar = new QProgressBar(m_frame.statusBar());
    m_pProgressBar->setObjectName("progressBar");
    m_pProgressBar->setRange(0, 100);
    m_pProgressBar->setFormat("%p%");
    m_pProgressBar->setMaximumWidth(160);
    m_pProgressBar->hide();
    m_frame.statusBar()->addWidget(m_pProgressBar);
    for (int id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
        auto* indicator = new QLabel(LoadString(id), m_frame.statusBar());
        indicator->setAlignment(Qt::AlignCenter);
        indicator->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Qt cannot tell the state of the lock keys on every platform, so an
        // indicator that cannot be known is shown greyed, never lit by guess.
        indicator->setEnabled(false);
        m_frame.statusBar()->addPermanentWidget(indicator);
        m_indicators.push_back(indicator);
    }
}

void CFrameBuilder::FillRecentMenu() {
    if (!m_pFileMenu)
        return;
    for (QAction* action : m_recentActions) {
        // The action is only removed from the menu, not deleted: the router still holds it, and
        // MakeAction hands it back for the same id next time.
        m_pFileMenu->removeAction(action);
    }
    m_recentActions.clear();
    if (m_recentFiles.empty()) {
        // The greyed placeholder of the empty list.
        QAction* placeholder = MakeAction(ID_FILE_MRU_FILE1, "Recent File");
        // The id may already have been registered with a recent file's text, so the placeholder
        // text is set again.
        placeholder->setText("Recent File");
        // With no anchor, insertAction appends at the menu's end.
        m_pFileMenu->insertAction(m_pRecentAnchor, placeholder);
        m_recentActions.push_back(placeholder);
        return;
    }
    for (std::size_t i = 0; i < m_recentFiles.size(); ++i) {
        // Ids run on from ID_FILE_MRU_FILE1, so the third entry is ID_FILE_MRU_FILE1 + 2 and is
        // labelled "&3". Each entry is inserted before the same anchor, so the menu keeps the
        // list's order.
        const int id = ID_FILE_MRU_FILE1 + static_cast<int>(i);
        QAction* action = MakeAction(id, QString());
        action->setText(RecentText(static_cast<int>(i), m_recentFiles[i]));
        m_pFileMenu->insertAction(m_pRecentAnchor, action);
        m_recentActions.push_back(action);
    }
}

void CFrameBuilder::SetRecentFiles(const std::vector<SRecentFile>& entries) {
    m_recentFiles = entries;
    FillRecentMenu();
}

QAction* CFrameBuilder::ButtonAction(int id) const {
    auto found = m_buttons.find(id);
    // nullptr for an id that has no button on the tool bar.
    return found == m_buttons.end() ? nullptr : found->second;
}
