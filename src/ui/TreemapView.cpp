/*
 * Draws a treemap of the shown listing's folder tree off the GUI thread and shows it with a colour
 * legend beneath. ShowListing, a resize (after the timer's pause) or being shown call
 * StartDrawing, which copies everything the drawing needs into an SJob tagged with a generation
 * number and a cancel flag; the thread runs Draw and Render (layout, flat frames, shaded cushions,
 * labels) and posts the SResult back to Accept, which keeps it only if its generation is still
 * current. Painting stretches the image over MapRect, and the mouse handlers map pane points back
 * to image pixels to find tiles. StopDrawing must run before a new thread is started and before
 * the widget goes, since the thread captures this.
 */
#include "ui/TreemapView.h"

#include "analysis/GrowthWeights.h"
#include "analysis/NameText.h"
#include "analysis/SizeText.h"
#include "ui/ListingModel.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace {

// One colour per group of files, far enough apart to tell at a glance, and
// the tiles that are no single file.
constexpr std::array<QRgb, kFileGroupCount> kGroupColours = {
    qRgb(240, 186, 40),  // Images
    qRgb(214, 72, 66),   // Video
    qRgb(178, 104, 204), // Audio
    qRgb(66, 118, 208),  // Documents
    qRgb(64, 156, 80),   // Code
    qRgb(165, 122, 80),  // Archives
    qRgb(236, 124, 52),  // Packages
    qRgb(120, 96, 214),  // Disk images
    qRgb(0, 164, 156),   // Programs
    qRgb(104, 192, 236), // Libraries
    qRgb(186, 186, 72),  // Object files
    qRgb(150, 206, 96),  // Logs
    qRgb(172, 174, 182), // Other
};
constexpr QRgb kFolderColour = qRgb(110, 118, 150);    // a folder too small to open
constexpr QRgb kRemainderColour = qRgb(214, 214, 214); // entries too small, merged
constexpr QRgb kShrankColour = qRgb(236, 88, 150);     // Show Growth: what shrank
constexpr QRgb kBorderColour = qRgb(70, 70, 70);
// The smallest tile side in pane pixels; Render scales it by the device ratio (at ratio 1.5 it
// becomes 3 device pixels).
constexpr int kMinTile = 2;

// The cushions: the height of the first level's ridge, how much lower each
// deeper level's is, and the light (ambient and direct, from the top left).
constexpr float kRidgeHeight = 0.3f;
constexpr float kRidgeFalloff = 0.7f;
constexpr float kAmbient = 0.3f;
constexpr float kDirect = 0.74f;
// Normalised in ShadeRect: (-1, -1, 6) has length about 6.16, so the light comes mostly from
// straight in front of the screen and only a little from the top left.
constexpr float kLightX = -1.0f;
constexpr float kLightY = -1.0f;
constexpr float kLightZ = 6.0f;

// Example: depth 0 gives (236, 236, 242), depth 2 gives (208, 208, 214); from depth 7 on the level
// stays at 150, so very deep frames stop getting darker.
QColor FrameColour(int depth) {
    // Deeper frames a little darker, so that nesting shows without the
    // borders alone.
    const int level = std::max(150, 236 - 14 * depth);
    return QColor(level, level, level + 6 > 255 ? 255 : level + 6);
}

// A shrunken tile takes the shrank colour whatever its kind; Gone and Frame tiles end up in the
// colour of the frame one level below their own, so they read as background.
QRgb TileRgb(const STreemapTile& tile) {
    if (tile.shrank)
        return kShrankColour;
    switch (tile.kind) {
    case ETileKind::Entry:
        return kGroupColours[static_cast<std::size_t>(tile.group)];
    case ETileKind::Folder:
        return kFolderColour;
    case ETileKind::Remainder:
        return kRemainderColour;
    case ETileKind::Gone: // shrank
    case ETileKind::Frame:
        break;
    }
    return FrameColour(tile.depth + 1).rgb();
}

// Keys 0 to kFileGroupCount - 1 are file groups; any other key that is neither folders nor shrank,
// kLegendSmall included, falls back to the colour of merged small entries.
QRgb LegendColour(int key) {
    if (key >= 0 && key < kFileGroupCount)
        return kGroupColours[static_cast<std::size_t>(key)];
    if (key == CTreemapView::kLegendFolders)
        return kFolderColour;
    if (key == CTreemapView::kLegendShrank)
        return kShrankColour;
    return kRemainderColour;
}

// A surface z = a x^2 + b x + c y^2 + d y: one cushion.
struct SCushion {
    // The constant term is left out: only the slopes shape the shading, and AddRidge only adds to
    // these four terms, so ridges of nested tiles stack.
    float ax = 0, bx = 0, ay = 0, by = 0;
    // A parabolic ridge of height over [x0, x1) and [y0, y1).
    void AddRidge(const STileRect& rect, float height) {
        // Example for x from 0 to 10 with height 0.3: bx gains 1.2 and ax loses 0.12, so the slope
        // 2ax·x + bx is 1.2 at the left edge, 0 in the middle and -1.2 at the right; the rise is
        // height times the width.
        const auto x0 = static_cast<float>(rect.x);
        const auto x1 = static_cast<float>(rect.x + rect.width);
        const auto y0 = static_cast<float>(rect.y);
        const auto y1 = static_cast<float>(rect.y + rect.height);
        // A side of zero length adds nothing, which also keeps the divisions off zero.
        if (x1 > x0) {
            bx += 4 * height * (x1 + x0) / (x1 - x0);
            ax -= 4 * height / (x1 - x0);
        }
        if (y1 > y0) {
            by += 4 * height * (y1 + y0) / (y1 - y0);
            ay -= 4 * height / (y1 - y0);
        }
    }
};

