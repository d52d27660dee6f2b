#include "ui/MainFrame.h"

#include "analysis/Errors.h"
#include "analysis/NameText.h"
#include "analysis/SummaryLine.h"
#include "analysis/TimeText.h"
#include "commands/TavrinDoc.h"
#include "platform/EntryIdentity.h"
#include "resources/Resources.h"
#include "shell/CommandIds.h"
#include "shell/CommandRouter.h"
#include "shell/DesktopLauncher.h"
#include "shell/FailureReport.h"
#include "shell/UserInput.h"
#include "shell/WaitCursor.h"
#include "ui/AsideWork.h"
#include "ui/EntryCommands.h"
#include "ui/FolderTreeModel.h"
#include "ui/FrameBuilder.h"
#include "ui/GoneDlg.h"
#include "ui/ImportedScanCommands.h"
#include "ui/LargestDlg.h"
#include "ui/LeftView.h"
#include "ui/ListingModel.h"
#include "ui/PathBar.h"
#include "ui/RefreshWatch.h"
#include "ui/TavrinView.h"
#include "ui/TreemapView.h"
#include "ui/ViewCoordinator.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

// Offers the application's Exit and nothing else.
class CExitOnly : public ICommandTarget {
  public:
    explicit CExitOnly(ICommandTarget& application) : m_application(application) {}
    bool OnCommand(int id) override { return id == ID_APP_EXIT && m_application.OnCommand(id); }
    bool OnUpdateCommand(int id, SCommandUI& ui) override {
        if (id != ID_APP_EXIT)
            return false;
        ui.enabled = true;
        return true;
    }

  private:
    ICommandTarget& m_application;
};

// The summary after it names the rows cut short; each is marked "?".
std::string StoppedText() {
    return "Stopped: the listing is incomplete. ";
}

// A folder whose reading failed part way shows what was read, and says so.
std::string PartlyReadText(const SListing& listing) {
    return "Could not read all of " + EscapeName(listing.path) + ": " + SystemErrorText(listing.error) + ". ";
}

// When a listing read from the tree of an earlier walk was walked: the time
// alone on the day it is shown, the date too on another day.
std::string WalkedText(std::int64_t walkedAt) {
    const std::string full = FormatModifiedTime(walkedAt);
    const std::string today = FormatModifiedTime(std::time(nullptr));
    // "07/Mar/2006 09:05:01": the date is all before the space.
    const std::size_t space = full.find(' ');
    if (space != std::string::npos && today.compare(0, space + 1, full, 0, space + 1) == 0)
        return " (walked " + full.substr(space + 1) + ")";
    return full.empty() ? std::string() : " (walked " + full + ")";
}

bool IsStyleCommand(int id) {
    return id >= ID_VIEW_SMALLICON && id <= ID_VIEW_BYNAME;
}

} // namespace

