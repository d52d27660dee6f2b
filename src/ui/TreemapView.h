#pragma once

// The treemap pane below the list: every entry below the listed folder as a
// tile whose area is its size, in a frame per folder, coloured by the kind
// of file, with a legend of the colours along its bottom edge. Each tile is
// a cushion (van Wijk and van de Wetering's shading: a ridge per level of
// nesting, lit from the top left), so that neighbours and the files of one
// folder stand apart; tiles large enough carry their name and size, frames
// their folder's name and size on their top line.
//
// What is selected (the list's rows, or the tree pane's folder) is
// outlined and follows the selection. A click on a legend entry (or Left
// and Right while the pane has the focus: F6 from the list) lights up that
// kind's tiles and dims the rest; a second click, or Esc, ends it. Under
// Show Growth the legend says that the areas are what changed, and what
// shrank or is gone is drawn in a colour of its own.
//
// The map is laid out and painted into an image on a thread of its own, so
// that the window answers while a tree of millions of entries is drawn; the
// pane shows the last image (stretched to its size) until the new one
// arrives. A newer listing or size drops a drawing under way. The thread
// holds the listing, and with it the tree, so the tree never goes while it
// is read; a change of the tree in place (a delete) must call StopDrawing
// first.
//
// Resting the pointer on a tile tells its path from the listed folder and
// its size, and the folder holding it; on a frame, the folder's. A click
// asks for the entry to be selected, a double click for its folder to be
// listed (TileClicked, TileDoubleClicked).

#include "analysis/Listing.h"
#include "analysis/TreemapLayout.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class CListingModel;

// A label drawn on a tile: its lines (name, then size) and where, in the
// image's pixels.
struct STreemapLabel {
    QRect rect;
    QString text;         // the lines joined by '\n'
    std::size_t tile = 0; // index into the layout's tiles
};

class CTreemapView : public QWidget {
    Q_OBJECT
  public:
    // How long a size must stay before the map is drawn for it, so that a
    // drag of the splitter draws once, at its end.
    static constexpr int kResizeDelayMs = 150;

    explicit CTreemapView(QWidget* parent = nullptr);
    // Stops a drawing under way and waits for its thread.
    ~CTreemapView() override;

    // Follows the listing the window shows: its tree's folder, by its
    // measure. A listing without a tree (or null) empties the pane, which
    // then says why. Draws only while the pane is shown.
    //
    // growthOld set: the tiles' areas are the growth of each entry since
    // that older scan (GrowthWeights), against its folder growthFolder
    // (nullopt: the scan has no such folder, everything is new), instead
    // of the sizes.
    void ShowListing(const std::shared_ptr<const SListing>& shown,
                     std::shared_ptr<const CFolderTree> growthOld = nullptr,
                     std::optional<std::uint32_t> growthFolder = std::nullopt);
    // Whether the map shows growth rather than sizes.
    bool ShowsGrowth() const { return m_pGrowthOld != nullptr; }
    const std::shared_ptr<const SListing>& Shown() const { return m_pShown; }
    // Stops the drawing under way, if any, and waits for its thread: no
    // thread of the pane reads the tree until the next listing or size. The
    // image shown stays.
    void StopDrawing();
    // Whether the image shown is the shown listing's at the pane's size
    // (false while it is being drawn, or not drawn because the pane is
    // hidden).
    bool IsDrawn() const;

    // What the tile under point (in the pane's coordinates) stands for;
    // nullopt over no tile, the legend, or a map not drawn yet. For a
    // context menu, as for the tool tip and the clicks.
    std::optional<STileEntry> EntryAt(const QPoint& point) const;
    // A point of the tile of the listed folder's entry at position among
    // its entries (a row of the listing): a frame's top border, another
    // tile's middle; nullopt when the map shows no tile of it.
    std::optional<QPoint> PointOfEntry(std::uint32_t position) const;
    // How many tiles the map shown has.
    std::size_t TileCount() const { return m_layout.tiles.size(); }
    const STreemapLayout& Layout() const { return m_layout; }

    // Outlines the rows selected in model (their entries' tiles or frames)
    // while its listing is the one the map shows.
    void OutlineRows(const CListingModel& model);
    // Outlines folder of tree (its tile or frame; the whole map when it is
    // the listed folder) while tree is the shown listing's.
    void OutlineFolder(const std::shared_ptr<const CFolderTree>& tree, std::optional<std::uint32_t> folder);
    // The rectangles outlined now, in the pane's coordinates.
    std::vector<QRect> OutlinedRects() const;