// Shades rect of image with cushion in colour, pixel by pixel: the light
// falling on the surface's normal at each pixel's middle.
void ShadeRect(QImage& image, const QRect& rect, const SCushion& cushion, QRgb colour) {
    // The surface normal at (x, y) is (-dz/dx, -dz/dy, 1), and the light is the cosine between it
    // and the light direction; rect must lie inside image, as rows and columns are written through
    // raw scan lines.
    const float norm = 1.0f / std::sqrt(kLightX * kLightX + kLightY * kLightY + kLightZ * kLightZ);
    const float lx = kLightX * norm, ly = kLightY * norm, lz = kLightZ * norm;
    const auto red = static_cast<float>(qRed(colour));
    const auto green = static_cast<float>(qGreen(colour));
    const auto blue = static_cast<float>(qBlue(colour));
    const float nx0 = -(2 * cushion.ax * (static_cast<float>(rect.x()) + 0.5f) + cushion.bx);
    // dz/dx is linear in x, so the normal's x part changes by the same amount from one pixel to
    // the next and is stepped instead of recomputed.
    const float step = -2 * cushion.ax;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const float ny = -(2 * cushion.ay * (static_cast<float>(y) + 0.5f) + cushion.by);
        // The part of the dot product that depends only on the row, computed once per row.
        const float lit = ny * ly + lz;
        const float ny2 = ny * ny + 1;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y)) + rect.x();
        float nx = nx0;
        for (int x = 0; x < rect.width(); ++x, nx += step) {
            const float cosine = (nx * lx + lit) / std::sqrt(nx * nx + ny2);
            // Light runs from kAmbient (facing away) to about 1.04; a flat spot facing the viewer
            // gets about 0.3 + 0.74 · 0.97 ≈ 1.02, slightly over the colour, hence the clamp to
            // 255 below.
            const float light = kAmbient + kDirect * std::max(cosine, 0.0f);
            line[x] = qRgb(static_cast<int>(std::min(red * light, 255.0f)),
                           static_cast<int>(std::min(green * light, 255.0f)),
                           static_cast<int>(std::min(blue * light, 255.0f)));
        }
    }
}

// The text of a tile's size on its label: under Show Growth the change,
// up or down for an entry, both added up for a folder.
QString SizeLabel(const STreemapTile& tile, bool growth) {
    // Under Show Growth tile.size holds the amount of change, which is why only the sign differs
    // between the two cases.
    const QString size = QString::fromStdString(FormatSize(tile.size));
    if (!growth)
        return size;
    // These tiles add up growth and shrinkage together, so they get a plus-minus sign rather than
    // a direction.
    if (tile.kind == ETileKind::Frame || tile.kind == ETileKind::Folder || tile.kind == ETileKind::Remainder)
        return QChar(0x00B1) + size;
    return (tile.shrank ? QChar(0x2212) : QChar('+')) + size;
}

QColor LabelColour(QRgb background) {
    // Rec. 601 luma. Example: the Images colour (240, 186, 40) gives 185, so black text; the Video
    // colour (214, 72, 66) gives 113, so white text.
    const int luma = (qRed(background) * 299 + qGreen(background) * 587 + qBlue(background) * 114) / 1000;
    return luma > 120 ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

// The shortest name a label shows: fewer letters say nothing.
constexpr int kMinLabelLetters = 4;

// name elided to width, or empty when what is left would say too little.
QString Elided(const QFontMetrics& metrics, const QString& name, int width) {
    // The elided text counts its ellipsis among its letters, so a name cut to three characters or
    // fewer is dropped; the second check drops text that still does not fit the width.
    const QString text = metrics.elidedText(name, Qt::ElideMiddle, width);
    if (text != name && text.size() < kMinLabelLetters)
        return QString();
    return metrics.horizontalAdvance(text) <= width ? text : QString();
}

QString EscapedText(std::string_view text) {
    return QString::fromStdString(EscapeName(text));
}

} // namespace

// Everything the drawing thread reads, copied from the widget when a drawing starts; the shared
// pointers keep the tree alive for the thread even if the widget moves on to another listing.
struct CTreemapView::SJob {
    std::shared_ptr<const SListing> listing;
    std::shared_ptr<const CFolderTree> growthOld;
    std::optional<std::uint32_t> growthFolder;
    QSize size;   // the map's, in the pane's pixels
    QSize pixels; // device pixels
    qreal ratio = 1;
    QFont font;
    // Shared with m_pCancel, so StopDrawing can stop this job's thread without touching the job
    // itself.
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t generation = 0;
};

// What the drawing thread hands back to Accept on the GUI thread; generation tells Accept whether
// anything newer has been asked for since.
struct CTreemapView::SResult {
    std::uint64_t generation = 0;
    std::shared_ptr<const SListing> listing;
    STreemapLayout layout;
    std::vector<STreemapLabel> labels;
    QImage image;
    QSize size;      // the map's size it was drawn for, in the pane's pixels
    QString failure; // the drawing failed: why
};

CTreemapView::CTreemapView(QWidget* parent) : QWidget(parent) {
    setObjectName("treemap");
    setMinimumHeight(40);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true); // the frame under the pointer is drawn
    // The legend's entries are chosen with the keys too.
    setFocusPolicy(Qt::StrongFocus);
    // A resize restarts this timer, so the map is redrawn only once the size has stayed put for
    // kResizeDelayMs; until then the old image is stretched.
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(kResizeDelayMs);
    connect(&m_resizeTimer, &QTimer::timeout, this, &CTreemapView::StartDrawing);
}

CTreemapView::~CTreemapView() {
    // The thread captures this, so it must be stopped and joined before the members it reaches are
    // destroyed.
    StopDrawing();
}