CMainFrame::CMainFrame(CTavrinDoc& doc, ICommandTarget& documentTarget, ICommandTarget& application,
                       IMessageBoxes& boxes, QWidget* parent)
    : QMainWindow(parent), m_doc(doc), m_documentTarget(documentTarget), m_application(application),
      m_boxes(boxes), m_messageBox(boxes) {
    setObjectName("mainFrame");
    setWindowIcon(ProgramIcon());
    m_pExitWhileBusy = std::make_unique<CExitOnly>(application);
    m_pRouter = new CCommandRouter(this, boxes, LoadString(AFX_IDS_IDLEMESSAGE), this);
    m_pRouter->SetRoute([this] { return Route(); });
    m_pBuilder = new CFrameBuilder(*this, *m_pRouter);
    // What runs aside changes what the route allows (Delete while a tree is read).
    m_pAside = std::make_unique<CAsideWork>(boxes);
    connect(m_pAside.get(), &CAsideWork::Changed, this, [this] { UpdateCommands(); });
    // A prompt only stands in for the message pane's text: when its menu
    // closes or the pointer leaves its button, the text comes back (the
    // summary line, most of the time).
    connect(m_pRouter, &CCommandRouter::PromptChanged, this,
            [this](const QString& text) { m_pMessagePane->setText(text); });
    connect(m_pRouter, &CCommandRouter::PromptEnded, this,
            [this] { m_pMessagePane->setText(QString::fromStdString(m_strMessage)); });
    connect(m_pRouter, &CCommandRouter::Handled, this, &CMainFrame::CommandHandled);
    m_pOwnLauncher = std::make_shared<CDesktopLauncher>();
    m_pOwnIdentities = std::make_unique<CEntryIdentityReader>();
    BuildClient();
    m_pEntryCommands = std::make_unique<CEntryCommands>(
        m_doc, m_pOwnLauncher, *m_pOwnIdentities,
        [this](bool all) {
            SEntryTargets targets;
            if (m_pActiveView == m_pTreeView) {
                targets.shown = m_doc.ShownListing();
                targets.treeFolder = m_pTreeView->CurrentFolder();
                if (m_pTreeView->TreeModel())
                    targets.tree = m_pTreeView->TreeModel()->Tree();
                return targets;
            }
            const CListingModel& model = m_pListView->Model();
            // The rows of a walk still running are no command's.
            if (ShowsRowsSoFar())
                return targets;
            targets.shown = model.Shown();
            if (all) {
                targets.rows = model.SelectedRows();
            } else {
                // Enough to tell none, one and several apart.
                for (int row = model.GetNextSelected(-1); row >= 0 && targets.rows.size() < 2;
                     row = model.GetNextSelected(row))
                    targets.rows.push_back(model.ListingRow(row));
            }
            return targets;
        },
        [this] { WatchRefresh(); });
    // The desktop may take its time to answer (the session bus waits up to
    // its timeout): the window does not wait with it, neither while it is
    // open nor when it closes. The call holds its launcher and its path;
    // done, which needs the window, is dropped with it.
    m_pEntryCommands->SetHandOver([this](std::function<std::string()> call) {
        auto failure = std::make_shared<std::string>();
        RunAside([call = std::move(call), failure] { *failure = call(); },
                 [this, failure](const std::string& thrown) {
                     const std::string text = thrown.empty() ? *failure : thrown;
                     if (!text.empty())
                         ShowFailure(text);
                 },
                 false, true);
    });
    m_pImportedScanCommands = std::make_unique<CImportedScanCommands>(m_doc);
    m_pBuilder->BuildActions();
    m_pBuilder->BuildMenus();
    m_pBuilder->BuildBars();
    m_pToolBar = m_pBuilder->ToolBar();
    m_pPathBar = m_pBuilder->PathBar();
    m_pMessagePane = m_pBuilder->MessagePane();
    m_pProgressBar = m_pBuilder->ProgressBar();
    SetDocumentTitle("Untitled");
    SetMessageText(LoadString(AFX_IDS_IDLEMESSAGE).toStdString());
    // The first window shows every column of the list whole, where the
    // screen has the room.
    int width = std::max(760, m_pListView->DetailsWidth() + m_pSplitter->handleWidth() + 8);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width());
    resize(width, 520);

    m_pRefreshWatch = std::make_unique<CRefreshWatch>(
        m_doc, *this, *m_pProgressBar,
        [this] {
            BeginWaitCursor();
            UpdateCommands();
        },
        [this](const SRefreshOutcome& outcome) { ShowOutcome(outcome); });
    m_pRefreshWatch->SetRowsHandler(
        [this](const std::shared_ptr<const SListing>& rows) { ShowRowsSoFar(rows); });
    // The worker wakes the window when its outcome is ready; the call is
    // queued, so the outcome is taken on the window's thread.
    m_doc.SetRefreshEndedHandler([watch = m_pRefreshWatch.get()] {
        QMetaObject::invokeMethod(watch, &CRefreshWatch::OnTick, Qt::QueuedConnection);
    });
    UpdateCommands();
}

CMainFrame::~CMainFrame() {
    // The worker must not wake a window that is gone: it is ended first.
    m_doc.DiscardRefresh();
    m_doc.SetRefreshEndedHandler({});
    m_pAside.reset();        // waits for what runs aside
    m_pRefreshWatch.reset(); // lets go of the input
    while (m_nWaitCursors > 0)
        EndWaitCursor();
}

