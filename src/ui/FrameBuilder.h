#pragma once

// Builds the main window's furniture from the resources: an action for
// every command offered anywhere (menu items, keys, buttons), the menu bar
// with its recent-file entries, the tool bar and the path bar as two bands
// at the top, the status bar (message pane, progress bar, CAP, NUM, SCRL),
// and the splitter of the tree pane, the list and the treemap. What the
// window does with them stays with the window.

#include "shell/RecentFile.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

class CCommandRouter;
class CLeftView;
class CPathBar;
class CTavrinView;
class CTreemapView;
class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QProgressBar;
class QSplitter;
class QToolBar;

// The panes of the window's client area, children of the window.
struct SFramePanes {
    QSplitter* splitter = nullptr;     // the tree pane beside the list's splitter
    QSplitter* listSplitter = nullptr; // the list above the treemap
    CLeftView* treeView = nullptr;
    CTavrinView* listView = nullptr;
    CTreemapView* treemap = nullptr;
};

class CFrameBuilder : public QObject {
    Q_OBJECT
  public:
    // frame and router must outlive the builder.
    CFrameBuilder(QMainWindow& frame, CCommandRouter& router);

    // The splitter with the tree pane (no width at start) and the list over
    // the treemap (hidden at start), made the window's central widget.
    SFramePanes BuildPanes();
    void BuildActions();
    void BuildMenus();
    void BuildBars();

    // The action of command id, registered with the router when new.
    QAction* MakeAction(int id, const QString& text);
    // The recently used entries, most recent first, for the File menu; a
    // scan's is marked as one.
    void SetRecentFiles(const std::vector<SRecentFile>& entries);
    // The action of command id's tool-bar button, or null.
    QAction* ButtonAction(int id) const;

    QToolBar* ToolBar() const { return m_pToolBar; }
    CPathBar* PathBar() const { return m_pPathBar; }
    QLabel* MessagePane() const { return m_pMessagePane; }
    QProgressBar* ProgressBar() const { return m_pProgressBar; }

  private:
    void FillRecentMenu();

    QMainWindow& m_frame;
    CCommandRouter& m_router;
    QToolBar* m_pToolBar = nullptr;
    QToolBar* m_pPathBand = nullptr;
    CPathBar* m_pPathBar = nullptr;
    QLabel* m_pMessagePane = nullptr;
    QProgressBar* m_pProgressBar = nullptr;
    std::vector<QLabel*> m_indicators;
    QMenu* m_pFileMenu = nullptr;
    QAction* m_pRecentAnchor = nullptr; // the File menu's item after the recent entries
    std::vector<QAction*> m_recentActions;
    std::vector<SRecentFile> m_recentFiles;
    std::map<int, QAction*> m_buttons;
};
