/*
 * Presents listings as a flat Qt table model with one compact row per entry and no object per
 * cell. Every row's name lives in the shared string m_strNames, found through the entry's offset
 * and length. A row's Attr, Size and Modified texts are either computed from its entry on demand
 * or, once set, stored as strings in m_texts. SetRows fills the model from a listing and records
 * it in m_pShown, and every later insert, text change or reordering drops it. m_bNameOrder decides
 * whether a new row is placed by name or goes last, and the icons are cached on first use.
 */
#include "platform/ListingModel.h"

#include "analysis/Listing.h"
#include "analysis/NameText.h"
#include "analysis/SizeText.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

// Both tables are indexed by EColumn, so they must stay in the order Name, Attr, Size, Modified.
constexpr std::array<const char*, CListingModel::ColumnCount> kHeadings = {"Name", "Attr", "Size",
                                                                           "Modified"};
constexpr std::array<int, CListingModel::ColumnCount> kWidths = {280, 32, 128, 160};

// Used with std::upper_bound in InsertItem, so a name equal to ones already present lands after
// them.
bool NameLess(std::string_view a, std::string_view b) {
    // std::string_view compares through char_traits<char>, which compares as
    // unsigned char: bytes of 0x80 and above sort after ASCII.
    return a < b;
}

// The icon with a warning mark painted over its lower right quarter, at the
// sizes the views use.
QIcon WithUnreadableMark(const QIcon& base) {
    // Each of the four sizes is painted as its own pixmap, so a view asking for any of them gets
    // one drawn at that size rather than scaled.
    QIcon marked;
    const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const int side : {16, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        base.paint(&painter, QRect(0, 0, side, side));
        // The mark covers five eighths of the side: at 16 pixels it is 10, so the corner rectangle
        // is (6, 6, 10, 10).
        const int mark = side * 5 / 8;
        const QRect corner(side - mark, side - mark, mark, mark);
        QPixmap warningPixmap = warning.pixmap(QSize(mark, mark));
        if (warningPixmap.isNull()) {
            // No themed warning icon: a plain amber disc with an exclamation mark.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(QColor(255, 191, 0));
            // The rectangle is shrunk by one pixel on the right and bottom so the one-pixel
            // outline stays inside the pixmap.
            painter.drawEllipse(corner.adjusted(0, 0, -1, -1));
            painter.drawText(corner, Qt::AlignCenter, QStringLiteral("!"));
        } else {
            painter.drawPixmap(corner, warningPixmap);
        }
        painter.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

} // namespace

// The selection model's parent is the model itself, so it is destroyed with it; the raw pointer is
// never freed by hand.
CListingModel::CListingModel(QObject* parent)
    : QAbstractTableModel(parent), m_pSelection(new QItemSelectionModel(this, this)) {}

CListingModel::~CListingModel() = default;

QItemSelectionModel* CListingModel::SelectionModel() const {
    return m_pSelection;
}

void CListingModel::SetEnsureVisibleHandler(std::function<void(int row)> handler) {
    m_fnEnsureVisible = std::move(handler);
}

// Any column outside 0 to ColumnCount - 1 gets width 0 rather than reading past the table.
int CListingModel::ColumnWidth(int column) {
    return column >= 0 && column < ColumnCount ? kWidths[static_cast<std::size_t>(column)] : 0;
}

// Only a count of exactly 1 takes the singular wording.
QString CListingModel::UnreadableText(std::uint64_t count) {
    if (count == 1)
        return QStringLiteral("1 entry below could not be read in full");
    return QStringLiteral("%1 entries below could not be read in full").arg(count);
}

int CListingModel::rowCount(const QModelIndex& parent) const {
    // A flat table: an index with a valid parent has no rows or columns below it.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CListingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CListingModel::data(const QModelIndex& index, int role) const {
    // checkIndex turns away indexes of other models, rows or columns out of range, and child
    // indexes, so the row lookup below cannot go out of bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SRow& row = m_rows[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == NameColumn)
            return QString::fromUtf8(EscapeName(Name(row)));
        return QString::fromUtf8(SubItemText(row, column));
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
    case Qt::ToolTipRole:
        // The tooltip is offered on every column of a row with unreadable entries below it, not
        // just on the name.
        if (row.entry.unreadable > 0)
            return UnreadableText(row.entry.unreadable);
        return {};
    default:
        return {};
    }
}