void CMainFrame::BuildClient() {
    const SFramePanes panes = m_pBuilder->BuildPanes();
    m_pSplitter = panes.splitter;
    m_pListSplitter = panes.listSplitter;
    m_pTreeView = panes.treeView;
    m_pListView = panes.listView;
    m_pTreemap = panes.treemap;
    // The list asks for the changes of each listing as it arrives: the doc
    // gives them only for the very listing they were computed from.
    m_pListView->Model().SetChangesSource(
        [this](const SListing& listing) { return m_doc.ChangesOf(listing); });
    // Dragging the pane open or shut changes the View menu's check mark.
    connect(m_pSplitter, &QSplitter::splitterMoved, this, [this] { UpdateCommands(); });

    // Before the first listing the tree view is the active one, as the first
    // pane of the splitter.
    m_pActiveView = m_pTreeView;
    m_pListView->ShowAsActivePane(false);
    // The commands follow the active view at once: a key pressed right after
    // a click into the other pane must not meet the old pane's states.
    connect(m_pTreeView, &CLeftView::Focused, this, [this] { SetActiveView(m_pTreeView); });
    connect(m_pListView, &CTavrinView::Focused, this, [this] { SetActiveView(m_pListView); });
    // F6 and Shift+F6 reach the active view, which asks for the other pane.
    connect(m_pTreeView, &CLeftView::OtherPaneRequested, this, [this](bool) { MovePane(); });
    connect(m_pListView, &CTavrinView::OtherPaneRequested, this, [this](bool) { MovePane(); });
    // The menu acts on the view it was asked in.
    connect(m_pListView, &CTavrinView::ContextMenuRequested, this, [this](const QPoint& at) {
        SetActiveView(m_pListView);
        ShowContextMenu(at);
    });
    connect(m_pTreeView, &CLeftView::ContextMenuRequested, this, [this](const QPoint& at) {
        SetActiveView(m_pTreeView);
        ShowContextMenu(at);
    });
    // Which commands the rows allow changes with the selection; their keys
    // must not meet an old state.
    connect(m_pListView->Model().SelectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateCommands(); });
    // Which folder the list, the tree pane and the treemap show, they show
    // together, the map outlining what the active pane has selected.
    m_pViews = std::make_unique<CViewCoordinator>(m_doc, *this, m_boxes, panes);
    m_pViews->SetTreePaneWidth(m_pTreeView->DefaultWidth());
}

void CMainFrame::SetDesktopLauncher(IDesktopLauncher& launcher) {
    // Not owned: the caller keeps it for as long as a call may run.
    m_pEntryCommands->SetLauncher(std::shared_ptr<IDesktopLauncher>(std::shared_ptr<void>(), &launcher));
}

void CMainFrame::SetEntryIdentityReader(const IEntryIdentityReader& identities) {
    m_pEntryCommands->SetIdentityReader(identities);
}

void CMainFrame::RunAside(std::function<void()> work, std::function<void(const std::string& failure)> done,
                          bool readsTree, bool letGo) {
    if (m_pAside)
        m_pAside->Run(std::move(work), std::move(done), readsTree, letGo);
}

bool CMainFrame::IsWorkingAside() const {
    return m_pAside && m_pAside->IsWorking();
}

bool CMainFrame::IsReadingTreeAside() const {
    return m_pAside && m_pAside->IsReadingTree();
}

std::vector<int> CMainFrame::ContextMenuIds() const {
    std::vector<int> ids;
    for (const SMenuItem& item : ::ContextMenu())
        // The tree pane lists a folder on Enter; a new window is the rows'.
        if (!(item.id == ID_ENTER_FOLDER && m_pActiveView == m_pTreeView))
            ids.push_back(item.id);
    return ids;
}