void CTreemapView::ShowListing(const std::shared_ptr<const SListing>& shown,
                               std::shared_ptr<const CFolderTree> growthOld,
                               std::optional<std::uint32_t> growthFolder) {
    // The new listing is kept even before it is drawn; IsDrawn compares it with m_pDrawnListing to
    // tell whether the picture on screen is stale.
    m_pShown = shown;
    m_pGrowthOld = std::move(growthOld);
    m_growthFolder = growthFolder;
    // The tiles point into their tree: a listing of another tree lets the
    // old one go at once (it may be most of the memory), keeping only the
    // picture until the new one is drawn.
    if (m_pDrawnListing && (!shown || shown->tree != m_pDrawnListing->tree)) {
        m_pDrawnListing.reset();
        m_layout = {};
        m_labels.clear();
        m_hoverFrame.reset();
    }
    // A pending resize would only start the same drawing again.
    m_resizeTimer.stop();
    StartDrawing();
}

void CTreemapView::StopDrawing() {
    // Render looks at the flag every 1024 tiles and returns early; the thread also skips posting
    // its result once it is set.
    if (m_pCancel)
        m_pCancel->store(true, std::memory_order_relaxed);
    if (m_worker.joinable())
        m_worker.join();
    // A result already on its way is dropped: the next drawing is asked
    // for anew (a listing, a size, the pane shown again).
    if (m_bPending) {
        m_bPending = false;
        ++m_nGeneration;
    }
}

bool CTreemapView::IsDrawn() const {
    // Drawn means no drawing in flight, the picture is of the listing now shown, and it was made
    // for the map's current size.
    return !m_bPending && m_pDrawnListing == m_pShown && m_drawnSize == MapRect().size();
}

int CTreemapView::LegendHeight() const {
    // As many lines as the legend takes at this width.
    const std::vector<SLegendItem> items = LegendFor(width());
    // Example: entries wrapped onto three lines put the last one at y = 2 · line, giving a legend
    // three lines high.
    const int line = fontMetrics().height() + 6;
    return items.empty() ? line : items.back().rect.y() + line;
}

std::vector<CTreemapView::SLegendItem> CTreemapView::LegendFor(int width) const {
    // Laid out from the legend's top left; wrapped where the next entry
    // would pass the right edge.
    const QFontMetrics metrics = fontMetrics();
    // The same line height LegendHeight uses, so the two agree on how tall the legend is.
    const int line = metrics.height() + 6;
    const int box = std::max(8, metrics.ascent() - 2);
    // Wide enough for an entry in bold, as it is drawn while lit up.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    std::vector<SLegendItem> items;
    int x = 6;
    int y = 0;
    // Key -1 is a caption with no colour box. An entry wraps only when it is not the first on its
    // line, so an entry wider than the pane still gets a line of its own. Example at width 200:
    // entries 80 and 90 wide sit at x 6 and 95, and one more 50 wide wraps, since 194 + 50 passes
    // 194.
    const auto add = [&](int key, const QString& text) {
        const int itemWidth = (key >= 0 ? box + 5 : 0) + boldMetrics.horizontalAdvance(text) + 1;
        if (x > 6 && x + itemWidth > width - 6) {
            x = 6;
            y += line;
        }
        items.push_back({key, text, QRect(x, y, itemWidth, line)});
        x += itemWidth + 9;
    };
    if (ShowsGrowth())
        add(-1, QStringLiteral("Areas: what changed since the older scan."));
    for (int group = 0; group < kFileGroupCount; ++group)
        add(group, QString::fromLatin1(FileGroupName(static_cast<EFileGroup>(group))));
    add(kLegendFolders, QStringLiteral("Folders"));
    add(kLegendSmall, QStringLiteral("Small entries"));
    if (ShowsGrowth())
        add(kLegendShrank, QStringLiteral("Shrank or gone"));
    return items;
}

std::vector<CTreemapView::SLegendItem> CTreemapView::LegendItems() const {
    // LegendFor lays out from the legend's own top; here the rects are moved below the map into
    // widget coordinates for hit tests.
    std::vector<SLegendItem> items = LegendFor(width());
    const int top = MapRect().bottom() + 1;
    for (SLegendItem& item : items)
        item.rect.translate(0, top);
    return items;
}

bool CTreemapView::InLegendEntry(const STreemapTile& tile, int key) {
    // A shrunken tile belongs to the shrank entry only, whatever its kind, and never to its
    // group's entry.
    if (key == kLegendShrank)
        return tile.shrank;
    if (tile.shrank)
        return false;
    switch (tile.kind) {
    case ETileKind::Entry:
        return static_cast<int>(tile.group) == key;
    case ETileKind::Folder:
        return key == kLegendFolders;
    case ETileKind::Remainder:
        return key == kLegendSmall;
    case ETileKind::Gone: // shrank
    case ETileKind::Frame:
        break;
    }
    return false;
}

void CTreemapView::Highlight(std::optional<int> key) {
    // The same choice again neither rebuilds the faded image nor repaints.
    if (key == m_highlight)
        return;
    m_highlight = key;
    MakeHighlightImage();
    update();
}

void CTreemapView::MakeHighlightImage() {
    // Cleared first, so that with no highlight, or no picture yet, paintEvent falls back to
    // m_image.
    m_highlightImage = QImage();
    if (!m_highlight || m_image.isNull())
        return;
    // Made once per choice and drawing, so that painting stays one copy.
    m_highlightImage = m_image.copy();
    const QRect whole = m_highlightImage.rect();
    for (const STreemapTile& tile : m_layout.tiles) {
        // Frames are never faded, so the nesting and folder names stay readable around the lit
        // tiles.
        if (tile.kind == ETileKind::Frame || InLegendEntry(tile, *m_highlight))
            continue;
        // Tile rects are in the image's device pixels; the intersection keeps the loop inside the
        // image.
        const QRect rect = QRect(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height) & whole;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_highlightImage.scanLine(y)) + rect.x();
            for (int x = 0; x < rect.width(); ++x) {
                // Towards a light grey, keeping a trace of the cushion.
                const int grey = (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x])) / 3;
                // Example: a pixel (240, 186, 40) averages 155 and becomes 231; every faded pixel
                // lands between 200 and 251, light enough for the lit tiles to stand out.
                const int value = 200 + grey / 5;
                line[x] = qRgb(value, value, value);
            }
        }
    }
}

