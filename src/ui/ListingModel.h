#pragma once

// The window's list on Qt: a table model that reads the listing it shows
// (no item object per cell, no copy of its rows or names) and implements the
// refresh's list interface, so the window shows listings through the very
// display step the tests drive.

#include "analysis/FolderWalker.h"
#include "analysis/ListControl.h"
#include "analysis/Listing.h"
#include "analysis/ScanCompare.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QItemSelectionModel>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// base with a warning mark painted over its lower right quarter, at the
// sizes the views use: the mark of what could not be read in full.
QIcon WithUnreadableMark(const QIcon& base);

class QAbstractItemView;

// Draws view's selection as the selection of the pane that has the focus
// (active: the highlight colours), or of the other pane: still shown, in a
// pale tint of the highlight with the plain text colour, so that a look
// tells which pane the keys go to. Either way it looks the same whether or
// not the window is the active one.
void DrawSelectionAs(QAbstractItemView& view, bool active);

// The pale highlight of the pane without the focus, for palette.
QColor InactiveHighlight(const QPalette& palette);

// Columns: Name (left), Attr, Size and Modified (right), formatted from the
// shown listing's rows when asked: the name, RowAttrText ("d" for a folder
// and the marks of mount points, links and hard links), FormatSize of the
// size, RowModifiedText. Then two that only the Details view shows: Share,
// the row's size as a part of the listing's total ("42.3%", ShareRole the
// fraction), and Items, the entries below a folder (empty for anything
// else, and for every row of a listing without a tree).
//
// While the listing is compared with an older scan (SetChangesSource gives
// changes for it), one more column, Change: RowChangeText of the row, with
// an arrow before a growth or a shrink ("\u25B2 +1.2M", "\u25BC -300k"),
// a warm colour for growth, a cool one for a shrink, bold for a new entry;
// the text alone carries the meaning. Without changes there is no such
// column: the model has ColumnCount columns.
//
// Order: the rows are the listing's, in its order, until sort() orders them
// by a column; each new listing comes back in its own order. The model keeps
// a permutation of row numbers, never a copy of the rows. Model rows are the
// rows as shown; ListingRow maps one to Shown()->rows.
//
// Roles: DisplayRole is the readable text (a name through EscapeName, so a
// name that is not UTF-8 or holds controls never breaks or reverses the row);
// UserRole gives a name's exact bytes as a QByteArray; a row whose folders
// below could not all be read gets a marked icon and a tooltip saying how
// many, its texts unchanged. Not thread-safe: the window's thread only.
class CListingModel : public QAbstractTableModel, public IListControl {
    Q_OBJECT
  public:
    enum EColumn {
        NameColumn = 0,
        AttrColumn,
        SizeColumn,
        ModifiedColumn,
        ShareColumn,
        ItemsColumn,
        ColumnCount,
        // Only while the listing shown has changes (see above).
        ChangeColumn = ColumnCount
    };
    // The columns every view style and the printout know; the Details view
    // shows Share and Items after Size.
    static constexpr int BaseColumnCount = ShareColumn;
    // Share's fraction of the total (a double from 0), for drawing its bar.
    static constexpr int ShareRole = Qt::UserRole + 1;

    explicit CListingModel(QObject* parent = nullptr);
    ~CListingModel() override;

    // The selection the views share; the list interface's selection calls
    // read and write it.
    QItemSelectionModel* SelectionModel() const;

    // Called by EnsureVisible with a row that exists; the view that shows the
    // model scrolls it into view. May be empty.
    void SetEnsureVisibleHandler(std::function<void(int row)> handler);

    // The heading width in pixels of a column (280, 32, 128, 160, 96, 80).
    static int ColumnWidth(int column);

    // The tooltip of a row with count entries below that could not be read
    // in full (count > 0): folders not read to their end, entries whose
    // status could not be read.
    static QString UnreadableText(std::uint64_t count);

    // What the marks of a row's Attr text mean, one line a mark (the
    // Attr column's tooltip); empty for a row without marks.
    static QStringList MarksText(const SFolderEntry& row);

