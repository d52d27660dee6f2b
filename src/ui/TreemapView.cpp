#include "ui/TreemapView.h"

#include "analysis/GrowthWeights.h"
#include "analysis/NameText.h"
#include "analysis/SizeText.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace {

// One colour per group of files, far enough apart to tell at a glance, and
// the two tiles that are no single file.
constexpr std::array<QRgb, kFileGroupCount> kGroupColours = {
    qRgb(232, 163, 23),  // Images
    qRgb(210, 75, 75),   // Video
    qRgb(163, 105, 200), // Audio
    qRgb(165, 125, 75),  // Archives
    qRgb(72, 133, 204),  // Documents
    qRgb(92, 172, 92),   // Code
    qRgb(0, 160, 160),   // Programs
    qRgb(168, 172, 182), // Other
};
constexpr QRgb kFolderColour = qRgb(110, 118, 150);    // a folder too small to open
constexpr QRgb kRemainderColour = qRgb(214, 214, 214); // entries too small, merged
constexpr QRgb kBorderColour = qRgb(70, 70, 70);
constexpr int kMinTile = 2;

QColor FrameColour(int depth) {
    // Deeper frames a little darker, so that nesting shows without the
    // borders alone.
    const int level = std::max(150, 236 - 14 * depth);
    return QColor(level, level, level + 6 > 255 ? 255 : level + 6);
}

QColor TileColour(const STreemapTile& tile) {
    switch (tile.kind) {
    case ETileKind::Entry:
        return QColor(kGroupColours[static_cast<std::size_t>(tile.group)]);
    case ETileKind::Folder:
        return QColor(kFolderColour);
    case ETileKind::Remainder:
        return QColor(kRemainderColour);
    case ETileKind::Frame:
        break;
    }
    return FrameColour(tile.depth + 1);
}

QString EscapedText(std::string_view text) {
    return QString::fromStdString(EscapeName(text));
}

} // namespace

struct CTreemapView::SJob {
    std::shared_ptr<const SListing> listing;
    std::shared_ptr<const CFolderTree> growthOld;
    std::optional<std::uint32_t> growthFolder;
    QSize size;   // the map's, in the pane's pixels
    QSize pixels; // device pixels
    qreal ratio = 1;
    QFont font;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t generation = 0;
};

struct CTreemapView::SResult {
    std::uint64_t generation = 0;
    std::shared_ptr<const SListing> listing;
    STreemapLayout layout;
    QImage image;
    QSize size;      // the map's size it was drawn for, in the pane's pixels
    QString failure; // the drawing failed: why
};

CTreemapView::CTreemapView(QWidget* parent) : QWidget(parent) {
    setObjectName("treemap");
    setMinimumHeight(40);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(kResizeDelayMs);
    connect(&m_resizeTimer, &QTimer::timeout, this, &CTreemapView::StartDrawing);
}

CTreemapView::~CTreemapView() {
    StopDrawing();
}

void CTreemapView::ShowListing(const std::shared_ptr<const SListing>& shown,
                               std::shared_ptr<const CFolderTree> growthOld,
                               std::optional<std::uint32_t> growthFolder) {
    m_pShown = shown;
    m_pGrowthOld = std::move(growthOld);
    m_growthFolder = growthFolder;
    // The tiles point into their tree: a listing of another tree lets the
    // old one go at once (it may be most of the memory), keeping only the
    // picture until the new one is drawn.
    if (m_pDrawnListing && (!shown || shown->tree != m_pDrawnListing->tree)) {
        m_pDrawnListing.reset();
        m_layout = {};
    }
    m_resizeTimer.stop();
    StartDrawing();
}

void CTreemapView::StopDrawing() {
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
    return !m_bPending && m_pDrawnListing == m_pShown && m_drawnSize == MapRect().size();
}

int CTreemapView::LegendHeight() const {
    return fontMetrics().height() + 6;
}

QRect CTreemapView::MapRect() const {
    return rect().adjusted(0, 0, 0, -LegendHeight());
}