    // What a legend entry stands for: a file group (0 to kFileGroupCount - 1)
    // or one of these.
    static constexpr int kLegendFolders = kFileGroupCount;
    static constexpr int kLegendSmall = kFileGroupCount + 1;
    static constexpr int kLegendShrank = kFileGroupCount + 2;
    struct SLegendItem {
        int key = 0; // -1: the line saying what the areas are, not an entry
        QString text;
        QRect rect; // box and text, in the pane's coordinates
    };
    // The legend as drawn now, in order.
    std::vector<SLegendItem> LegendItems() const;
    // The legend entry whose tiles are lit up; nullopt for none.
    std::optional<int> Highlighted() const { return m_highlight; }
    // Lights up key's tiles (nullopt: none).
    void Highlight(std::optional<int> key);
    // Whether tile is one of the legend entry key's.
    static bool InLegendEntry(const STreemapTile& tile, int key);

    // Lays out folder of tree by measure in an image of pixels (device
    // pixels at ratio) and paints it (frames, cushions, the frames' names
    // and the tiles' labels in font): what the pane's thread does for each
    // drawing. layout gets the tiles.
    // An empty image when cancel became true first. May throw
    // std::bad_alloc.
    // weights, when set, are the tiles' weights instead of their sizes.
    // labels, when set, gets the labels drawn on tiles.
    static QImage Render(const CFolderTree& tree, std::uint32_t folder, ESizeMeasure measure, QSize pixels,
                         qreal ratio, const QFont& font, const std::atomic<bool>* cancel,
                         STreemapLayout& layout, const CEntryWeights* weights = nullptr,
                         std::vector<STreemapLabel>* labels = nullptr);
    // The labels of the map shown, as Render drew them.
    const std::vector<STreemapLabel>& Labels() const { return m_labels; }

    // Room for a map worth looking at, when the window first shares its
    // height between the list and the map.
    QSize sizeHint() const override { return {400, 220}; }

  signals:
    // A click on a tile: entry is what it stands for in the listing shown.
    void TileClicked(const STileEntry& entry);
    void TileDoubleClicked(const STileEntry& entry);
    // A right click on a tile (or the menu key, for the tile under the
    // pointer): the context menu is due at globalPos for entry.
    void ContextMenuRequested(const STileEntry& entry, const QPoint& globalPos);
    // A drawing ended and its image is shown.
    void Drawn();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    struct SJob;
    struct SResult;
    static void Draw(const SJob& job, SResult& result);
    void StartDrawing();
    void Accept(const std::shared_ptr<SResult>& result);
    QRect MapRect() const;
    int LegendHeight() const;
    std::vector<SLegendItem> LegendFor(int width) const;
    void PaintLegend(class QPainter& painter, const QRect& rect) const;
    const STreemapTile* TileUnder(const QPoint& point) const;
    QRect ToPane(const STileRect& rect) const;
    // The frame of the folder holding tile (a frame: itself); null at the top.
    const STreemapTile* FrameOf(const STreemapTile& tile) const;
    void MakeHighlightImage();

    std::shared_ptr<const SListing> m_pShown;
    // Set: the older scan whose growth the map shows (ShowListing).
    std::shared_ptr<const CFolderTree> m_pGrowthOld;
    std::optional<std::uint32_t> m_growthFolder;
    // What the image shows: its listing, its tiles and the size it was drawn at.
    std::shared_ptr<const SListing> m_pDrawnListing;
    STreemapLayout m_layout;
    std::vector<STreemapLabel> m_labels;
    QImage m_image;
    QSize m_drawnSize;
    QString m_strFailure; // why the last drawing failed

    // What is outlined: rows of a listing, or a folder of a tree.
    // Weak: the outline must not keep a listing or a tree gone by alive.
    std::weak_ptr<const SListing> m_pOutlineListing;
    std::vector<std::uint32_t> m_outlinePositions; // sorted
    std::weak_ptr<const CFolderTree> m_pOutlineTree;
    std::optional<std::uint32_t> m_outlineFolder;
    // The frame under the pointer, drawn lightly; an index into the tiles.
    std::optional<std::size_t> m_hoverFrame;
    std::optional<int> m_highlight;
    QImage m_highlightImage; // m_image with the tiles not lit up dimmed

    QTimer m_resizeTimer;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_pCancel;
    std::uint64_t m_nGeneration = 0;
    bool m_bPending = false; // a drawing was asked for and has not arrived
};