    // The window's mark of a row whose length is far above what it takes
    // on disk (FarAboveDiskRows): "s" after its Attr text, as the list
    // shows and prints it; GetItemText keeps RowAttrText, what the listing
    // itself says. The mark's tooltip, on Attr and on Size, gives both
    // figures.
    static constexpr char kFarAboveDiskMark = 's';
    static QString FarAboveDiskText(const SRowExtent& extent);
    // The extent of a listing row so marked; null for any other.
    const SRowExtent* FarAboveDisk(std::size_t listingRow) const;

    // Asked, as each listing arrives (SetRows), for that listing's changes
    // since an older scan; null or an empty function: no Change column.
    using TChangesSource = std::function<std::shared_ptr<const SListingChanges>(const SListing&)>;
    void SetChangesSource(TChangesSource source) { m_fnChanges = std::move(source); }
    // The changes of the rows shown (null: not compared), of the same
    // listing as Shown().
    const std::shared_ptr<const SListingChanges>& Changes() const { return m_pChanges; }
    // Colours of the Change column.
    static QColor GrownColor();
    static QColor ShrunkColor();

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Orders the rows by a column: Name by its bytes (unsigned), Attr by its
    // text, Size and Share by the exact size, Modified by time and Items by
    // count, rows without a time or a count last either way; rows that tie
    // keep the listing's order. A column outside the model gives the
    // listing's own order back. Change sorts by the signed change. The selection and current row stay on the
    // same listing rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // What the rows are ordered by: -1 for the listing's own order.
    int SortColumn() const { return m_nSortColumn; }
    Qt::SortOrder SortOrder() const { return m_eSortOrder; }

    // The share text of size in total: one decimal and "%", "" for a total of 0.
    static std::string FormatShare(TByteCount size, TByteCount total);

    // The listing the rows are, null when none is shown. Commands that act
    // on rows take them from here, with the listing's folder and each row's
    // identity, never from texts read back.
    const std::shared_ptr<const SListing>& Shown() const { return m_pShown; }
    // The selected rows in the order shown: indexes into Shown()->rows. Empty
    // when nothing is selected, nothing is shown, or the rows shown are
    // provisional (a walk's, before its end), which no command acts on.
    std::vector<std::size_t> SelectedRows() const;
    // The index into Shown()->rows of a model row that exists.
    std::size_t ListingRow(int row) const;

    // IListControl, in model rows (as shown). A listing of more rows than a
    // model can count (2^31 - 1) shows that many of its first rows.
    void DeleteAllItems() override;
    void SetRows(const std::shared_ptr<const SListing>& listing) override;
    void EnsureVisible(int row) override;
    void SelectAndFocus(int row) override;
    int GetNextSelected(int start) const override;
    std::string GetItemText(int row, int column) const override;
    int GetItemCount() const override;

  private:
    const SFolderEntry& Row(int row) const;
    std::string_view Name(const SFolderEntry& row) const;
    // The row's count of entries below, kNoItemCount for none (m_items).
    std::uint64_t ItemCount(std::size_t listingRow) const;
    std::string ColumnText(std::size_t listingRow, int column) const;
    QVariant ChangeData(std::size_t listingRow, int role) const;
    void ResetOrder();
    const QIcon& RowIcon(const SFolderEntry& row) const;
    bool IsValidRow(int row) const;

    QItemSelectionModel* m_pSelection;
    std::shared_ptr<const SListing> m_pShown;
    std::shared_ptr<const SListingChanges> m_pChanges;
    TChangesSource m_fnChanges;
    int m_nRows = 0; // of m_pShown, as far as a model can count them
    // Model row to listing row; empty while the rows are in the listing's order.
    std::vector<std::uint32_t> m_order;
    // The listing rows that have a count of entries below (RowItems), in
    // row order: none for the files, which most rows are.
    std::vector<std::pair<std::size_t, std::uint64_t>> m_items;
    // The rows marked far above their room on disk, in row order.
    std::vector<std::pair<std::size_t, SRowExtent>> m_farAbove;
    int m_nSortColumn = -1;
    Qt::SortOrder m_eSortOrder = Qt::AscendingOrder;
    std::function<void(int)> m_fnEnsureVisible;
    // Folder, file, and both with the unreadable mark; made when first shown.
    mutable std::array<QIcon, 4> m_icons;
};