QVariant CListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and sections out of range fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kHeadings[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((section == NameColumn ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
    return {};
}

void CListingModel::DeleteAllItems() {
    // Reset signals bracket the clear so views drop every index before the rows vanish.
    beginResetModel();
    m_pShown.reset();
    m_rows.clear();
    // shrink_to_fit gives back the memory a large listing held; name order is restored so rows
    // added next are sorted by name again.
    m_rows.shrink_to_fit();
    m_strNames.clear();
    m_strNames.shrink_to_fit();
    m_texts.clear();
    m_bNameOrder = true;
    endResetModel();
}

// shown must not be null, since it is dereferenced at once; when it is refused, the model is left
// untouched.
bool CListingModel::SetRows(const std::shared_ptr<const SListing>& shown) {
    const SListing& listing = *shown;
    // A model's rows are counted in int; a listing beyond that goes the slow
    // way and fails there row by row rather than wrapping around here.
    if (listing.rows.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    beginResetModel();
    m_pShown = shown;
    m_texts.clear();
    // The listing's name buffer is copied whole, so each entry's nameOffset indexes m_strNames
    // exactly as it indexed the listing.
    m_strNames = listing.names;
    m_rows.clear();
    m_rows.reserve(listing.rows.size());
    for (const SFolderEntry& entry : listing.rows)
        m_rows.push_back(SRow{entry, static_cast<std::int32_t>(entry.key), kComputedTexts});
    m_bNameOrder = false; // the listing's order is by key
    endResetModel();
    return true;
}

// Returns the row the name landed on, or -1 without changing anything when the name exceeds the
// 16-bit length field, the rows would pass int, or m_texts would reach the kComputedTexts marker.
int CListingModel::InsertItem(int index, const std::string& text, std::intptr_t param) {
    (void)index; // the row's place comes from its name
    if (text.size() > std::numeric_limits<std::uint16_t>::max() ||
        m_rows.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        m_texts.size() >= kComputedTexts)
        return -1;
    // Rows of their own: no longer a listing's.
    m_pShown.reset();
    SRow row;
    // Names are only appended, so offsets of rows already present stay valid.
    row.entry.nameOffset = m_strNames.size();
    row.entry.nameLength = static_cast<std::uint16_t>(text.size());
    row.param = param;
    // The new row's text slot is the one emplaced below, at the index equal to m_texts' present
    // size.
    row.texts = static_cast<std::uint32_t>(m_texts.size());

    auto place = m_rows.end();
    if (m_bNameOrder)
        place = std::upper_bound(
            m_rows.begin(), m_rows.end(), std::string_view(text),
            [this](std::string_view name, const SRow& other) { return NameLess(name, Name(other)); });
    // The position is found before anything changes, because beginInsertRows must be called before
    // the rows are touched.
    const int at = static_cast<int>(place - m_rows.begin());
    beginInsertRows(QModelIndex(), at, at);
    m_strNames += text;
    m_texts.emplace_back();
    m_rows.insert(m_rows.begin() + at, row);
    endInsertRows();
    return at;
}

bool CListingModel::SetItemText(int row, int subItem, const std::string& text) {
    // Sub-item 0 is the name, which is set only by InsertItem.
    if (!IsValidRow(row) || subItem < 1 || subItem >= ColumnCount)
        return false;
    SRow& target = m_rows[static_cast<std::size_t>(row)];
    m_pShown.reset();
    // A computed row is turned into a stored one so the other two texts keep their present values
    // when only one is replaced.
    if (target.texts == kComputedTexts) {
        // A row of SetRows keeps its texts in the entry; from now on it holds
        // them as strings, like a row added one by one.
        if (m_texts.size() >= kComputedTexts)
            return false;
        m_texts.push_back({SubItemText(target, AttrColumn), SubItemText(target, SizeColumn),
                           SubItemText(target, ModifiedColumn)});
        target.texts = static_cast<std::uint32_t>(m_texts.size() - 1);
    }
    // m_texts holds Attr, Size and Modified, so sub-item n is slot n - 1.
    m_texts[target.texts][static_cast<std::size_t>(subItem - 1)] = text;
    const QModelIndex changed = index(row, subItem);
    emit dataChanged(changed, changed);
    // RowIcon judges a folder by the Attr text being "d", so changing it can change the icon.
    if (subItem == AttrColumn) {
        // The icon follows the Attr text.
        const QModelIndex name = index(row, NameColumn);
        emit dataChanged(name, name, {Qt::DecorationRole});
    }
    return true;
}

// After any sort, new rows go last rather than by name, since m_bNameOrder is cleared.
void CListingModel::SortItems(CompareFunction compare, std::intptr_t sortParam) {
    const auto before = [&](const SRow& a, const SRow& b) {
        return compare(a.param, b.param, sortParam) < 0;
    };
    m_bNameOrder = false;
    // When the comparer already agrees with the present order, nothing moves, no layout signals
    // are sent and Shown() stays set.
    if (std::is_sorted(m_rows.begin(), m_rows.end(), before))
        return; // a listing's rows arrive in this order already

    m_pShown.reset(); // the rows leave the listing's order
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Row numbers are sorted rather than rows, giving a map both ways: with order {2, 0, 1}, new
    // row 0 is old row 2 and newRowOf[2] = 0. stable_sort keeps rows the comparer calls equal in
    // their earlier order.
    std::vector<int> order(m_rows.size()); // order[new row] = old row
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return before(m_rows[static_cast<std::size_t>(a)], m_rows[static_cast<std::size_t>(b)]);
    });
    std::vector<SRow> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRowOf(m_rows.size());
    for (std::size_t to = 0; to < order.size(); ++to) {
        sorted.push_back(m_rows[static_cast<std::size_t>(order[to])]);
        newRowOf[static_cast<std::size_t>(order[to])] = static_cast<int>(to);
    }
    m_rows = std::move(sorted);

    // Persistent indexes, which include the selection and the current row, are moved to the rows'
    // new places so they follow the same entries.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from)
        to.append(index(newRowOf[static_cast<std::size_t>(old.row())], old.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CListingModel::EnsureVisible(int row) {
    if (IsValidRow(row) && m_fnEnsureVisible)
        m_fnEnsureVisible(row);
}

void CListingModel::SelectAndFocus(int row) {
    if (!IsValidRow(row))
        return;
    m_pSelection->setCurrentIndex(index(row, NameColumn),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<std::size_t> CListingModel::SelectedRows() const {
    std::vector<std::size_t> rows;
    // Rows are indexes into Shown()->rows only while they are still the listing's own, so nothing
    // is returned otherwise.
    if (!m_pShown)
        return rows;
    for (int row = GetNextSelected(-1); row >= 0; row = GetNextSelected(row))
        rows.push_back(static_cast<std::size_t>(row));
    return rows;
}

// Returns the smallest selected row above start, or -1. With ranges 2–4 and 7–9, start 3 gives 4;
// start 4 skips the first range, whose bottom is 4, and gives 7.
int CListingModel::GetNextSelected(int start) const {
    // Reads the ranges rather than asking row by row, so that walking a large
    // selection stays linear in the rows selected.
    int next = -1;
    for (const QItemSelectionRange& range : m_pSelection->selection()) {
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

std::string CListingModel::GetItemText(int row, int subItem) const {
    if (!IsValidRow(row) || subItem < 0 || subItem >= ColumnCount)
        return {};
    const SRow& target = m_rows[static_cast<std::size_t>(row)];
    if (subItem == NameColumn)
        return std::string(Name(target));
    return SubItemText(target, subItem);
}

// An invalid row gives 0.
std::intptr_t CListingModel::GetItemData(int row) const {
    return IsValidRow(row) ? m_rows[static_cast<std::size_t>(row)].param : 0;
}

int CListingModel::GetItemCount() const {
    return static_cast<int>(m_rows.size());
}

std::string_view CListingModel::Name(const SRow& row) const {
    // nameOffset and nameLength always refer to m_strNames, whether the row came from SetRows or
    // InsertItem.
    return std::string_view(m_strNames).substr(row.entry.nameOffset, row.entry.nameLength);
}

std::string CListingModel::SubItemText(const SRow& row, int subItem) const {
    // Stored texts win over anything the entry would give.
    if (row.texts != kComputedTexts)
        return m_texts[row.texts][static_cast<std::size_t>(subItem - 1)];
    switch (subItem) {
    case AttrColumn:
        return row.entry.isFolder ? "d" : "";
    case SizeColumn:
        // Computed texts come straight from the walker's entry each time they are asked for.
        return FormatSize(row.entry.size);
    case ModifiedColumn:
        return RowModifiedText(row.entry);
    default:
        return {};
    }
}

const QIcon& CListingModel::RowIcon(const SRow& row) const {
    // The folder kind follows the shown Attr text, not the entry flag, so a row whose texts were
    // set by hand shows the icon matching them.
    const bool folder = SubItemText(row, AttrColumn) == "d";
    const bool marked = row.entry.unreadable > 0;
    // Slots: 0 folder, 1 file, 2 marked folder, 3 marked file; a marked file gives 1 + 2 = 3.
    const std::size_t which = (folder ? 0 : 1) + (marked ? 2 : 0);
    QIcon& icon = m_icons[which];
    // Each of the four icons is built once, on first request, and reused for every row of that
    // kind afterwards.
    if (icon.isNull()) {
        const QIcon base =
            QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
        icon = marked ? WithUnreadableMark(base) : base;
    }
    return icon;
}

bool CListingModel::IsValidRow(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < m_rows.size();
}