// Converts image pixels to pane coordinates. The image is in device pixels and may be from an
// older size, so both axes are scaled; MapRect starts at the widget's origin, so no offset is
// added. Example: map 400 wide over an image 800 wide, tile x 101 width 3: left lround(50.5) = 51,
// right 52, width 1.
QRect CTreemapView::ToPane(const STileRect& rect) const {
    const QRect map = MapRect();
    if (m_image.isNull() || m_image.width() == 0 || m_image.height() == 0)
        return {};
    const double sx = static_cast<double>(map.width()) / m_image.width();
    const double sy = static_cast<double>(map.height()) / m_image.height();
    const int left = static_cast<int>(std::lround(rect.x * sx));
    const int top = static_cast<int>(std::lround(rect.y * sy));
    const int right = static_cast<int>(std::lround((rect.x + rect.width) * sx));
    const int bottom = static_cast<int>(std::lround((rect.y + rect.height) * sy));
    // At least one pixel each way, so even a tile thinner than a pane pixel can still be outlined.
    return QRect(left, top, std::max(right - left, 1), std::max(bottom - top, 1));
}

void CTreemapView::OutlineRows(const CListingModel& model) {
    const std::shared_ptr<const SListing>& listing = model.Shown();
    // Row outlines and a folder outline exclude each other: this clears the folder one.
    m_pOutlineListing = listing;
    m_outlinePositions.clear();
    m_pOutlineTree.reset();
    m_outlineFolder.reset();
    if (listing)
        for (const std::size_t row : model.SelectedRows())
            if (row < listing->positions.size())
                m_outlinePositions.push_back(listing->positions[row]);
    // Sorted so OutlinedRects can binary-search tile positions.
    std::sort(m_outlinePositions.begin(), m_outlinePositions.end());
    update();
}

void CTreemapView::OutlineFolder(const std::shared_ptr<const CFolderTree>& tree,
                                 std::optional<std::uint32_t> folder) {
    m_pOutlineListing.reset();
    m_outlinePositions.clear();
    m_pOutlineTree = tree;
    // The folder id means nothing without its tree, so it is dropped with it.
    m_outlineFolder = tree ? folder : std::nullopt;
    update();
}

std::vector<QRect> CTreemapView::OutlinedRects() const {
    std::vector<QRect> rects;
    // Outlines need the picture of the listing now shown: tiles of an older one would mark the
    // wrong places.
    if (!m_pShown || m_pDrawnListing != m_pShown || m_image.isNull())
        return rects;
    // The folder outline applies only when it names a folder of the very tree shown; the shown
    // folder itself is the whole map.
    if (m_outlineFolder && m_pShown->tree && m_pOutlineTree.lock() == m_pShown->tree) {
        if (*m_outlineFolder == m_pShown->treeFolder) {
            rects.push_back(MapRect());
            return rects;
        }
        for (const STreemapTile& tile : m_layout.tiles)
            if ((tile.kind == ETileKind::Frame || tile.kind == ETileKind::Folder) &&
                tile.folder == *m_outlineFolder)
                rects.push_back(ToPane(tile.rect));
        return rects;
    }
    // Row outlines are only for the listing they were taken from.
    if (m_outlinePositions.empty() || m_pOutlineListing.lock() != m_pShown)
        return rects;
    for (const STreemapTile& tile : m_layout.tiles)
        if (tile.depth == 0 && tile.kind != ETileKind::Remainder &&
            std::binary_search(m_outlinePositions.begin(), m_outlinePositions.end(), tile.position))
            rects.push_back(ToPane(tile.rect));
    return rects;
}

QRect CTreemapView::MapRect() const {
    // The map fills the widget above the legend; its height shrinks as the legend wraps onto more
    // lines.
    return rect().adjusted(0, 0, 0, -LegendHeight());
}

void CTreemapView::StartDrawing() {
    // Stopping first leaves at most one drawing thread and lets m_worker be assigned again.
    StopDrawing();
    ++m_nGeneration;
    m_bPending = false;
    const QSize size = MapRect().size();
    // Nothing to draw: the repaint shows the matching note instead. A hidden widget is drawn when
    // showEvent finds its picture stale.
    if (!isVisible() || !m_pShown || !m_pShown->tree || size.width() <= 0 || size.height() <= 0) {
        update();
        return;
    }
    auto job = std::make_shared<SJob>();
    job->listing = m_pShown;
    job->growthOld = m_pGrowthOld;
    job->growthFolder = m_growthFolder;
    job->ratio = devicePixelRatioF();
    job->size = size;
    // Example: a 301 × 200 map at ratio 1.25 is drawn on a 376 × 250 image, QSize rounding each
    // side.
    job->pixels = size * job->ratio;
    job->font = font();
    job->cancel = std::make_shared<std::atomic<bool>>(false);
    job->generation = m_nGeneration;
    m_pCancel = job->cancel;
    m_bPending = true;
    // The result is posted as a queued call with this as context, so Accept always runs on the GUI
    // thread.
    const auto work = [this, job] {
        auto result = std::make_shared<SResult>();
        Draw(*job, *result);
        if (!job->cancel->load(std::memory_order_relaxed))
            QMetaObject::invokeMethod(
                this, [this, result] { Accept(result); }, Qt::QueuedConnection);
    };
    try {
        // The thread is joined by StopDrawing, the next StartDrawing or the destructor.
        m_worker = std::thread(work);
    } catch (const std::system_error&) {
        // No thread to be had: drawn here, the window waits for it this once.
        work();
    }
    update();
}

