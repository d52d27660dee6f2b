#pragma once

// The main window: the tool bar and the path bar as two bands at the top, the
// status bar (message pane, CAP, NUM, SCRL), and a splitter with the tree
// pane (no width at start; View, Folder Tree or a drag opens it) and the
// list pane, with the treemap below the list (View, Treemap; hidden at
// start). The tree pane and the treemap follow every listing shown; a
// folder chosen in either is listed from the walk's tree, and the status
// line then says when that walk was made (the view coordinator keeps the
// three on one folder).
//
// It routes every command along active view -> document -> frame ->
// application (an imported scan's listing first meets a target that
// disables what would act on the disk, saying why) and keeps each command's menu item, key and tool-bar
// button enabled and marked as the route says. It also drives the document's refresh: while one runs it shows
// the entries counted so far, holds input off (Esc stops the refresh; closing the window stops it too), and
// when it ends it shows the listing, or the failure in a message box.

#include "analysis/ListingRefresh.h"
#include "commands/TavrinDoc.h"
#include "shell/CommandTarget.h"
#include "shell/MessageBox.h"
#include "shell/RecentFile.h"
#include "ui/GoneDlg.h"
#include "ui/LargestDlg.h"

#include <QMainWindow>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CAsideWork;
class CCommandRouter;
class CEntryCommands;
class CFrameBuilder;
class CImportedScanCommands;
class CTavrinDoc;
class IDesktopLauncher;
class IEntryIdentityReader;
class CTavrinView;
class CLeftView;
class CPathBar;
class CRefreshWatch;
class CTreemapView;
class CViewCoordinator;
class QAction;
class QLabel;
class QProgressBar;
class QSplitter;
class QToolBar;

