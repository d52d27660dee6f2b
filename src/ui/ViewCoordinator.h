#pragma once

// Keeps the three views of the main window on one folder of one tree: the
// list (with the path bar), the tree pane and the treemap. Every listing the
// document shows is put into all three; a folder chosen in the tree pane, a
// tile clicked or double-clicked in the treemap, or a file chosen among the
// largest is listed from the walk's tree, so that the three follow it
// together. A click on a tile selects its entry's row when it is one of the
// folder listed, else lists the folder that holds it with the tile's row
// selected. The window builds the views, routes the commands and says what
// happened; which folder they show is decided here.

#include "analysis/ListingRefresh.h"
#include "commands/TavrinDoc.h"
#include "shell/MessageBox.h"

#include <QObject>
#include <QPoint>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CLeftView;
class CMainFrame;
class CTavrinDoc;
class CTavrinView;
class CTreemapView;
class QSplitter;
struct SFramePanes;
struct SLargeFile;
struct SListing;
struct STileEntry;

class CViewCoordinator : public QObject {
    Q_OBJECT
  public:
    // What the next listing shown asks of the list: a row to select, by
    // index (clamped to the last row) or by name (exact bytes), and where to
    // open the context menu once that row is selected.
    struct SNextListing {
        std::optional<std::size_t> selection;
        std::optional<std::string> selectionName;
        std::optional<QPoint> menuAt;
    };
    // What showing a listing leaves for the window to say and do.
    struct SShown {
        std::string prefix;   // said before the summary (a row asked for that is gone)
        bool menuDue = false; // the context menu asked for is due at next.menuAt
    };

    // doc, frame and boxes outlive the coordinator; the panes are the
    // frame's, children of it.
    CViewCoordinator(CTavrinDoc& doc, CMainFrame& frame, IMessageBoxes& boxes, const SFramePanes& panes,
                     QObject* parent = nullptr);
    ~CViewCoordinator() override;

    void SetNextListingSelection(std::size_t row) { m_next.selection = row; }
    void SetNextListingSelection(std::string name) { m_next.selectionName = std::move(name); }
    // Takes what was asked of the next listing, leaving nothing asked.
    SNextListing TakeNextListing();
    // Puts shown (the document's shown listing, just arrived by outcome)
    // into the list and the path bar through targets, the tree pane and the
    // treemap, and selects the row next asks for. A folder chosen in the
    // tree pane keeps the focus there.
    SShown ShowListing(const SRefreshOutcome& outcome, const std::shared_ptr<const SListing>& shown,
                       const SRefreshTargets& targets, const SNextListing& next);

    // Whether the tree pane has any width (View, Folder Tree; or dragged).
    bool IsTreePaneShown() const;
    // Opens the tree pane to its last width (at most half the window), or
    // shuts it, moving the focus to the list when the pane had it.
    // growWindow: the user asked for it, so the window may widen to make room.
    void ShowTreePane(bool show, bool growWindow = false);
    // Tells the treemap what to outline: the active pane's selection.
    void OutlineSelection();
    // The tree pane's width: as shown, or the width it opens to when shut.
    int TreePaneWidth() const;
    void SetTreePaneWidth(int width);
    // Whether the treemap below the list is shown (View, Treemap).
    bool IsTreemapShown() const;
    // Shows the treemap below the list (taking part of the list's height the
    // first time) or hides it; a hidden treemap draws nothing.
    void ShowTreemap(bool show);
    // View, Show Growth: the treemap and the tree pane show the growth of a
    // compared listing instead of its sizes.
    bool IsShowingGrowth() const { return m_bShowGrowth; }
    void ShowGrowth(bool show);

    // Lists the folder of file, chosen in a list of the largest files made
    // of the listing made, with the file's row selected; the tree pane is
    // opened to follow it. Says so when the folders shown are no longer
    // those of made.
    void ListLargestFile(const std::shared_ptr<const SListing>& made, const SLargeFile& file);

  private:
    void OnTreeFolderChosen(quint32 folder);
    // The treemap of shown: its growth when Show Growth is on and shown is
    // compared, else its sizes.
    void ShowTreemapOf(const std::shared_ptr<const SListing>& shown);
    void ListTreeFolder(quint32 folder);
    // A click on a tile: selects its row when the tile is an entry of the
    // folder listed, else lists the folder that holds it (selecting its
    // row when the listing arrives). True when a row was selected now.
    bool OnTreemapClicked(const STileEntry& entry);
    bool SelectTileRow(const STileEntry& entry);
    // Lists the folder of the treemap that holds entry's tile (for a merged
    // tile, the folder it stands in), selecting the tile's row when it
    // arrives and then opening the context menu at menuAt when set. False
    // when nothing was started (the folder is the one listed).
    bool ListTileFolder(const STileEntry& entry, std::optional<QPoint> menuAt = std::nullopt);
    void OnTreemapDoubleClicked(const STileEntry& entry);
    void OnTreemapContextMenu(const STileEntry& entry, const QPoint& globalPos);

    CTavrinDoc& m_doc;
    CMainFrame& m_frame;
    IMessageBoxes& m_boxes;
    QSplitter* m_pSplitter = nullptr;
    QSplitter* m_pListSplitter = nullptr; // the list above the treemap
    CLeftView* m_pTreeView = nullptr;
    CTavrinView* m_pListView = nullptr;
    CTreemapView* m_pTreemap = nullptr;

    SNextListing m_next;
    bool m_bShowGrowth = false; // View, Show Growth
    // Counts the growth matches started, so that only the last one shows.
    std::uint64_t m_nGrowthMatch = 0;
    int m_nTreeWidth = 240; // the tree pane's width when it is opened
};