// Only the result of the latest StartDrawing is kept; older ones, from drawings already
// superseded, are dropped here.
void CTreemapView::Accept(const std::shared_ptr<SResult>& result) {
    if (result->generation != m_nGeneration)
        return;
    m_bPending = false;
    // Set even when the drawing failed, so IsDrawn holds and paintEvent shows the failure rather
    // than a drawing note.
    m_pDrawnListing = result->listing;
    m_layout = std::move(result->layout);
    m_labels = std::move(result->labels);
    m_image = std::move(result->image);
    m_drawnSize = result->size;
    if (!result->failure.isEmpty()) {
        m_layout = {};
        m_labels.clear();
        m_image = QImage();
        // No tiles remain for a tooltip to describe.
        setToolTip(QString());
    }
    m_strFailure = result->failure;
    // The hovered index pointed into the layout just replaced.
    m_hoverFrame.reset();
    MakeHighlightImage();
    update();
    emit Drawn();
}

// Lays out and paints the map for folder of tree onto an image of pixels device pixels, filling
// layout and, when given, labels. A null cancel never stops it; a set one makes it return an empty
// image. With weights the tiles show growth and the labels carry signs.
QImage CTreemapView::Render(const CFolderTree& tree, std::uint32_t folder, ESizeMeasure measure, QSize pixels,
                            qreal ratio, const QFont& font, const std::atomic<bool>* cancel,
                            STreemapLayout& layout, const CEntryWeights* weights,
                            std::vector<STreemapLabel>* labels) {
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
    STreemapOptions options;
    options.measure = measure;
    // At ratio 2: tiles at least 4 device pixels, frame borders 2 wide, and a header of (font
    // height + 2) · 2 for the folder names.
    options.minTile = std::max(1, static_cast<int>(kMinTile * ratio));
    options.frame = std::max(1, static_cast<int>(ratio));
    options.header = static_cast<int>((QFontMetrics(font).height() + 2) * ratio);
    options.cancel = cancel;
    options.weights = weights;
    layout = LayoutTreemap(tree, folder, {0, 0, pixels.width(), pixels.height()}, options);
    if (cancelled())
        return {};

    QImage image(pixels, QImage::Format_RGB32);
    // The base of the outermost level, seen wherever no tile covers the map.
    image.fill(FrameColour(0));
    const int frame = options.frame;
    const int header = options.header;
    const bool growth = weights != nullptr;
    // The frames first, flat; then the cushion of every other tile, pixel
    // by pixel; then the words.
    {
        QPainter painter(&image);
        std::size_t done = 0;
        for (const STreemapTile& tile : layout.tiles) {
            // The atomic flag is read only every 1024 tiles, keeping its load off most iterations.
            if ((++done & 1023) == 0 && cancelled())
                return {};
            if (tile.kind != ETileKind::Frame)
                continue;
            const QRect rect(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height);
            // The border colour all over the frame, then its inside one level lighter, leaving a
            // border frame pixels thick.
            painter.fillRect(rect, kBorderColour);
            painter.fillRect(rect.adjusted(frame, frame, -frame, -frame), FrameColour(tile.depth + 1));
        }
    }
    // The cushion of each level's parent, by depth: the tiles come in
    // pre-order, so a frame's comes before everything inside it.
    std::vector<SCushion> cushions(1);
    // The ridge over the whole map is the base every level builds on, at the first level's height.
    cushions[0].AddRidge({0, 0, pixels.width(), pixels.height()}, kRidgeHeight);
    // heights[d] is the ridge height of depth d - 1 tiles: 0.3, 0.21, 0.147 and so on, each 0.7 of
    // the one above.
    std::vector<float> heights(1, kRidgeHeight);
    std::size_t done = 0;
    for (const STreemapTile& tile : layout.tiles) {
        if ((++done & 1023) == 0 && cancelled())
            return {};
        const std::size_t depth = tile.depth;
        // A tile one level deeper than any seen so far grows both tables; the heights are all
        // recomputed, to the same values for the levels already there.
        if (cushions.size() <= depth + 1) {
            cushions.resize(depth + 2);
            heights.resize(depth + 2);
            for (std::size_t level = 1; level < heights.size(); ++level)
                heights[level] = heights[level - 1] * kRidgeFalloff;
        }
        // The parent's surface plus this tile's own ridge: nested cushions add up the ridges of
        // every frame around them.
        SCushion cushion = cushions[depth];
        cushion.AddRidge(tile.rect, heights[depth + 1]);
        if (tile.kind == ETileKind::Frame) {
            // A frame is not shaded: its cushion becomes the base for the tiles inside it, which
            // come next in pre-order.
            cushions[depth + 1] = cushion;
            continue;
        }
        // A gap of one pixel to the right and below sets each tile apart,
        // once it is large enough to spare it.
        const QRect rect(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height);
        // Example: a 2 × 5 tile is filled whole, as a gap would leave too little of it.
        const QRect fill = rect.width() >= 3 && rect.height() >= 3 ? rect.adjusted(0, 0, -1, -1) : rect;
        ShadeRect(image, fill, cushion, TileRgb(tile));
    }

    // Text at the pane's size on an image of device pixels.
    QFont scaled = font;
    // The image is in device pixels, so the font grows by the ratio to look the pane's size once
    // the image is shown at pane size.
    if (scaled.pointSizeF() > 0)
        scaled.setPointSizeF(scaled.pointSizeF() * ratio);
    else if (scaled.pixelSize() > 0)
        scaled.setPixelSize(static_cast<int>(scaled.pixelSize() * ratio));
    QPainter painter(&image);
    painter.setFont(scaled);
    const QFontMetrics metrics(scaled);
    const int line = metrics.height();
    // done goes on counting from the shading loop, so the cancel check keeps its 1024-tile rhythm.
    const int pad = std::max(2, static_cast<int>(3 * ratio));
    for (const STreemapTile& tile : layout.tiles) {
        if ((++done & 1023) == 0 && cancelled())
            return {};
        const QRect rect(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height);
        if (tile.kind == ETileKind::Frame) {
            // A frame less than three header lines high or wide keeps its name off, so the header
            // does not crowd its contents.
            if (header <= 0 || rect.height() < 3 * header || rect.width() < 3 * header)
                continue;
            // The folder's name, and its size at the right when both fit.
            const QRect room(rect.x() + frame + pad, rect.y() + frame, rect.width() - 2 * frame - 2 * pad,
                             header);
            const QString size = SizeLabel(tile, growth);
            const int sizeWidth = metrics.horizontalAdvance(size);
            const QString name = EscapedText(tile.name);
            painter.setPen(Qt::black);
            // Room for the name beside the size; when the name would say too little there, it
            // takes the whole line and the size is left out.
            const QString both = Elided(metrics, name, room.width() - sizeWidth - 3 * pad);
            if (!both.isEmpty()) {
                painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, both);
                painter.drawText(room, Qt::AlignVCenter | Qt::AlignRight, size);
            } else {
                painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, Elided(metrics, name, room.width()));
            }
            continue;
        }
        // A label of two lines, name and size, only where both fit whole
        // (the name elided in its middle, never past the tile's edge).
        if (tile.kind == ETileKind::Remainder || rect.height() < 2 * line + 2 * pad ||
            rect.width() < 4 * pad + metrics.averageCharWidth() * kMinLabelLetters)
            continue;
        const QRect room = rect.adjusted(pad, pad, -pad - 1, -pad - 1);
        const QString size = SizeLabel(tile, growth);
        const QString name =
            Elided(metrics, tile.kind == ETileKind::Gone ? QStringLiteral("Gone") : EscapedText(tile.name),
                   room.width());
        // The size is never elided: a label without its whole size is skipped.
        if (name.isEmpty() || metrics.horizontalAdvance(size) > room.width())
            continue;
        painter.setPen(LabelColour(TileRgb(tile)));
        const int top = room.y() + (room.height() - 2 * line) / 2;
        painter.drawText(QRect(room.x(), top, room.width(), line), Qt::AlignCenter, name);
        painter.drawText(QRect(room.x(), top + line, room.width(), line), Qt::AlignCenter, size);
        if (labels) {
            // The label's rect hugs the wider of its two lines, centred as they are drawn; the
            // tile's index comes from its place in layout.tiles, which is not changed after
            // LayoutTreemap.
            const int width = std::max(metrics.horizontalAdvance(name), metrics.horizontalAdvance(size));
            labels->push_back({QRect(room.x() + (room.width() - width) / 2, top, width, 2 * line),
                               name + '\n' + size, static_cast<std::size_t>(&tile - layout.tiles.data())});
        }
    }
    painter.end();
    // The image keeps its ratio, so painters know its logical size is the pane's.
    image.setDevicePixelRatio(ratio);
    return image;
}

