/*
 * Presents an SListing's rows as a Qt table model with six fixed columns, plus a Change column
 * while a changes table of the same row count is set. Rows stay in listing order. sort builds
 * m_order, a permutation from view row to listing row, and ListingRow maps every view row through
 * it, so data, GetItemText and SelectedRows all read the right entry. SetRows and DeleteAllItems
 * reset the model and drop the order. Per-row item counts and far-above-disk extents are
 * precomputed as vectors of (listing row, value) pairs, found by binary search. The free helpers
 * draw icons with an unreadable mark and recolour a view's selection.
 */
#include "ui/ListingModel.h"

#include "analysis/Listing.h"
#include "analysis/NameText.h"
#include "analysis/SizeText.h"
#include "analysis/SummaryLine.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <limits>

namespace {

// Both arrays are indexed by column number. The Change column's heading and width are kept apart
// below.
constexpr std::array<const char*, CListingModel::ColumnCount> kHeadings = {"Name",     "Attr",  "Size",
                                                                           "Modified", "Share", "Items"};
constexpr std::array<int, CListingModel::ColumnCount> kWidths = {280, 32, 128, 160, 96, 80};

// Attr texts are a few letters ("d", "dm", "lh"): packed first letter
// highest, they compare as integers the way the texts compare.
std::uint32_t PackedAttr(const SFolderEntry& row) {
    // Only the first four letters count, and shorter texts are padded with zero bytes. So "d"
    // packs below "dm": the same top byte, and zero where "dm" has its second letter.
    const std::string text = RowAttrText(row);
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < 4; ++i)
        packed = (packed << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return packed;
}

// Used only while a changes table makes the extra column exist.
constexpr const char* kChangeHeading = "Change";
constexpr int kChangeWidth = 112;

// Signed changes in ascending order: the largest shrink first, the largest
// growth last.
bool ChangeLess(const SByteChange& a, const SByteChange& b) {
    // Shrinks come before growth. Among shrinks, the larger magnitude comes first: for -5 against
    // -2, both are negative and 2 < 5, so -5 sorts first. A non-negative zero sorts at the start
    // of the growth.
    if (a.negative != b.negative)
        return a.negative;
    return a.negative ? b.magnitude < a.magnitude : a.magnitude < b.magnitude;
}

} // namespace

QColor CListingModel::GrownColor() {
    return QColor(0xB0, 0x3A, 0x00); // a dark orange, readable on white
}

QColor CListingModel::ShrunkColor() {
    return QColor(0x00, 0x5A, 0xAA); // a dark blue
}

// The base icon is painted at four sizes, with a warning badge 5/8 of the side in the bottom-right
// corner. At 16 pixels the badge is 10 pixels square, placed at (6, 6). Each size becomes its own
// pixmap in the result.
QIcon WithUnreadableMark(const QIcon& base) {
    QIcon marked;
    const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const int side : {16, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        base.paint(&painter, QRect(0, 0, side, side));
        const int mark = side * 5 / 8;
        const QRect corner(side - mark, side - mark, mark, mark);
        QPixmap warningPixmap = warning.pixmap(QSize(mark, mark));
        if (warningPixmap.isNull()) {
            // No themed warning icon: a plain amber disc with an exclamation mark.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(QColor(255, 191, 0));
            painter.drawEllipse(corner.adjusted(0, 0, -1, -1));
            painter.drawText(corner, Qt::AlignCenter, QStringLiteral("!"));
        } else {
            painter.drawPixmap(corner, warningPixmap);
        }
        // The painter must finish with the pixmap before the pixmap is copied into the icon.
        painter.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

QColor InactiveHighlight(const QPalette& palette) {
    // A third of the highlight over the base: plainly a selection, plainly
    // not the one the keys move.
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // One part highlight to two parts base: a highlight red of 0 over a base of 255 gives 170.
    const auto mix = [](int a, int b) { return (a + 2 * b) / 3; };
    return QColor(mix(highlight.red(), base.red()), mix(highlight.green(), base.green()),
                  mix(highlight.blue(), base.blue()));
}

// The colours come from the application palette for the view, not the view's current palette, so
// repeated calls do not compound. Both the Active and Inactive groups are set, so the look follows
// only the active flag, not window focus. The inactive selection keeps normal text colour on its
// pale background.
void DrawSelectionAs(QAbstractItemView& view, bool active) {
    const QPalette standard = QApplication::palette(&view);
    QPalette palette = view.palette();
    const QColor highlight =
        active ? standard.color(QPalette::Active, QPalette::Highlight) : InactiveHighlight(standard);
    const QColor text = standard.color(QPalette::Active, active ? QPalette::HighlightedText : QPalette::Text);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, text);
    }
    view.setPalette(palette);
}

