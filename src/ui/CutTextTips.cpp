/*
 * Gives an item view's cells tooltips that show their whole text when the view cuts it short. An
 * instance is a child of the view, and it filters the viewport's events. On a ToolTip event it
 * finds the cell under the pointer and asks TipText, which joins the full display text (when IsCut
 * says it does not fit) with the cell's own ToolTipRole text. IsCut compares the width a plain
 * QStyledItemDelegate wants with the rectangle the view gives the cell.
 */
#include "ui/CutTextTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QListView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QToolTip>

CCutTextTips::CCutTextTips(QAbstractItemView& view) : QObject(&view), m_view(view) {}

void CCutTextTips::Install(QAbstractItemView& view) {
    view.viewport()->installEventFilter(new CCutTextTips(view));
}

bool CCutTextTips::IsCut(const QAbstractItemView& view, const QModelIndex& index) {
    // A cell that is invalid, or that has no display text, never counts as cut.
    if (!index.isValid() || index.data(Qt::DisplayRole).toString().isEmpty())
        return false;
    const QRect shown = view.visualRect(index);
    // A cell with no rectangle on screen counts as not cut.
    if (shown.isEmpty())
        return false;
    // What the cell would need, asked of the view's own delegate with the
    // view's font and icon size: the text, its icon and their margins.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.font = view.font();
    option.fontMetrics = view.fontMetrics();
    const int icon = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
    // An invalid icon size from the view falls back to the style's small icon size.
    option.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(icon, icon);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.rect = shown;
    if (const auto* list = qobject_cast<const QListView*>(&view);
        list && list->viewMode() == QListView::IconMode)
        option.decorationPosition = QStyleOptionViewItem::Top;
    // The natural size, not the view's delegate's: the icon styles give
    // every item one size, whatever its name needs.
    const QStyledItemDelegate natural;
    // For example, a hint 180 pixels wide in a cell 120 pixels wide counts as cut.
    return natural.sizeHint(option, index).width() > shown.width();
}

QString CCutTextTips::TipText(const QAbstractItemView& view, const QModelIndex& index) {
    if (!index.isValid())
        return {};
    QStringList lines;
    if (IsCut(view, index))
        lines.append(index.data(Qt::DisplayRole).toString());
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty())
        lines.append(own);
    // With both parts the tip has two lines; with neither it is empty, and the filter then hides
    // the tooltip.
    return lines.join(QLatin1Char('\n'));
}

bool CCutTextTips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || watched != m_view.viewport())
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = m_view.indexAt(help->pos());
    const QString text = TipText(m_view, index);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, m_view.viewport(), m_view.visualRect(index));
    // Every viewport ToolTip event is consumed, so the view never shows its own tooltip on top.
    return true;
}