void CTreemapView::StartDrawing() {
    StopDrawing();
    ++m_nGeneration;
    m_bPending = false;
    const QSize size = MapRect().size();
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
    job->pixels = size * job->ratio;
    job->font = font();
    job->cancel = std::make_shared<std::atomic<bool>>(false);
    job->generation = m_nGeneration;
    m_pCancel = job->cancel;
    m_bPending = true;
    const auto work = [this, job] {
        auto result = std::make_shared<SResult>();
        Draw(*job, *result);
        if (!job->cancel->load(std::memory_order_relaxed))
            QMetaObject::invokeMethod(
                this, [this, result] { Accept(result); }, Qt::QueuedConnection);
    };
    try {
        m_worker = std::thread(work);
    } catch (const std::system_error&) {
        // No thread to be had: drawn here, the window waits for it this once.
        work();
    }
    update();
}

void CTreemapView::Accept(const std::shared_ptr<SResult>& result) {
    if (result->generation != m_nGeneration)
        return;
    m_bPending = false;
    m_pDrawnListing = result->listing;
    m_layout = std::move(result->layout);
    m_image = std::move(result->image);
    m_drawnSize = result->size;
    if (!result->failure.isEmpty()) {
        m_layout = {};
        m_image = QImage();
        setToolTip(QString());
    }
    m_strFailure = result->failure;
    update();
    emit Drawn();
}

QImage CTreemapView::Render(const CFolderTree& tree, std::uint32_t folder, ESizeMeasure measure, QSize pixels,
                            qreal ratio, const QFont& font, const std::atomic<bool>* cancel,
                            STreemapLayout& layout, const CEntryWeights* weights) {
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
    STreemapOptions options;
    options.measure = measure;
    options.minTile = std::max(1, static_cast<int>(kMinTile * ratio));
    options.frame = std::max(1, static_cast<int>(ratio));
    options.header = static_cast<int>((QFontMetrics(font).height() + 2) * ratio);
    options.cancel = cancel;
    options.weights = weights;
    layout = LayoutTreemap(tree, folder, {0, 0, pixels.width(), pixels.height()}, options);
    if (cancelled())
        return {};

    QImage image(pixels, QImage::Format_RGB32);
    image.fill(FrameColour(0));
    QPainter painter(&image);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int frame = options.frame;
    const int header = options.header;
    std::size_t done = 0;
    for (const STreemapTile& tile : layout.tiles) {
        if ((++done & 1023) == 0 && cancelled())
            return {};
        const QRect rect(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height);
        if (tile.kind == ETileKind::Frame) {
            painter.fillRect(rect, kBorderColour);
            painter.fillRect(rect.adjusted(frame, frame, -frame, -frame), FrameColour(tile.depth + 1));
            if (header > 0 && rect.height() >= 3 * header && rect.width() >= 3 * header) {
                const QRect line(rect.x() + frame + 3, rect.y() + frame, rect.width() - 2 * frame - 6,
                                 header);
                painter.setPen(Qt::black);
                painter.drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                                 metrics.elidedText(EscapedText(tile.name), Qt::ElideMiddle, line.width()));
            }
            continue;
        }
        // A gap of one pixel to the right and below sets each tile apart,
        // once it is large enough to spare it.
        const QRect fill = rect.width() >= 3 && rect.height() >= 3 ? rect.adjusted(0, 0, -1, -1) : rect;
        painter.fillRect(fill, TileColour(tile));
    }
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