// One drawing of the pane; runs on the drawing thread.
void CTreemapView::Draw(const SJob& job, SResult& result) {
    // Copied before the work, so even a failed or cancelled drawing reports which generation,
    // listing and size it belonged to.
    result.generation = job.generation;
    result.listing = job.listing;
    result.size = job.size;
    try {
        const SListing& listing = *job.listing;
        std::optional<CEntryWeights> growth;
        // Growth weights only when an older tree was given; Render takes their presence as Show
        // Growth for the labels.
        if (job.growthOld)
            growth = GrowthWeights(*listing.tree, listing.treeFolder, *job.growthOld, job.growthFolder,
                                   listing.measure, job.cancel.get());
        result.image =
            Render(*listing.tree, listing.treeFolder, listing.measure, job.pixels, job.ratio, job.font,
                   job.cancel.get(), result.layout, growth ? &*growth : nullptr, &result.labels);
    } catch (const std::bad_alloc&) {
        result.layout = {};
        result.failure = QStringLiteral("Out of memory: the treemap could not be drawn.");
    } catch (const std::exception& error) {
        result.layout = {};
        result.failure =
            QStringLiteral("The treemap could not be drawn: %1").arg(QString::fromUtf8(error.what()));
    }
}

void CTreemapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect map = MapRect();
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QString note;
    // Nothing shown yet, or a listing with no path: no note at all.
    if (!m_pShown || m_pShown->path.empty()) {
        note = QString();
    } else if (!m_pShown->tree) {
        note =
            QStringLiteral("No treemap: this listing kept no folder tree. Rescan (F5) to walk the folder.");
    } else if (!m_strFailure.isEmpty() && !m_bPending) {
        note = m_strFailure;
    } else if (!m_image.isNull()) {
        // The image is stretched to the map, which matters while a resize waits for its redrawing.
        painter.drawImage(map, m_highlight && !m_highlightImage.isNull() ? m_highlightImage : m_image);
        // The index is checked against the layout it is used on before indexing.
        if (m_hoverFrame && *m_hoverFrame < m_layout.tiles.size()) {
            painter.setPen(QPen(QColor(255, 255, 255), 1, Qt::DotLine));
            painter.drawRect(ToPane(m_layout.tiles[*m_hoverFrame].rect).adjusted(0, 0, -1, -1));
        }
        // What is selected: in the colour of the list's selection, with
        // white on both sides, to stand out on any tile.
        const QColor selection = palette().color(QPalette::Active, QPalette::Highlight);
        for (const QRect& outline : OutlinedRects()) {
            const QRect edge = outline.adjusted(0, 0, -1, -1);
            painter.setPen(QPen(Qt::white, 1));
            painter.drawRect(edge);
            // An outline under 10 pixels has room only for a white line and one selection line
            // inside it.
            if (outline.width() < 10 || outline.height() < 10) {
                painter.setPen(QPen(selection, 1));
                painter.drawRect(edge.adjusted(1, 1, -1, -1));
                continue;
            }
            painter.setPen(QPen(selection, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            // A 3-pixel band centred half a pixel off covers pixels 1 to 3 in from the edge,
            // between the white line at 0 and the one at 4.
            painter.drawRect(QRectF(outline).adjusted(2.5, 2.5, -2.5, -2.5));
            painter.setPen(QPen(Qt::white, 1));
            painter.drawRect(edge.adjusted(4, 4, -4, -4));
        }
        if (!IsDrawn()) {
            // What is shown is an older map (another folder, measure or
            // size) until the new one arrives: it must not pass for it.
            painter.fillRect(map, QColor(255, 255, 255, 140));
            note = QStringLiteral("Drawing the treemap...");
        } else if (m_layout.tiles.empty()) {
            note = QStringLiteral("Nothing to show: nothing below this folder takes room.");
        }
    } else if (m_bPending) {
        note = QStringLiteral("Drawing the treemap...");
    }
    if (!note.isEmpty()) {
        painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        painter.drawText(map.adjusted(8, 8, -8, -8), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, note);
    }
    // The legend takes whatever lies below the map.
    PaintLegend(painter, rect().adjusted(0, map.height(), 0, 0));
}

void CTreemapView::PaintLegend(QPainter& painter, const QRect& area) const {
    const QFontMetrics metrics = fontMetrics();
    const int box = std::max(8, metrics.ascent() - 2);
    // Laid out for the area's width, the same one LegendHeight used, so the entries fill exactly
    // the room left below the map.
    for (SLegendItem item : LegendFor(area.width())) {
        item.rect.translate(area.topLeft());
        QRect text = item.rect;
        if (item.key >= 0) {
            const QRect square(item.rect.x(), item.rect.y() + (item.rect.height() - box) / 2, box, box);
            painter.fillRect(square, QColor(LegendColour(item.key)));
            painter.setPen(kBorderColour);
            painter.drawRect(square.adjusted(0, 0, -1, -1));
            // The text starts past the box and its 5-pixel gap, the same as LegendFor measured.
            text.setLeft(square.right() + 5);
        }
        QFont font = painter.font();
        // Only the highlighted entry is bold, which is why LegendFor measures every entry in bold;
        // captions (key < 0) are italic.
        font.setBold(item.key >= 0 && item.key == m_highlight);
        font.setItalic(item.key < 0);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, item.text);
        if (item.key >= 0 && item.key == m_highlight && hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            painter.drawRect(item.rect.adjusted(-3, 1, 2, -2));
        }
    }
    // With the focus here, the legend shows that its keys are live.
    if (hasFocus() && !m_highlight) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(area.adjusted(1, 1, -2, -2));
    }
    // The painter is left with a plain font, whatever the last entry set.
    QFont plain = painter.font();
    plain.setBold(false);
    plain.setItalic(false);
    painter.setFont(plain);
}

void CTreemapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A hidden widget does not draw; showEvent starts the drawing once it is shown.
    if (isVisible())
        m_resizeTimer.start();
}

void CTreemapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A drawing already under way needs no other; otherwise a stale picture, or none, is drawn
    // after the usual pause.
    if (!IsDrawn() && !m_bPending)
        m_resizeTimer.start();
}

std::optional<STileEntry> CTreemapView::EntryAt(const QPoint& point) const {
    // Tiles of another listing than the one shown, or of a map still being
    // drawn, name nothing the window's commands could act on.
    if (m_bPending || !m_pShown || m_pDrawnListing != m_pShown || !m_pShown->tree || m_image.isNull())
        return std::nullopt;
    const STreemapTile* tile = TileUnder(point);
    if (!tile)
        return std::nullopt;
    return DescribeTile(*m_pShown->tree, m_pShown->treeFolder, m_layout, *tile, m_pShown->measure);
}

const STreemapTile* CTreemapView::TileUnder(const QPoint& point) const {
    const QRect map = MapRect();
    // Nothing was ever drawn, or the point is on the legend: no tile.
    if (!map.contains(point) || m_drawnSize.isEmpty() || m_image.isNull())
        return nullptr;
    // The image may be stretched to a size it was not drawn at yet.
    const double sx = static_cast<double>(m_image.width()) / map.width();
    const double sy = static_cast<double>(m_image.height()) / map.height();
    return TileAt(m_layout.tiles, static_cast<int>(point.x() * sx), static_cast<int>(point.y() * sy));
}

const STreemapTile* CTreemapView::FrameOf(const STreemapTile& tile) const {
    if (tile.kind == ETileKind::Frame)
        return &tile;
    // A depth 0 tile sits directly in the shown folder, which has no frame tile of its own.
    if (tile.depth == 0)
        return nullptr;
    // In pre-order the frame holding a tile is the last one before it a
    // level up.
    for (auto at = static_cast<std::size_t>(&tile - m_layout.tiles.data()); at-- > 0;)
        if (m_layout.tiles[at].kind == ETileKind::Frame && m_layout.tiles[at].depth + 1 == tile.depth)
            return &m_layout.tiles[at];
    return nullptr;
}