class CMainFrame : public QMainWindow, public ICommandTarget, public IMessagePane, public IRefreshShell {
    Q_OBJECT
  public:
    // doc, documentTarget (the document's commands), application and boxes
    // must outlive the frame. The frame is built hidden.
    CMainFrame(CTavrinDoc& doc, ICommandTarget& documentTarget, ICommandTarget& application,
               IMessageBoxes& boxes, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CTavrinView& ListView() const { return *m_pListView; }
    CLeftView& TreeView() const { return *m_pTreeView; }
    // Whether the tree pane has any width (View, Folder Tree; or dragged).
    bool IsTreePaneShown() const;
    // Opens the tree pane to its last width (at most half the window), or
    // shuts it, moving the focus to the list when the pane had it.
    void ShowTreePane(bool show);
    // The width the tree pane opens to (at most half the window), and, while
    // it is open, its width now.
    int TreePaneWidth() const;
    void SetTreePaneWidth(int width);
    // The splitters of the tree pane beside the list, and of the list above
    // the treemap.
    QSplitter& PaneSplitter() const { return *m_pSplitter; }
    QSplitter& ListSplitter() const { return *m_pListSplitter; }
    CTreemapView& Treemap() const { return *m_pTreemap; }
    // Whether the treemap below the list is shown (View, Treemap).
    bool IsTreemapShown() const;
    // Shows the treemap below the list (taking part of the list's height the
    // first time) or hides it; a hidden treemap draws nothing.
    void ShowTreemap(bool show);
    CPathBar& PathBar() const { return *m_pPathBar; }
    QToolBar& ToolBar() const { return *m_pToolBar; }
    // The text of the message pane.
    QString MessageText() const;
    // The status bar's progress bar: shown during a refresh only when the
    // number of entries to count is known.
    QProgressBar& ProgressBar() const { return *m_pProgressBar; }

    // The window title becomes "<title> - tavrin".
    void SetDocumentTitle(const std::string& title);
    // The recently used entries, most recent first, for the File menu.
    void SetRecentFiles(const std::vector<SRecentFile>& entries);

    // Follows the refresh the document has just started: wait cursor, input
    // held off but Esc (stop) and closing, progress in the message pane, and
    // the outcome shown when it ends (RefreshEnded then). The list, the path
    // bar and the title keep showing the last listing until the new one
    // arrives; a failure leaves them as they were and is said in a message
    // box and in the message pane. Nothing when the document runs none.
    void WatchRefresh();
    bool IsWatchingRefresh() const;
    // The outcome of the last refresh that ended, as RefreshEnded reported it.
    const std::optional<SRefreshOutcome>& LastOutcome() const { return m_lastOutcome; }
    // For the next listing shown: select row (clamped to the last row)
    // instead of the first, and say notice before its summary.
    void SetNextListingSelection(std::size_t row);
    void SetNextListingNotice(std::string notice) { m_strNextNotice = std::move(notice); }
    // For the next listing shown: select the row of this name (exact bytes),
    // or say that there is none.
    void SetNextListingSelection(std::string name);
    // Says notice in the message pane, followed by the line of the listing
    // shown (its summary, with what stays true of it), so that the summary
    // is back once a command that wrote its own progress there has ended.
    void ShowNotice(const std::string& notice);

    // What Open and Open Containing Folder hand entries to; the desktop's
    // own unless set. launcher is called on a thread of the frame's own,
    // which the frame lets go when it closes: launcher outlives every call
    // made on it (CAsideWork::WaitForLetGo waits for the last).
    void SetDesktopLauncher(IDesktopLauncher& launcher);
    // What tells Open and Open Containing Folder whether a path still leads
    // to the entry listed; the file system unless set. identities outlives
    // the frame.
    void SetEntryIdentityReader(const IEntryIdentityReader& identities);

    // Runs work, which waits on something outside the window (the session
    // bus, a file being written, a pass over a large tree), on a thread of
    // its own, so that the window goes on painting and answering meanwhile.
    // done then gets, on the window's thread, "" or the text of what work
    // threw (std::bad_alloc: "Out of memory."). readsTree: work reads the
    // walked tree, which a delete then waits for before changing it. The
    // frame waits for every such thread when it goes, and done is then not
    // called; but for work that holds all it uses itself (letGo), which is
    // left to end on its own.
    void RunAside(std::function<void()> work, std::function<void(const std::string& failure)> done,
                  bool readsTree, bool letGo = false);
    // Whether work started by RunAside has not been handed to its done yet.
    bool IsWorkingAside() const;
    // Whether a tree-reading piece of such work runs.
    bool IsReadingTreeAside() const;
    // Pops up the context menu of the active view at globalPos (not
    // modal): the rows' (Open, Open Containing Folder, Copy Path, Move to
    // Trash, Delete, Open in New Window, Rescan This Folder) or the tree
    // pane's (the same but Open in New Window), each item enabled as the
    // command route says. A view that shows entries makes itself active,
    // with its targets selected, before it asks.
    void ShowContextMenu(const QPoint& globalPos);
    // The context menu shown last, while it is open; null otherwise.
    QMenu* ContextMenu() const { return m_pContextMenu; }
    // The dialog of View, Largest Files, while it is open; null otherwise.
    CLargestDlg* LargestDialog() const { return m_pLargestDlg; }
    CGoneDlg* GoneDialog() const { return m_pGoneDlg; }

    // Routes command id as a menu item or key would (disabled: nothing).
    void ExecuteCommand(int id);
    // Asks the route about every command and sets its actions.
    void UpdateCommands();
    // The action of command id (menu item, key, button), or null.
    QAction* CommandAction(int id) const;
    // The action of command id's tool-bar button, or null.
    QAction* ButtonAction(int id) const;
    // What the message pane says while command id's item is highlighted:
    // its prompt, or why it is disabled.
    QString PromptOf(int id) const;
    // The view that gets commands first: the tree view until the list is
    // activated, then whichever of the two last took the focus.
    ICommandTarget* ActiveView() const { return m_pActiveView; }
    // Makes view the one that gets commands first (the list or the tree
    // pane), the commands' states following at once.
    void SetActiveView(ICommandTarget* view);

    // The frame's own commands: the list styles, tool bar and status bar,
    // next and previous pane.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, SCommandUI& ui) override;

    void SetMessageText(const std::string& text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void ActivateList() override;

    // The tool-bar area's context menu: the View menu's commands.
    QMenu* createPopupMenu() override;

  signals:
    // A watched refresh ended and its outcome was shown.
    void RefreshEnded();
    // The window is being closed: what it looks like now is what the next
    // one should start with.
    void Closing();
    // View, Treemap showed or hid the treemap: what the profile keeps.
    void TreemapShownChanged(bool shown);
    // An object on the route took command id, from a key, a menu item or a
    // button.
    void CommandHandled(int id);

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildClient();
    void ShowFailure(const std::string& text);
    // Shows the outcome of the refresh that has just ended.
    void ShowOutcome(const SRefreshOutcome& outcome);
    // Shows the rows of a walk that runs (the document's RowsSoFar) in the
    // list, and their folder in the path bar, until the listing arrives.
    void ShowRowsSoFar(const std::shared_ptr<const SListing>& rows);
    // Whether the list shows such rows, which no command acts on.
    bool ShowsRowsSoFar() const;
    // A walk that failed after its rows were shown: the list and the path
    // bar show the document's listing again, as they did before.
    void RestoreShownListing();
    void MovePane();
    void ShowLargestFiles();
    void ShowGoneEntries();
    void OnLargestFileChosen(int index);
    std::vector<int> ContextMenuIds() const;
    // Tells the treemap what to outline: the active pane's selection.
    void OutlineSelection();
    std::vector<ICommandTarget*> Route() const;

    CTavrinDoc& m_doc;
    ICommandTarget& m_documentTarget;
    ICommandTarget& m_application;
    // The application's Exit alone, for the route while a refresh runs.
    std::unique_ptr<ICommandTarget> m_pExitWhileBusy;
    IMessageBoxes& m_boxes;
    CQtMessageBox m_messageBox;
    CCommandRouter* m_pRouter = nullptr;
    CFrameBuilder* m_pBuilder = nullptr; // the bars, menus and panes

    QSplitter* m_pSplitter = nullptr;
    QSplitter* m_pListSplitter = nullptr; // the list above the treemap
    CLeftView* m_pTreeView = nullptr;
    CTreemapView* m_pTreemap = nullptr;
    CTavrinView* m_pListView = nullptr;
    CPathBar* m_pPathBar = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pMessagePane = nullptr;
    std::string m_strMessage; // the pane's text under a menu item's prompt
    QProgressBar* m_pProgressBar = nullptr;

    ICommandTarget* m_pActiveView = nullptr;

    std::unique_ptr<CViewCoordinator> m_pViews; // keeps the list, tree pane and treemap on one folder
    std::unique_ptr<CRefreshWatch> m_pRefreshWatch;
    std::optional<SRefreshOutcome> m_lastOutcome;
    std::shared_ptr<IDesktopLauncher> m_pOwnLauncher;
    std::unique_ptr<IEntryIdentityReader> m_pOwnIdentities;
    std::unique_ptr<CEntryCommands> m_pEntryCommands;
    std::unique_ptr<CImportedScanCommands> m_pImportedScanCommands;
    QPointer<CLargestDlg> m_pLargestDlg;
    QPointer<CGoneDlg> m_pGoneDlg;
    QPointer<QMenu> m_pContextMenu;
    std::string m_strNextNotice;
    std::unique_ptr<CAsideWork> m_pAside;
    std::string m_strListingLine; // the summary line of the listing shown
    // What the list showed before a walk's rows took its place.
    struct SShownBefore {
        int sortColumn = -1;
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
        std::optional<std::size_t> selected; // a row of the listing shown
        std::string path;                    // the path bar's
    };
    SShownBefore m_shownBefore;
    int m_nWaitCursors = 0;
};