// One drawing of the pane; runs on the drawing thread.
void CTreemapView::Draw(const SJob& job, SResult& result) {
    result.generation = job.generation;
    result.listing = job.listing;
    result.size = job.size;
    try {
        const SListing& listing = *job.listing;
        std::optional<CEntryWeights> growth;
        if (job.growthOld)
            growth = GrowthWeights(*listing.tree, listing.treeFolder, *job.growthOld, job.growthFolder,
                                   listing.measure, job.cancel.get());
        result.image = Render(*listing.tree, listing.treeFolder, listing.measure, job.pixels, job.ratio,
                              job.font, job.cancel.get(), result.layout, growth ? &*growth : nullptr);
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
    if (!m_pShown || m_pShown->path.empty()) {
        note = QString();
    } else if (!m_pShown->tree) {
        note =
            QStringLiteral("No treemap: this listing kept no folder tree. Rescan (F5) to walk the folder.");
    } else if (!m_strFailure.isEmpty() && !m_bPending) {
        note = m_strFailure;
    } else if (!m_image.isNull()) {
        painter.drawImage(map, m_image);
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
    PaintLegend(painter, rect().adjusted(0, map.height(), 0, 0));
}

void CTreemapView::PaintLegend(QPainter& painter, const QRect& area) const {
    const QFontMetrics metrics = fontMetrics();
    const int box = std::max(8, metrics.ascent() - 2);
    int x = area.x() + 6;
    const int y = area.y() + (area.height() - box) / 2;
    const auto item = [&](QRgb colour, const QString& text) {
        painter.fillRect(QRect(x, y, box, box), QColor(colour));
        painter.setPen(kBorderColour);
        painter.drawRect(QRect(x, y, box - 1, box - 1));
        x += box + 4;
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(x, area.y(), metrics.horizontalAdvance(text) + 1, area.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text);
        x += metrics.horizontalAdvance(text) + 12;
    };
    for (int group = 0; group < kFileGroupCount; ++group)
        item(kGroupColours[static_cast<std::size_t>(group)],
             QString::fromLatin1(FileGroupName(static_cast<EFileGroup>(group))));
    item(kFolderColour, QStringLiteral("Folders"));
    item(kRemainderColour, QStringLiteral("Small entries"));
}

void CTreemapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible())
        m_resizeTimer.start();
}

void CTreemapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!IsDrawn() && !m_bPending)
        m_resizeTimer.start();
}

std::optional<STileEntry> CTreemapView::EntryAt(const QPoint& point) const {
    // Tiles of another listing than the one shown, or of a map still being
    // drawn, name nothing the window's commands could act on.
    if (m_bPending || !m_pShown || m_pDrawnListing != m_pShown || !m_pShown->tree || m_image.isNull())
        return std::nullopt;
    const QRect map = MapRect();
    if (!map.contains(point) || m_drawnSize.isEmpty())
        return std::nullopt;
    // The image may be stretched to a size it was not drawn at yet.
    const double sx = static_cast<double>(m_image.width()) / map.width();
    const double sy = static_cast<double>(m_image.height()) / map.height();
    const STreemapTile* tile =
        TileAt(m_layout.tiles, static_cast<int>(point.x() * sx), static_cast<int>(point.y() * sy));
    if (!tile)
        return std::nullopt;
    return DescribeTile(*m_pShown->tree, m_pShown->treeFolder, m_layout, *tile, m_pShown->measure);
}

std::optional<QPoint> CTreemapView::PointOfEntry(std::uint32_t position) const {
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
        const int y = tile.kind == ETileKind::Frame ? tile.rect.y : tile.rect.y + tile.rect.height / 2;
        return QPoint(static_cast<int>(x * sx), static_cast<int>(y * sy));
    }
    return std::nullopt;
}

bool CTreemapView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<STileEntry> entry = EntryAt(help->pos());
        if (!entry) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const QString size = QString::fromStdString(FormatSize(entry->size));
        const QString path = EscapedText(entry->relativePath);
        const QString text =
            entry->merged ? QStringLiteral("%1 small %2 in %3")
                                .arg(entry->count)
                                .arg(entry->count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                                .arg(path.isEmpty() ? QStringLiteral("this folder") : path)
                          : path;
        QToolTip::showText(help->globalPos(), text + "\n" + size, this);
        return true;
    }
    return QWidget::event(event);
}

void CTreemapView::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (const std::optional<STileEntry> entry = EntryAt(event->position().toPoint()))
        emit TileClicked(*entry);
}

void CTreemapView::contextMenuEvent(QContextMenuEvent* event) {
    if (const std::optional<STileEntry> entry = EntryAt(event->pos()))
        emit ContextMenuRequested(*entry, event->globalPos());
    event->accept();
}

void CTreemapView::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (const std::optional<STileEntry> entry = EntryAt(event->position().toPoint()))
        emit TileDoubleClicked(*entry);
}