CListingModel::CListingModel(QObject* parent)
    : QAbstractTableModel(parent), m_pSelection(new QItemSelectionModel(this, this)) {}

CListingModel::~CListingModel() = default;

QItemSelectionModel* CListingModel::SelectionModel() const {
    return m_pSelection;
}

void CListingModel::SetEnsureVisibleHandler(std::function<void(int row)> handler) {
    m_fnEnsureVisible = std::move(handler);
}

int CListingModel::ColumnWidth(int column) {
    // The Change column is checked first because it lies outside kWidths. An unknown column gets
    // width 0.
    if (column == ChangeColumn)
        return kChangeWidth;
    return column >= 0 && column < ColumnCount ? kWidths[static_cast<std::size_t>(column)] : 0;
}

QString CListingModel::UnreadableText(std::uint64_t count) {
    if (count == 1)
        return QStringLiteral("1 entry below could not be read in full");
    return QStringLiteral("%1 entries below could not be read in full").arg(count);
}

QStringList CListingModel::MarksText(const SFolderEntry& row) {
    QStringList lines;
    if (row.mountPoint)
        lines.append(QStringLiteral("m: another filesystem is mounted here; it was not walked"));
    if (row.isLink)
        lines.append(QStringLiteral("l: a symbolic link, never followed; its size is the link's own"));
    if (row.multiLink)
        lines.append(QStringLiteral("h: one of several hard links to the same file; under Allocated Sizes "
                                    "each of its n names counts 1/n of its blocks"));
    if (!row.complete)
        lines.append(QStringLiteral("?: the walk was stopped before this was counted in full; "
                                    "its size is what was counted so far"));
    if (row.counting)
        lines.append(QStringLiteral("+: still being counted; its size shows once the walk of everything "
                                    "in it is over"));
    return lines;
}

QString CListingModel::FarAboveDiskText(const SRowExtent& extent) {
    return QStringLiteral("%1: its length, %2 (%3 bytes), is at least twice what it takes on disk, %4 "
                          "(%5 bytes): a sparse file (or one the filesystem compresses), or a folder "
                          "holding such files or several names of one file")
        .arg(QLatin1Char(kFarAboveDiskMark))
        .arg(QString::fromStdString(FormatSize(extent.length)),
             QString::fromStdString(ToDecimal(extent.length)),
             QString::fromStdString(FormatSize(extent.allocated)),
             QString::fromStdString(ToDecimal(extent.allocated)));
}

// Takes a listing row, not a view row. lower_bound relies on m_farAbove being sorted by row; a row
// absent from it gives null.
const SRowExtent* CListingModel::FarAboveDisk(std::size_t listingRow) const {
    const auto found =
        std::lower_bound(m_farAbove.begin(), m_farAbove.end(), listingRow,
                         [](const auto& item, std::size_t wanted) { return item.first < wanted; });
    return found != m_farAbove.end() && found->first == listingRow ? &found->second : nullptr;
}

int CListingModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : m_nRows;
}

int CListingModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return m_pChanges ? ColumnCount + 1 : ColumnCount;
}

