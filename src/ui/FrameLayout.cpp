#include "ui/FrameLayout.h"

#include "ui/MainFrame.h"
#include "ui/TavrinView.h"
#include "ui/TreemapView.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSplitter>

#include <algorithm>

namespace {

// The available areas of the screens there are; one of a common size when
// there are none (no display yet), so that sizes still have a bound.
QList<QRect> ScreenAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    if (areas.isEmpty())
        areas.append(QRect(0, 0, 1920, 1080));
    return areas;
}

QRect PrimaryArea() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return ScreenAreas().front();
}

// Whether enough of rect is on area to take hold of the window there.
bool IsReachable(const QRect& rect, const QRect& area) {
    const QRect shown = rect.intersected(area);
    return shown.width() >= std::min(CFrameLayout::kMinShown, rect.width()) &&
           shown.height() >= std::min(CFrameLayout::kMinShown, rect.height());
}

// std::clamp, but never with its bounds crossed (a screen smaller than
// what the window keeps on it).
int Clamped(int value, int low, int high) {
    return std::clamp(value, low, std::max(low, high));
}

} // namespace

QRect CFrameLayout::FittedRect(const SFrameLayout& layout, const QRect& current) {
    // Values are widened before any sum: a stored int near its limit must
    // not wrap round.
    const qint64 x = layout.x.value_or(current.x());
    const qint64 y = layout.y.value_or(current.y());
    const qint64 width = layout.width.value_or(current.width());
    const qint64 height = layout.height.value_or(current.height());
    const auto narrowed = [](qint64 value) {
        return static_cast<int>(std::clamp<qint64>(value, -1000000, 1000000));
    };
    QRect rect(narrowed(x), narrowed(y), narrowed(std::max<qint64>(width, 1)),
               narrowed(std::max<qint64>(height, 1)));
    const QList<QRect> areas = ScreenAreas();
    QRect area = PrimaryArea();
    bool reachable = false;
    for (const QRect& candidate : areas) {
        if (IsReachable(rect, candidate)) {
            area = candidate;
            reachable = true;
            break;
        }
    }
    rect.setWidth(Clamped(rect.width(), std::min(kMinWidth, area.width()), area.width()));
    rect.setHeight(Clamped(rect.height(), std::min(kMinHeight, area.height()), area.height()));
    if (!reachable) {
        // Off every screen: where the window would be by default, on the
        // primary screen.
        rect.moveTopLeft(current.topLeft());
        if (!IsReachable(rect, area))
            rect.moveTopLeft(area.topLeft());
    }
    // The top left stays on the screen, where the title bar is taken hold of.
    rect.moveLeft(Clamped(rect.left(), area.left() - rect.width() + std::min(kMinShown, rect.width()),
                          area.right() - std::min(kMinShown, rect.width())));
    rect.moveTop(Clamped(rect.top(), area.top(), area.bottom() - std::min(kMinShown, rect.height())));
    return rect;
}

SFrameLayout CFrameLayout::Capture(const CMainFrame& frame) {
    SFrameLayout layout;
    layout.treePaneShown = frame.IsTreePaneShown();
    layout.treePaneWidth = frame.TreePaneWidth();
    if (frame.IsTreemapShown())
        layout.treemapHeight = frame.ListSplitter().sizes().value(1);
    // A maximized window comes back maximized, over the place and size it
    // had before, which it goes back to when it is restored.
    const bool maximized = frame.isMaximized();
    const QRect normal = maximized ? frame.normalGeometry() : QRect(frame.pos(), frame.size());
    layout.maximized = maximized;
    if (normal.isValid()) {
        layout.x = normal.x();
        layout.y = normal.y();
        layout.width = normal.width();
        layout.height = normal.height();
    }
    layout.columnWidths = frame.ListView().ColumnWidths();
    return layout;
}

void CFrameLayout::RestoreWindow(CMainFrame& frame, const SFrameLayout& layout) {
    const QRect rect = FittedRect(layout, QRect(frame.pos(), frame.size()));
    frame.resize(rect.size());
    if (layout.x || layout.y)
        frame.move(rect.topLeft());
    frame.ListView().SetColumnWidths(layout.columnWidths);
    if (layout.treePaneWidth)
        frame.SetTreePaneWidth(Clamped(*layout.treePaneWidth, 1, rect.width()));
}

void CFrameLayout::RestorePanes(CMainFrame& frame, const SFrameLayout& layout) {
    if (layout.maximized.value_or(false))
        frame.showMaximized();
    if (layout.treePaneShown)
        frame.ShowTreePane(*layout.treePaneShown);
    if (layout.treemapHeight && frame.IsTreemapShown()) {
        QSplitter& splitter = frame.ListSplitter();
        const QList<int> sizes = splitter.sizes();
        const int total = sizes.value(0) + sizes.value(1);
        // The list keeps a fifth at least: it is what the window is for.
        const int lowest = std::min(frame.Treemap().minimumHeight(), total);
        const int height = Clamped(*layout.treemapHeight, lowest, total * 4 / 5);
        if (total > 0)
            splitter.setSizes({total - height, height});
    }
}