void CMainFrame::ShowContextMenu(const QPoint& globalPos) {
    if (m_pContextMenu)
        m_pContextMenu->close();
    if (ShowsRowsSoFar())
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName("contextMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    UpdateCommands();
    for (const int id : ContextMenuIds()) {
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        // An item of its own, so that its text is the menu's ("Open in New
        // Window", not the key's), with the command's state.
        QString text;
        for (const SMenuItem& item : ::ContextMenu())
            if (item.id == id)
                text = item.text;
        QAction* item = menu->addAction(text);
        item->setData(id);
        const QAction* command = CommandAction(id);
        bool enabled = command && command->isEnabled();
        if (id == ID_ENTER_FOLDER)
            enabled = enabled && m_pListView->FirstSelectedIsFolder();
        // A new window would walk the path here; in a scan, Enter and a
        // double click open the folder from the scan in this window.
        const bool newWindowOfScan = id == ID_ENTER_FOLDER && m_doc.IsImported();
        if (newWindowOfScan)
            enabled = false;
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        connect(item, &QAction::hovered, this, [this, id, newWindowOfScan] {
            m_pMessagePane->setText(newWindowOfScan ? QString(kNotForImportedScan) : m_pRouter->Prompt(id));
        });
        if (newWindowOfScan)
            item->setToolTip(item->text().remove('&').section('\t', 0, 0) + " (" + kNotForImportedScan + ")");
    }
    connect(menu, &QMenu::aboutToHide, this,
            [this] { m_pMessagePane->setText(QString::fromStdString(m_strMessage)); });
    m_pContextMenu = menu;
    menu->popup(globalPos);
}

void CMainFrame::ShowLargestFiles() {
    const std::shared_ptr<const SListing> shown = m_doc.ShownListing();
    if (!shown || !shown->tree)
        return;
    // One at a time, always of the listing on screen.
    if (m_pLargestDlg)
        m_pLargestDlg->close();
    auto* dialog = new CLargestDlg(shown, CLargestDlg::kCount, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &CLargestDlg::FileChosen, this, &CMainFrame::OnLargestFileChosen);
    m_pLargestDlg = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void CMainFrame::ShowGoneEntries() {
    const CListingModel& model = m_pListView->Model();
    const std::shared_ptr<const SComparison>& comparison = m_doc.Comparison();
    if (!model.Shown() || !model.Changes() || !comparison)
        return;
    // One at a time, always of the listing on screen.
    if (m_pGoneDlg)
        m_pGoneDlg->close();
    auto* dialog = new CGoneDlg(model.Shown(), model.Changes(), comparison->file, comparison->hasTimestamp,
                                comparison->timestamp, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_pGoneDlg = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void CMainFrame::OnLargestFileChosen(int index) {
    if (!m_pLargestDlg || index < 0 || static_cast<std::size_t>(index) >= m_pLargestDlg->Files().size())
        return;
    m_pViews->ListLargestFile(m_pLargestDlg->Listing(),
                              m_pLargestDlg->Files()[static_cast<std::size_t>(index)]);
}

bool CMainFrame::IsTreemapShown() const {
    return m_pViews->IsTreemapShown();
}

void CMainFrame::ShowTreemap(bool show) {
    m_pViews->ShowTreemap(show);
}

int CMainFrame::TreePaneWidth() const {
    return m_pViews->TreePaneWidth();
}

void CMainFrame::SetTreePaneWidth(int width) {
    m_pViews->SetTreePaneWidth(width);
}

bool CMainFrame::IsTreePaneShown() const {
    return m_pViews->IsTreePaneShown();
}

void CMainFrame::ShowTreePane(bool show) {
    m_pViews->ShowTreePane(show);
}

void CMainFrame::SetNextListingSelection(std::size_t row) {
    m_pViews->SetNextListingSelection(row);
}

void CMainFrame::SetNextListingSelection(std::string name) {
    m_pViews->SetNextListingSelection(std::move(name));
}

void CMainFrame::SetRecentFiles(const std::vector<SRecentFile>& entries) {
    m_pBuilder->SetRecentFiles(entries);
    UpdateCommands();
}

QString CMainFrame::MessageText() const {
    return m_pMessagePane->text();
}

void CMainFrame::SetDocumentTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(EscapeName(title)) + " - " + LoadString(AFX_IDS_APP_TITLE));
}

std::vector<ICommandTarget*> CMainFrame::Route() const {
    std::vector<ICommandTarget*> route;
    // While a refresh runs, input is held off: no command is enabled but
    // Exit, which stops it as closing the window does.
    if (IsWatchingRefresh() || ShowsRowsSoFar()) {
        route.push_back(m_pExitWhileBusy.get());
        return route;
    }
    if (m_doc.IsImported())
        route.push_back(m_pImportedScanCommands.get());
    if (m_pActiveView)
        route.push_back(m_pActiveView);
    route.push_back(&m_documentTarget);
    route.push_back(const_cast<CMainFrame*>(this));
    route.push_back(&m_application);
    return route;
}

QAction* CMainFrame::ButtonAction(int id) const {
    return m_pBuilder->ButtonAction(id);
}

QString CMainFrame::PromptOf(int id) const {
    return m_pRouter->Prompt(id);
}

QAction* CMainFrame::CommandAction(int id) const {
    return m_pRouter->Action(id);
}

void CMainFrame::UpdateCommands() {
    m_pRouter->UpdateCommands();
}

void CMainFrame::ExecuteCommand(int id) {
    m_pRouter->Execute(id, ECommandSource::MenuOrKey);
}

bool CMainFrame::OnCommand(int id) {
    if (m_pEntryCommands->OnCommand(id))
        return true;
    if (id == ID_VIEW_LARGEST) {
        ShowLargestFiles();
        return true;
    }
    if (id == ID_VIEW_GONE) {
        ShowGoneEntries();
        return true;
    }
    if (id == ID_VIEW_GROWTH) {
        m_pViews->ShowGrowth(!m_pViews->IsShowingGrowth());
        return true;
    }
    if (IsStyleCommand(id)) {
        switch (id) {
        case ID_VIEW_SMALLICON:
            m_pListView->SetStyle(CTavrinView::EStyle::SmallIcons);
            break;
        case ID_VIEW_LARGEICON:
            m_pListView->SetStyle(CTavrinView::EStyle::LargeIcons);
            break;
        case ID_VIEW_LIST:
            m_pListView->SetStyle(CTavrinView::EStyle::List);
            break;
        case ID_VIEW_DETAILS:
            m_pListView->SetStyle(CTavrinView::EStyle::Details);
            break;
        default: // line up and by name: the list keeps its items arranged
            break;
        }
        return true;
    }
    switch (id) {
    case ID_VIEW_TOOLBAR:
        m_pToolBar->setVisible(!m_pToolBar->isVisible());
        return true;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisible());
        return true;
    case ID_VIEW_FOLDER_TREE:
        m_pViews->ShowTreePane(!IsTreePaneShown(), true);
        return true;
    case ID_VIEW_TREEMAP:
        ShowTreemap(!IsTreemapShown());
        emit TreemapShownChanged(IsTreemapShown());
        return true;
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
        MovePane();
        return true;
    default:
        return false;
    }
}

bool CMainFrame::OnUpdateCommand(int id, SCommandUI& ui) {
    if (m_pEntryCommands->OnUpdateCommand(id, ui))
        return true;
    if (id == ID_VIEW_LARGEST) {
        const std::shared_ptr<const SListing> shown = m_doc.ShownListing();
        ui.enabled = shown && shown->tree != nullptr;
        return true;
    }
    if (id == ID_VIEW_GONE) {
        ui.enabled = m_pListView->Model().Changes() != nullptr;
        return true;
    }
    if (id == ID_VIEW_GROWTH) {
        ui.enabled = m_pListView->Model().Changes() != nullptr;
        ui.SetCheck(ui.enabled && m_pViews->IsShowingGrowth());
        return true;
    }
    if (IsStyleCommand(id)) {
        using EStyle = CTavrinView::EStyle;
        const EStyle style = m_pListView->Style();
        switch (id) {
        case ID_VIEW_LINEUP:
            ui.enabled = style == EStyle::LargeIcons || style == EStyle::SmallIcons;
            break;
        case ID_VIEW_SMALLICON:
            ui.SetRadio(style == EStyle::SmallIcons);
            break;
        case ID_VIEW_LARGEICON:
            ui.SetRadio(style == EStyle::LargeIcons);
            break;
        case ID_VIEW_LIST:
            ui.SetRadio(style == EStyle::List);
            break;
        case ID_VIEW_DETAILS:
            ui.SetRadio(style == EStyle::Details);
            break;
        default:
            ui.SetRadio(false);
            break;
        }
        return true;
    }
    switch (id) {
    case ID_VIEW_TOOLBAR:
        ui.SetCheck(m_pToolBar->isVisible());
        return true;
    case ID_VIEW_STATUS_BAR:
        ui.SetCheck(statusBar()->isVisible());
        return true;
    case ID_VIEW_FOLDER_TREE:
        ui.SetCheck(IsTreePaneShown());
        return true;
    case ID_VIEW_TREEMAP:
        ui.SetCheck(IsTreemapShown());
        return true;
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
        return true;
    default:
        return false;
    }
}

void CMainFrame::SetActiveView(ICommandTarget* view) {
    if (m_pActiveView == view)
        return;
    m_pActiveView = view;
    // The pane the keys go to is the one whose selection is drawn active.
    m_pListView->ShowAsActivePane(view == m_pListView);
    m_pTreeView->ShowAsActivePane(view == m_pTreeView);
    UpdateCommands();
    OutlineSelection();
}

void CMainFrame::OutlineSelection() {
    m_pViews->OutlineSelection();
}

void CMainFrame::MovePane() {
    // Two panes: the next and the previous one are the same, the other one.
    // A treemap shown is a stop after the list, for its legend's keys; the
    // list stays the active view meanwhile, its rows outlined on the map.
    if (m_pActiveView == m_pListView && IsTreemapShown() && !m_pTreemap->hasFocus()) {
        m_pTreemap->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_pActiveView == m_pListView) {
        m_pTreeView->setFocus(Qt::OtherFocusReason);
        SetActiveView(m_pTreeView);
    } else {
        m_pListView->Activate();
        SetActiveView(m_pListView);
    }
}

void CMainFrame::SetMessageText(const std::string& text) {
    m_strMessage = text;
    m_pMessagePane->setText(QString::fromStdString(text));
}

void CMainFrame::ShowNotice(const std::string& notice) {
    SetMessageText(notice + m_strListingLine);
}

void CMainFrame::BeginWaitCursor() {
    ::BeginWaitCursor();
    ++m_nWaitCursors;
}

void CMainFrame::EndWaitCursor() {
    if (m_nWaitCursors == 0)
        return;
    --m_nWaitCursors;
    ::EndWaitCursor();
}

void CMainFrame::ActivateList() {
    m_pListView->Activate();
    SetActiveView(m_pListView);
}

void CMainFrame::WatchRefresh() {
    m_pRefreshWatch->Watch();
}

bool CMainFrame::IsWatchingRefresh() const {
    return m_pRefreshWatch && m_pRefreshWatch->IsWatching();
}

void CMainFrame::ShowOutcome(const SRefreshOutcome& outcome) {
    m_lastOutcome = outcome;
    const CViewCoordinator::SNextListing next = m_pViews->TakeNextListing();
    const std::string notice = std::exchange(m_strNextNotice, std::string());
    bool showMenu = false;
    try {
        if (outcome.state == SRefreshOutcome::EState::Failed) {
            if (ShowsRowsSoFar())
                RestoreShownListing();
            EndWaitCursor();
            UpdateCommands();
            // The list and the bars keep what they showed; the failure is
            // said where the user looks, never an empty list in its place.
            const std::string text =
                outcome.failure.empty() ? "Internal application error." : outcome.failure;
            SetMessageText(notice + text);
            if (!outcome.compareFailure.empty())
                ShowFailure(outcome.compareFailure);
            ShowFailure(text);
        } else {
            const SRefreshTargets targets{m_pListView->List(), *m_pPathBar, *this, m_messageBox, this};
            const std::shared_ptr<const SListing> shown = m_doc.ShownListing();
            const CViewCoordinator::SShown views = m_pViews->ShowListing(outcome, shown, targets, next);
            showMenu = views.menuDue;
            const SListing& listing = *shown;
            std::string prefix = views.prefix;
            // A stopped or partly read listing must not pass for a whole
            // one: say so first, then the summary of what is shown.
            std::string standing;
            if (!listing.listed && listing.error != 0)
                standing += PartlyReadText(listing);
            if (listing.stopped && listing.listed)
                standing += StoppedText();
            // What was read from the tree is as old as the walk that made
            // it: the line says when that was.
            std::string suffix = outcome.fromTree ? WalkedText(listing.walkedAt) : std::string();
            // A compared listing says how much it changed since the older scan.
            const std::shared_ptr<const SListingChanges>& changes = m_pListView->Model().Changes();
            if (changes && m_doc.Comparison())
                suffix +=
                    ChangeSummary(*changes, m_doc.Comparison()->hasTimestamp, m_doc.Comparison()->timestamp);
            // What stays true of the listing while it is shown, for the
            // notices of later commands to stand before.
            m_strListingLine = standing + MeasuredSummary(listing) + suffix;
            SetMessageText(notice + prefix + m_strListingLine);
            // The dialog of what is gone belongs to the listing it was made of.
            if (m_pGoneDlg && m_pGoneDlg->Listing() != shown)
                m_pGoneDlg->close();
            // The folder asked for is shown; the older scan it was to be
            // compared with is said after, over it.
            if (!outcome.compareFailure.empty())
                ShowFailure(outcome.compareFailure + "\nThe folder is shown without a comparison.");
        }
    } catch (const std::bad_alloc&) {
        ShowFailure("Out of memory.");
    } catch (const std::exception& error) {
        ShowFailure(*error.what() ? error.what() : "Internal application error.");
    }
    // Whatever went wrong above, the rows of the walk leave with it: the
    // list shows what the commands would act on.
    if (ShowsRowsSoFar())
        RestoreShownListing();
    while (m_nWaitCursors > 0)
        EndWaitCursor();
    UpdateCommands();
    emit RefreshEnded();
    // A menu asked for on a tile of a folder not listed yet, now that its
    // row is listed and selected.
    if (showMenu && next.menuAt) {
        SetActiveView(m_pListView);
        ShowContextMenu(*next.menuAt);
    }
}

void CMainFrame::ShowRowsSoFar(const std::shared_ptr<const SListing>& rows) {
    CListingModel& model = m_pListView->Model();
    const bool first = !ShowsRowsSoFar();
    if (first) {
        m_shownBefore = {model.SortColumn(), model.SortOrder(), std::nullopt, m_pPathBar->CurrentPath()};
        if (const std::vector<std::size_t> selected = model.SelectedRows(); !selected.empty())
            m_shownBefore.selected = selected.front();
    }
    // The first rows show from the top; the next ones, a few times a
    // second, keep the list where it was rather than jump back.
    QScrollBar* bar = m_pListView->CurrentView()->verticalScrollBar();
    const int scrolled = first ? 0 : bar->value();
    model.SetRows(rows);
    bar->setValue(scrolled);
    m_pPathBar->SetCurrentPath(rows->path);
}

bool CMainFrame::ShowsRowsSoFar() const {
    if (!m_pListView)
        return false;
    const std::shared_ptr<const SListing>& shown = m_pListView->Model().Shown();
    return shown && shown->provisional;
}

void CMainFrame::RestoreShownListing() {
    CListingModel& model = m_pListView->Model();
    model.SetRows(m_doc.ShownListing());
    if (m_shownBefore.sortColumn >= 0)
        model.sort(m_shownBefore.sortColumn, m_shownBefore.sortOrder);
    if (m_shownBefore.selected) {
        for (int row = 0; row < model.GetItemCount(); ++row) {
            if (model.ListingRow(row) == *m_shownBefore.selected) {
                model.EnsureVisible(row);
                model.SelectAndFocus(row);
                break;
            }
        }
    }
    m_pPathBar->SetCurrentPath(m_shownBefore.path);
}

void CMainFrame::ShowFailure(const std::string& text) {
    // Running out of memory is a warning; every other failure stops.
    const bool memory = text == "Out of memory.";
    m_boxes.Show(QString::fromStdString(text), EMessageButtons::Ok,
                 memory ? EMessageIcon::Exclamation : EMessageIcon::Stop);
}

bool CMainFrame::event(QEvent* event) {
    // The prompts come from the command router. Qt's own status tips are
    // empty for every action and arrive on mere passing over the menu bar;
    // they must not wipe the message pane.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

QMenu* CMainFrame::createPopupMenu() {
    // Qt's menu would offer to hide each bar, the path bar too, which has no
    // such command: only the View menu's real commands are offered.
    auto* menu = new QMenu(this);
    UpdateCommands();
    for (const int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_FOLDER_TREE, ID_VIEW_TREEMAP})
        if (QAction* action = CommandAction(id))
            menu->addAction(action);
    m_pRouter->WatchMenu(menu);
    return menu;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Closing during a refresh stops it; the document waits for its worker.
    if (IsWatchingRefresh())
        m_doc.StopRefresh();
    emit Closing();
    QMainWindow::closeEvent(event);
}