QVariant CListingModel::data(const QModelIndex& index, int role) const {
    // Invalid indexes and child indexes get no data. The view row is mapped to its listing row
    // first, so a sorted view reads the right entry.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::size_t listingRow = ListingRow(index.row());
    const SFolderEntry& row = m_pShown->rows[listingRow];
    const int column = index.column();
    if (column == ChangeColumn)
        return ChangeData(listingRow, role);
    switch (role) {
    case Qt::DisplayRole:
        if (column == NameColumn)
            return QString::fromUtf8(EscapeName(Name(row)));
        if (column == AttrColumn && FarAboveDisk(listingRow))
            return QString::fromUtf8(ColumnText(listingRow, column)) + QLatin1Char(kFarAboveDiskMark);
        return QString::fromUtf8(ColumnText(listingRow, column));
    case ShareRole:
        // The total > 0 test avoids a division by zero. The min keeps the fraction within 0 to 1,
        // matching FormatShare.
        if (column == ShareColumn && m_pShown->total > 0)
            return static_cast<double>(static_cast<long double>(std::min(row.size, m_pShown->total)) /
                                       static_cast<long double>(m_pShown->total));
        return {};
    case Qt::UserRole:
        if (column == NameColumn) {
            const std::string_view name = Name(row);
            return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
        }
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment((column == NameColumn ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
    case Qt::DecorationRole:
        if (column == NameColumn)
            return RowIcon(row);
        return {};
    case Qt::ToolTipRole: {
        QStringList lines;
        if (column == AttrColumn)
            lines = MarksText(row);
        if (column == AttrColumn || column == SizeColumn)
            if (const SRowExtent* extent = FarAboveDisk(listingRow))
                lines.append(FarAboveDiskText(*extent));
        // The unreadable note is added on every column, after any column-specific lines.
        if (row.unreadable > 0)
            lines.append(UnreadableText(row.unreadable));
        if (lines.isEmpty())
            return {};
        return lines.join(QLatin1Char('\n'));
    }
    default:
        return {};
    }
}

QVariant CListingModel::ChangeData(std::size_t listingRow, int role) const {
    // m_pChanges rows are indexed by listing row; SetRows keeps only tables with the same row
    // count.
    const SRowChange& change = m_pChanges->rows[listingRow];
    switch (role) {
    case Qt::DisplayRole: {
        // The arrow helps the eye down the column; the text says it all.
        const char* mark = change.kind == EChangeKind::Grown    ? "\u25B2 "
                           : change.kind == EChangeKind::Shrunk ? "\u25BC "
                                                                : "";
        return QString::fromUtf8(mark + RowChangeText(change));
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    case Qt::ForegroundRole:
        // New rows take the grown colour as well, and FontRole below also makes them bold.
        if (change.kind == EChangeKind::Grown || change.kind == EChangeKind::New)
            return GrownColor();
        if (change.kind == EChangeKind::Shrunk)
            return ShrunkColor();
        return {};
    case Qt::FontRole:
        if (change.kind == EChangeKind::New) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ToolTipRole: {
        if (change.kind == EChangeKind::New)
            return QStringLiteral("Not in the older scan");
        QString text = change.kind == EChangeKind::Same
                           ? QStringLiteral("The same size as in the older scan")
                           : QStringLiteral("%1 bytes since the older scan")
                                 .arg(QString::fromStdString((change.change.negative ? "" : "+") +
                                                             ChangeDecimal(change.change)));
        text += QStringLiteral("; then %1").arg(QString::fromStdString(FormatSize(change.before)));
        // Names the older scan's kind only when the kind differs.
        if (change.kindChanged)
            text += QStringLiteral(", a %1").arg(QString::fromLatin1(TreeKindName(change.was)));
        return text;
    }
    default:
        return {};
    }
}

QVariant CListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Other orientations and out-of-range sections, including Change while no changes are shown,
    // fall through to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(section == ChangeColumn ? kChangeHeading
                                                           : kHeadings[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((section == NameColumn ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
    // The heading says which measure the numbers are, and what it counts.
    if (role == Qt::ToolTipRole && (section == SizeColumn || section == ShareColumn)) {
        // With no listing shown, the tooltip describes the Listing measure and the default cluster
        // size.
        const ESizeMeasure measure = m_pShown ? m_pShown->measure : ESizeMeasure::Listing;
        const std::int32_t cluster = m_pShown ? m_pShown->clusterSize : kDefaultClusterSize;
        return QString::fromStdString(MeasureDescription(measure, cluster));
    }
    // A first click on a heading: names and marks from A, numbers and times
    // from the largest and newest, as the listing itself starts.
    if (role == Qt::InitialSortOrderRole)
        return section == NameColumn || section == AttrColumn ? Qt::AscendingOrder : Qt::DescendingOrder;
    return {};
}

// Example: size 1 of total 3 gives 2000/3 = 666, then (666 + 1)/2 = 333, printed as "33.3%". When
// size equals total the result is 2001/2 = 1000, printed as "100.0%". An empty total gives an
// empty text.
std::string CListingModel::FormatShare(TByteCount size, TByteCount total) {
    if (total == 0)
        return {};
    // A row never holds more than its folder; a scan file may say otherwise,
    // and a share past 100% would read as nonsense.
    size = std::min(size, total);
    // Tenths of a percent, rounded half up, in integers: exact for any size.
    const TByteCount tenths = (size * 2000 / total + 1) / 2;
    return ToDecimal(tenths / 10) + "." + ToDecimal(tenths % 10) + "%";
}

// The persistent indexes and their listing rows are captured before m_order changes, because
// ListingRow reads the old order. After the new order is built, each index moves to where its
// listing row now appears. layoutAboutToBeChanged and layoutChanged bracket the move so views keep
// their selection and current row.
void CListingModel::sort(int column, Qt::SortOrder order) {
    if (!m_pShown)
        return; // nothing to order; the next listing comes in its own order
    // An out-of-range column restores listing order (column -1). When the model is already
    // unsorted, there is nothing to do.
    if (column < 0 || column >= columnCount()) {
        if (m_nSortColumn < 0)
            return;
        column = -1;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> listingRows;
    listingRows.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        listingRows.push_back(ListingRow(index.row()));

    m_nSortColumn = column;
    m_eSortOrder = order;
    const std::size_t count = static_cast<std::size_t>(m_nRows);
    if (column < 0) {
        m_order.clear();
    } else {
        // The permutation starts in the listing's order and is sorted stably,
        // so ties keep it in both directions.
        m_order.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            m_order[i] = static_cast<std::uint32_t>(i);
        const std::vector<SFolderEntry>& rows = m_pShown->rows;
        const bool descending = order == Qt::DescendingOrder;
        // Orders two keys in the chosen direction; the ones without a key go last.
        const auto byKey = [descending](auto a, auto b, bool aHas, bool bHas) {
            if (aHas != bHas)
                return aHas;
            return descending ? b < a : a < b;
        };
        switch (column) {
        case NameColumn: {
            const SListing& shown = *m_pShown;
            // Names compare byte by byte as string_views.
            std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return byKey(shown.Name(rows[a]), shown.Name(rows[b]), true, true);
            });
            break;
        }
        case AttrColumn: {
            // Keys are packed once per row, rather than rebuilt on each of the n log n
            // comparisons.
            std::vector<std::uint32_t> keys(count);
            for (std::size_t i = 0; i < count; ++i)
                keys[i] = PackedAttr(rows[i]);
            std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return byKey(keys[a], keys[b], true, true);
            });
            break;
        }
        // Share orders by size, because every share divides by the same total.
        case SizeColumn:
        case ShareColumn:
            std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return byKey(rows[a].size, rows[b].size, true, true);
            });
            break;
        case ModifiedColumn:
            std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return byKey(rows[a].modified, rows[b].modified, rows[a].hasModified, rows[b].hasModified);
            });
            break;
        case ItemsColumn: {
            // A count for every row only while sorting.
            std::vector<std::uint64_t> items(count, kNoItemCount);
            // m_items holds only some rows; the row < count test skips entries beyond the rows
            // shown.
            for (const auto& [row, below] : m_items)
                if (row < count)
                    items[row] = below;
            std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return byKey(items[a], items[b], items[a] != kNoItemCount, items[b] != kNoItemCount);
            });
            break;
        }
        // This column passed the columnCount check, which counts Change only while m_pChanges is
        // set. Descending order swaps the arguments, so ties still keep listing order.
        case ChangeColumn: {
            const std::vector<SRowChange>& changes = m_pChanges->rows;
            std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return descending ? ChangeLess(changes[b].change, changes[a].change)
                                  : ChangeLess(changes[a].change, changes[b].change);
            });
            break;
        }
        }
    }

    // Every persistent index (the selection, the current row) follows its
    // listing row to where it is now shown.
    std::vector<std::uint32_t> shownAt;
    // The inverse permutation is needed only when there are persistent indexes to move.
    if (!before.isEmpty()) {
        shownAt.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            shownAt[m_order.empty() ? i : m_order[i]] = static_cast<std::uint32_t>(i);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(
            index(static_cast<int>(shownAt[listingRows[static_cast<std::size_t>(i)]]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CListingModel::DeleteAllItems() {
    // Everything is cleared between beginResetModel and endResetModel, so views drop every index
    // at once; the sort is reset too.
    beginResetModel();
    m_pShown.reset();
    m_pChanges.reset();
    m_nRows = 0;
    m_items.clear();
    m_farAbove.clear();
    ResetOrder();
    endResetModel();
}

void CListingModel::ResetOrder() {
    m_order.clear();
    m_nSortColumn = -1;
    m_eSortOrder = Qt::AscendingOrder;
}

// Builds the per-row data for the new listing in one reset, and drops any sort, so the new listing
// shows in its own order.
void CListingModel::SetRows(const std::shared_ptr<const SListing>& shown) {
    beginResetModel();
    m_pShown = shown;
    // Rows are counted in int: a listing beyond that shows its first rows
    // rather than wrapping around.
    m_nRows = shown ? static_cast<int>(std::min<std::size_t>(
                          shown->rows.size(), static_cast<std::size_t>(std::numeric_limits<int>::max())))
                    : 0;
    m_items = shown ? RowItems(*shown) : std::vector<std::pair<std::size_t, std::uint64_t>>();
    m_farAbove = shown ? FarAboveDiskRows(*shown) : std::vector<std::pair<std::size_t, SRowExtent>>();
    // With no changes handler set, there is no Change column.
    m_pChanges = shown && m_fnChanges ? m_fnChanges(*shown) : nullptr;
    // Changes of another row count are of another listing: never shown.
    if (m_pChanges && m_pChanges->rows.size() != shown->rows.size())
        m_pChanges.reset();
    ResetOrder();
    endResetModel();
}

void CListingModel::EnsureVisible(int row) {
    // row is a view row; invalid rows and a missing handler are ignored.
    if (IsValidRow(row) && m_fnEnsureVisible)
        m_fnEnsureVisible(row);
}

void CListingModel::SelectAndFocus(int row) {
    if (!IsValidRow(row))
        return;
    // Selects the whole row, replacing the selection, and makes it current.
    m_pSelection->setCurrentIndex(index(row, NameColumn),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<std::size_t> CListingModel::SelectedRows() const {
    std::vector<std::size_t> rows;
    // The rows of a walk still running are for the eye only.
    if (!m_pShown || m_pShown->provisional)
        return rows;
    // Returns listing rows, in the order of the view rows that are selected.
    for (int row = GetNextSelected(-1); row >= 0; row = GetNextSelected(row))
        rows.push_back(ListingRow(row));
    return rows;
}

std::size_t CListingModel::ListingRow(int row) const {
    const auto at = static_cast<std::size_t>(row);
    return m_order.empty() ? at : m_order[at];
}

// Returns the smallest selected view row after start, or -1. For example, with ranges 3–5 and 9,
// start -1 gives 3, start 3 gives 4, start 5 gives 9 (the first range ends at 5 and is skipped),
// and start 9 gives -1.
int CListingModel::GetNextSelected(int start) const {
    // Reads the ranges rather than asking row by row, so that walking a large
    // selection stays linear in the rows selected.
    int next = -1;
    for (const QItemSelectionRange& range : m_pSelection->selection()) {
        // Ranges that belong to another model are skipped.
        if (!range.isValid() || range.model() != this)
            continue;
        if (range.bottom() <= start)
            continue;
        const int candidate = std::max(range.top(), start + 1);
        if (next < 0 || candidate < next)
            next = candidate;
    }
    return next;
}

// Unlike DisplayRole, this gives the unescaped name, the change text without its arrow, and Attr
// without the far-above-disk mark. Invalid rows or columns give an empty text.
std::string CListingModel::GetItemText(int row, int column) const {
    if (!IsValidRow(row) || column < 0 || column >= columnCount())
        return {};
    const std::size_t listingRow = ListingRow(row);
    if (column == ChangeColumn)
        return RowChangeText(m_pChanges->rows[listingRow]);
    if (column == NameColumn)
        return std::string(Name(m_pShown->rows[listingRow]));
    return ColumnText(listingRow, column);
}

int CListingModel::GetItemCount() const {
    return m_nRows;
}

const SFolderEntry& CListingModel::Row(int row) const {
    // Takes a view row and maps it through the sort order.
    return m_pShown->rows[ListingRow(row)];
}

std::string_view CListingModel::Name(const SFolderEntry& row) const {
    return m_pShown->Name(row);
}

std::uint64_t CListingModel::ItemCount(std::size_t listingRow) const {
    const auto at = std::lower_bound(m_items.begin(), m_items.end(), listingRow,
                                     [](const auto& item, std::size_t row) { return item.first < row; });
    // A listing row with no entry gives kNoItemCount, which ColumnText shows as blank.
    return at != m_items.end() && at->first == listingRow ? at->second : kNoItemCount;
}

std::string CListingModel::ColumnText(std::size_t listingRow, int column) const {
    const SFolderEntry& row = m_pShown->rows[listingRow];
    switch (column) {
    case AttrColumn:
        return RowAttrText(row);
    case SizeColumn:
        // A row still being counted shows no size until its count is over.
        return row.counting ? std::string() : FormatSize(row.size);
    case ModifiedColumn:
        return RowModifiedText(row);
    case ShareColumn:
        return FormatShare(row.size, m_pShown->total);
    case ItemsColumn:
        if (const std::uint64_t items = ItemCount(listingRow); items != kNoItemCount)
            return std::to_string(items);
        return {};
    default:
        return {};
    }
}

// Four icons are cached in m_icons: 0 is a folder, 1 a file, 2 a marked folder and 3 a marked
// file. Each is built on first use, and a reference into the cache is returned.
const QIcon& CListingModel::RowIcon(const SFolderEntry& row) const {
    const bool folder = row.isFolder;
    const bool marked = row.unreadable > 0;
    const std::size_t which = (folder ? 0 : 1) + (marked ? 2 : 0);
    QIcon& icon = m_icons[which];
    if (icon.isNull()) {
        const QIcon base =
            QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
        icon = marked ? WithUnreadableMark(base) : base;
    }
    return icon;
}

bool CListingModel::IsValidRow(int row) const {
    // Checks a view row against the rows shown, which SetRows limits to the int range.
    return row >= 0 && row < m_nRows;
}
