#pragma once

// Whole texts for cells that a view cuts short. Installed on an item view,
// it answers the tooltip asked for over a cell whose text does not fit (a
// long name elided in the list, the tree pane, Largest Files or Gone Since
// Scan) with the whole text as the view shows it (names already escaped by
// their models, so controls and direction marks stay visible and harmless),
// followed by the cell's own tooltip, if any. A cell that fits shows only its
// own tooltip, as before.

#include <QObject>
#include <QString>

class QAbstractItemView;
class QModelIndex;

class CCutTextTips : public QObject {
    Q_OBJECT
  public:
    // Watches view's viewport; the view owns what this makes.
    static void Install(QAbstractItemView& view);

    // Whether view cuts the text of index short where it shows it now.
    static bool IsCut(const QAbstractItemView& view, const QModelIndex& index);
    // What the tooltip over index says: its whole text when cut, then the
    // cell's own tooltip; empty for none.
    static QString TipText(const QAbstractItemView& view, const QModelIndex& index);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit CCutTextTips(QAbstractItemView& view);
    QAbstractItemView& m_view;
};
