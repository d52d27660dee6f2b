#pragma once

// The treemap pane below the list: every entry below the listed folder as a
// tile whose area is its size, in a frame per folder, coloured by the kind
// of file, with a legend of the colours along its bottom edge.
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
// its size; a click asks for the entry to be selected, a double click for
// its folder to be listed (TileClicked, TileDoubleClicked).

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

    // Lays out folder of tree by measure in an image of pixels (device
    // pixels at ratio), with font for the folders' names, and paints it:
    // what the pane's thread does for each drawing. layout gets the tiles.
    // An empty image when cancel became true first. May throw
    // std::bad_alloc.
    // weights, when set, are the tiles' weights instead of their sizes.
    static QImage Render(const CFolderTree& tree, std::uint32_t folder, ESizeMeasure measure, QSize pixels,
                         qreal ratio, const QFont& font, const std::atomic<bool>* cancel,
                         STreemapLayout& layout, const CEntryWeights* weights = nullptr);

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

  private:
    struct SJob;
    struct SResult;
    static void Draw(const SJob& job, SResult& result);
    void StartDrawing();
    void Accept(const std::shared_ptr<SResult>& result);
    QRect MapRect() const;
    int LegendHeight() const;
    void PaintLegend(class QPainter& painter, const QRect& rect) const;

    std::shared_ptr<const SListing> m_pShown;
    // Set: the older scan whose growth the map shows (ShowListing).
    std::shared_ptr<const CFolderTree> m_pGrowthOld;
    std::optional<std::uint32_t> m_growthFolder;
    // What the image shows: its listing, its tiles and the size it was drawn at.
    std::shared_ptr<const SListing> m_pDrawnListing;
    STreemapLayout m_layout;
    QImage m_image;
    QSize m_drawnSize;
    QString m_strFailure; // why the last drawing failed

    QTimer m_resizeTimer;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_pCancel;
    std::uint64_t m_nGeneration = 0;
    bool m_bPending = false; // a drawing was asked for and has not arrived
};