std::optional<QPoint> CTreemapView::PointOfEntry(std::uint32_t position) const {
    // The tiles must be of the listing shown; the returned point is in pane coordinates.
    if (m_pDrawnListing != m_pShown || m_image.isNull())
        return std::nullopt;
    const QRect map = MapRect();
    const double sx = static_cast<double>(map.width()) / m_image.width();
    const double sy = static_cast<double>(map.height()) / m_image.height();
    for (const STreemapTile& tile : m_layout.tiles) {
        if (tile.depth != 0 || tile.kind == ETileKind::Remainder || tile.position != position)
            continue;
        // A frame is the folder itself only on its border and name line:
        // inside it are its entries.
        const int x = tile.rect.x + tile.rect.width / 2;
        // For a frame the top edge, on its border and name line, so that a hit test there finds
        // the folder, not one of its entries.
        const int y = tile.kind == ETileKind::Frame ? tile.rect.y : tile.rect.y + tile.rect.height / 2;
        return QPoint(static_cast<int>(x * sx), static_cast<int>(y * sy));
    }
    return std::nullopt;
}

bool CTreemapView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<STileEntry> entry = EntryAt(help->pos());
        // No entry under the pointer: any tooltip showing goes away and the event is ignored.
        if (!entry) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const QString size = QString::fromStdString(FormatSize(entry->size));
        const QString path = EscapedText(entry->relativePath);
        const STreemapTile* tile = TileUnder(help->pos());
        const bool folder = tile && (tile->kind == ETileKind::Frame || tile->kind == ETileKind::Folder);
        // Gone tiles, merged small entries, folders and plain entries each get their own first
        // line; an empty path means the shown folder itself.
        QString text = entry->gone ? QStringLiteral("Gone since the older scan from %1")
                                         .arg(path.isEmpty() ? QStringLiteral("this folder") : path)
                       : entry->merged
                           ? QStringLiteral("%1 small %2 in %3")
                                 .arg(entry->count)
                                 .arg(entry->count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                                 .arg(path.isEmpty() ? QStringLiteral("this folder") : path)
                       : folder ? QStringLiteral("Folder %1").arg(path)
                                : path;
        text += "\n" + size;
        // Entries and remainders show their signed change; folders and frames show the plus-minus
        // total with the word changed.
        if (tile && ShowsGrowth() && !entry->gone)
            text += QStringLiteral(", %1 since the older scan")
                        .arg(tile->kind == ETileKind::Entry || tile->kind == ETileKind::Remainder
                                 ? SizeLabel(*tile, true)
                                 : SizeLabel(*tile, true) + QStringLiteral(" changed"));
        // The folder a tile is in, for the frames too thin to rest on.
        if (const STreemapTile* frame = tile && !folder ? FrameOf(*tile) : nullptr)
            if (const std::optional<STileEntry> holder =
                    DescribeTile(*m_pShown->tree, m_pShown->treeFolder, m_layout, *frame, m_pShown->measure))
                text += QStringLiteral("\nin folder %1, %2")
                            .arg(EscapedText(holder->relativePath),
                                 QString::fromStdString(FormatSize(holder->size)));
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void CTreemapView::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    // Outside the map only the legend can be hit.
    if (!MapRect().contains(point)) {
        // A legend entry lights up its tiles; once more, or another, changes that.
        for (const SLegendItem& item : LegendItems())
            if (item.key >= 0 && item.rect.contains(point)) {
                // Clicking the lit entry again turns the highlight off.
                Highlight(m_highlight == item.key ? std::nullopt : std::optional<int>(item.key));
                return;
            }
        return;
    }
    // EntryAt gives nothing while the map is pending or stale, so clicks then emit nothing.
    if (const std::optional<STileEntry> entry = EntryAt(event->position().toPoint()))
        emit TileClicked(*entry);
}

void CTreemapView::contextMenuEvent(QContextMenuEvent* event) {
    if (const std::optional<STileEntry> entry = EntryAt(event->pos()))
        emit ContextMenuRequested(*entry, event->globalPos());
    // Accepted even without a tile, so the event does not go on to the parent widget.
    event->accept();
}

void CTreemapView::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (const std::optional<STileEntry> entry = EntryAt(event->position().toPoint()))
        emit TileDoubleClicked(*entry);
}

void CTreemapView::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    std::optional<std::size_t> hover;
    // The frame holding the tile under the pointer is tracked, and only while the picture is
    // current.
    if (!m_bPending && m_pDrawnListing == m_pShown)
        if (const STreemapTile* tile = TileUnder(event->position().toPoint()))
            if (const STreemapTile* frame = FrameOf(*tile))
                hover = static_cast<std::size_t>(frame - m_layout.tiles.data());
    // Repainted only when the hovered frame changes, not on every move.
    if (hover != m_hoverFrame) {
        m_hoverFrame = hover;
        update();
    }
}

void CTreemapView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // The pointer left the widget, so no frame stays marked as hovered.
    if (m_hoverFrame) {
        m_hoverFrame.reset();
        update();
    }
}

void CTreemapView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The legend's focus marks depend on hasFocus, so they are repainted as the focus comes and
    // goes.
    update();
}

void CTreemapView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void CTreemapView::keyPressEvent(QKeyEvent* event) {
    // Left and Right go through the legend's entries, lighting each up; Esc
    // lights none.
    std::vector<int> keys;
    for (const SLegendItem& item : LegendFor(width()))
        if (item.key >= 0)
            keys.push_back(item.key);
    const auto at = m_highlight ? std::find(keys.begin(), keys.end(), *m_highlight) : keys.end();
    const int index = at == keys.end() ? -1 : static_cast<int>(at - keys.begin());
    const int count = static_cast<int>(keys.size());
    if (count > 0 && (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left)) {
        // Both ways wrap around. Example with 15 entries and nothing lit (index -1): Right lights
        // the first, Left the last; from the first, Left goes to the last.
        const int next =
            event->key() == Qt::Key_Right ? (index + 1) % count : (index <= 0 ? count - 1 : index - 1);
        Highlight(keys[static_cast<std::size_t>(next)]);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_highlight) {
        Highlight(std::nullopt);
        event->accept();
        return;
    }
    // Every other key, and Left and Right with no entries, goes on to QWidget.
    QWidget::keyPressEvent(event);
}
