/*
 * Serves the tree pane's rows straight from a shared CFolderTree, copying nothing from it.
 * Children() gathers, sorts and caches a folder's sub-folders the first time index(), rowCount(),
 * IndexOf() or Name() asks. It also records each gathered folder's row in m_rows, which lets
 * parent() and IndexOf() rebuild indexes up and down the chain. Every index carries its folder
 * number as its internal id, and data(), flags() and FolderOf() read that back. Sizes, icons and
 * tooltips come from the tree's records when painted, and ShowGrowth switches the Size column to
 * changes against an older tree, then has every gathered Size cell repainted.
 */
#include "ui/FolderTreeModel.h"

#include "analysis/GrowthWeights.h"
#include "analysis/NameText.h"
#include "analysis/ScanCompare.h"
#include "analysis/SizeText.h"
#include "ui/ListingModel.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <limits>
#include <utility>

CFolderTreeModel::CFolderTreeModel(std::shared_ptr<const CFolderTree> tree, std::string rootPath,
                                   ESizeMeasure measure, QObject* parent)
    : QAbstractItemModel(parent), m_pTree(std::move(tree)), m_strRootPath(std::move(rootPath)),
      m_measure(measure), m_rootSize(m_pTree->Folder(0).size), m_rootItems(m_pTree->Folder(0).items) {
    // The top item is row 0 under the invisible root. parent() of a first-level folder looks it up
    // here, because Children() never records folder 0 itself.
    m_rows[0] = 0;
}

CFolderTreeModel::~CFolderTreeModel() = default;

bool CFolderTreeModel::Matches(const std::shared_ptr<const CFolderTree>& tree, ESizeMeasure measure) const {
    // A delete takes what it removed out of every sum above it, the root's
    // included: unchanged root sums mean the same folders and order.
    return tree == m_pTree && measure == m_measure && m_pTree->Folder(0).size == m_rootSize &&
           m_pTree->Folder(0).items == m_rootItems;
}

bool CFolderTreeModel::IsMountPoint(std::uint32_t folder) const {
    return m_pTree->Folder(folder).mountPoint;
}

// A mount point is a leaf whatever its record counts, so the pane never descends into another
// filesystem. childCount is not proof of children, since gathering may still skip removed entries.
bool CFolderTreeModel::IsLeaf(std::uint32_t folder) const {
    const STreeFolder& record = m_pTree->Folder(folder);
    return record.mountPoint || record.childCount == 0;
}

// The Listing measure reads the record's size and any other measure reads allocated. A mount point
// shows 0, so it sorts among its siblings as an empty folder.
TByteCount CFolderTreeModel::FolderSize(std::uint32_t folder) const {
    const STreeFolder& record = m_pTree->Folder(folder);
    if (record.mountPoint)
        return 0;
    return m_measure == ESizeMeasure::Listing ? record.size : TByteCount{record.allocated};
}

// The result is cached in m_children for the model's life. The returned reference stays valid
// across later insertions, because an unordered_map never moves its elements when it rehashes.
const std::vector<CFolderTreeModel::SChild>& CFolderTreeModel::Children(std::uint32_t folder) const {
    auto found = m_children.find(folder);
    if (found != m_children.end())
        return found->second;
    std::vector<SChild> children;
    if (!IsLeaf(folder)) {
        children.reserve(m_pTree->Folder(folder).childCount);
        m_pTree->ForEachEntry(folder, [&](const STreeEntry& entry) {
            // A mount point is marked on its entry when the folder was read,
            // or on its record when it was found so on opening.
            if (entry.kind != ETreeKind::Folder || entry.removed)
                return;
            // name views the tree's own bytes, so it lives as long as m_pTree holds the tree.
            children.push_back({entry.folder, entry.name});
        });
        // Keyed as the list keys its rows, so that the pane and the list
        // put a folder's sub-folders in one order.
        std::vector<std::pair<std::uint32_t, std::size_t>> keys;
        keys.reserve(children.size());
        // Each child's key is computed once here rather than again inside every comparison.
        for (std::size_t i = 0; i < children.size(); ++i)
            keys.emplace_back(SizeKey(FolderSize(children[i].folder)), i);
        // Equal keys fall to a byte-wise name comparison, and then to the order the entries were
        // read in, so the order is deterministic. For example, two children with key 7 named "b"
        // and "a" put "a" first.
        std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first > b.first;
            const int byName = children[a.second].name.compare(children[b.second].name);
            return byName != 0 ? byName < 0 : a.second < b.second;
        });
        std::vector<SChild> sorted;
        sorted.reserve(children.size());
        for (const auto& key : keys)
            sorted.push_back(children[key.second]);
        children = std::move(sorted);
        // A model counts rows in int; a folder beyond that shows its first.
        if (children.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            children.resize(static_cast<std::size_t>(std::numeric_limits<int>::max()));
        // Only the children kept past the int cap get a row, so a folder cut off never gets an
        // index.
        for (std::size_t row = 0; row < children.size(); ++row)
            m_rows[children[row].folder] = static_cast<int>(row);
    }
    // A leaf is cached too, with an empty vector, so asking again is only a lookup.
    return m_children.emplace(folder, std::move(children)).first->second;
}

std::string_view CFolderTreeModel::Name(std::uint32_t folder) const {
    if (folder == 0)
        return m_strRootPath;
    // Only a folder whose parent's children were gathered has an index.
    const std::vector<SChild>& siblings = Children(m_pTree->Folder(folder).parent);
    // m_rows.at throws std::out_of_range for a folder that is not among its parent's kept
    // children.
    return siblings[static_cast<std::size_t>(m_rows.at(folder))].name;
}

// The chain is built bottom-up and then gathered top-down, so each folder on the way gets its row.
// For folder 9 under 4 under 0, the chain is {9, 4}, and folder 0 is gathered, then folder 4.
QModelIndex CFolderTreeModel::IndexOf(std::uint32_t folder) const {
    if (folder >= m_pTree->FolderCount())
        return {};
    std::vector<std::uint32_t> chain;
    for (std::uint32_t at = folder; at != 0; at = m_pTree->Folder(at).parent)
        chain.push_back(at);
    std::uint32_t parent = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // A mount point or childless folder on the way means the target lies where the pane cannot
        // reach.
        if (IsLeaf(parent))
            return {};
        Children(parent);
        // A folder still missing after its parent is gathered was removed, is not a folder, or was
        // cut off by the cap.
        if (m_rows.find(*it) == m_rows.end())
            return {};
        parent = *it;
    }
    return createIndex(m_rows.at(folder), NameColumn, static_cast<quintptr>(folder));
}

// The list includes leaves that were gathered with no children.
std::vector<std::uint32_t> CFolderTreeModel::GatheredFolders() const {
    std::vector<std::uint32_t> folders;
    folders.reserve(m_children.size());
    for (const auto& [folder, children] : m_children)
        folders.push_back(folder);
    return folders;
}

std::optional<std::uint32_t> CFolderTreeModel::FolderOf(const QModelIndex& index) const {
    // An index from another model carries that model's ids, so it is refused.
    if (!index.isValid() || index.model() != this)
        return std::nullopt;
    return static_cast<std::uint32_t>(index.internalId());
}

QModelIndex CFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // The invisible root has exactly one child, the walked folder, and its internal id is 0.
    if (!parent.isValid())
        return row == 0 ? createIndex(0, column, quintptr{0}) : QModelIndex();
    const std::vector<SChild>& children = Children(static_cast<std::uint32_t>(parent.internalId()));
    if (static_cast<std::size_t>(row) >= children.size())
        return {};
    // Every column of a row carries the same folder number, which is what lets data() serve the
    // Size cell.
    return createIndex(row, column, static_cast<quintptr>(children[static_cast<std::size_t>(row)].folder));
}

QModelIndex CFolderTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const auto folder = static_cast<std::uint32_t>(child.internalId());
    if (folder == 0)
        return {};
    const std::uint32_t up = m_pTree->Folder(folder).parent;
    // A parent index is always in the Name column. up's row was set when up's own parent was
    // gathered, or, for folder 0, in the constructor.
    return createIndex(m_rows.at(up), NameColumn, static_cast<quintptr>(up));
}

int CFolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return 1;
    // Only the Name column has children, so nothing is nested under a Size cell.
    if (parent.column() != NameColumn)
        return 0;
    return static_cast<int>(Children(static_cast<std::uint32_t>(parent.internalId())).size());
}

int CFolderTreeModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

bool CFolderTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return true;
    if (parent.column() != NameColumn)
        return false;
    // Asked for every row painted: answered from the record, without
    // gathering (a folder whose sub-folders were all deleted since the walk
    // shows an arrow that opens on nothing).
    const auto folder = static_cast<std::uint32_t>(parent.internalId());
    auto found = m_children.find(folder);
    return found != m_children.end() ? !found->second.empty() : !IsLeaf(folder);
}

Qt::ItemFlags CFolderTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // ItemNeverHasChildren spares the view from asking about the children of mount points and
    // empty folders.
    if (IsLeaf(static_cast<std::uint32_t>(index.internalId())))
        result |= Qt::ItemNeverHasChildren;
    return result;
}

const QIcon& CFolderTreeModel::Icon(std::uint32_t folder) const {
    const STreeFolder& record = m_pTree->Folder(folder);
    // The icon slot is 2 for a mount point, 1 for unreadable entries or an unfinished read, and 0
    // otherwise. A mount point wins over the marks.
    const std::size_t which = record.mountPoint ? 2 : (record.unreadable > 0 || !record.complete) ? 1 : 0;
    QIcon& icon = m_icons[which];
    // Each of the three icons is built once from the application style and then shared by all
    // rows.
    if (icon.isNull()) {
        QStyle* style = QApplication::style();
        if (which == 2)
            icon = style->standardIcon(QStyle::SP_DriveHDIcon);
        else if (which == 1)
            icon = WithUnreadableMark(style->standardIcon(QStyle::SP_DirIcon));
        else
            icon = style->standardIcon(QStyle::SP_DirIcon);
    }
    return icon;
}

QString CFolderTreeModel::ToolTip(std::uint32_t folder) const {
    const STreeFolder& record = m_pTree->Folder(folder);
    if (record.mountPoint)
        return QStringLiteral("Another filesystem is mounted here; it was not walked");
    QStringList lines;
    if (record.unopened)
        lines.append(QStringLiteral("This folder could not be read"));
    else if (record.ended && !record.read)
        lines.append(QStringLiteral("This folder could not be read to its end"));
    if (!record.complete)
        lines.append(QStringLiteral("The walk was stopped before this folder was read in full"));
    // The count of unreadable entries is left out for an unopened folder, whose first line already
    // says it.
    if (record.unreadable > 0 && !record.unopened)
        lines.append(CListingModel::UnreadableText(record.unreadable));
    // With no marks the result is empty, and data() then gives no tooltip at all.
    return lines.join(QLatin1Char('\n'));
}

void CFolderTreeModel::ShowGrowth(std::shared_ptr<const CFolderTree> old, std::vector<std::uint32_t> oldOf) {
    m_pGrowthOld = std::move(old);
    // oldOf is dropped along with a null old, so SizeText falls back to plain sizes.
    m_oldOf = m_pGrowthOld ? std::move(oldOf) : std::vector<std::uint32_t>();
    // The top row is in no children vector, so its Size cell is signalled on its own, once
    // anything has been gathered.
    if (!m_children.empty())
        emit dataChanged(index(0, SizeColumn), index(0, SizeColumn));
    // Every gathered row's Size cell, at any depth (the runs first: no
    // index is made while the map is walked).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    // A parent's children are contiguous rows, so first and last span the whole block. Each
    // dataChanged call must stay within one parent.
    for (const auto& [folder, children] : m_children)
        if (!children.empty())
            runs.emplace_back(children.front().folder, children.back().folder);
    for (const auto& [first, last] : runs)
        emit dataChanged(IndexOf(first).siblingAtColumn(SizeColumn),
                         IndexOf(last).siblingAtColumn(SizeColumn));
}

QString CFolderTreeModel::SizeText(std::uint32_t folder) const {
    if (!m_pGrowthOld)
        return QString::fromUtf8(FormatSize(FolderSize(folder)));
    // A folder past the end of oldOf counts as not compared.
    const std::uint32_t then = folder < m_oldOf.size() ? m_oldOf[folder] : kNotCompared;
    if (then == kNotCompared)
        return {};
    if (then == kNewFolder)
        return QStringLiteral("new");
    const STreeFolder& record = m_pGrowthOld->Folder(then);
    // The old size is measured the same way FolderSize measures the new one, so a folder that was
    // a mount point then counts as 0 then.
    const TByteCount before = record.mountPoint                    ? 0
                              : m_measure == ESizeMeasure::Listing ? record.size
                                                                   : TByteCount{record.allocated};
    return QString::fromUtf8(FormatChange(Difference(FolderSize(folder), before)));
}

QVariant CFolderTreeModel::data(const QModelIndex& index, int role) const {
    // checkIndex also refuses an invalid index or one that belongs to another model.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const auto folder = static_cast<std::uint32_t>(index.internalId());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == NameColumn)
            return QString::fromUtf8(EscapeName(Name(folder)));
        return SizeText(folder);
    case Qt::UserRole:
        // UserRole gives the name's exact bytes, unescaped, for the top item the walked path as
        // given.
        if (column == NameColumn) {
            const std::string_view name = Name(folder);
            return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
        }
        return {};
    case FolderRole:
        return QVariant::fromValue(static_cast<uint>(folder));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment((column == NameColumn ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
    case Qt::DecorationRole:
        if (column == NameColumn)
            return Icon(folder);
        return {};
    case Qt::ToolTipRole: {
        const QString text = ToolTip(folder);
        // An empty tooltip becomes a null QVariant, so the view shows none.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    default:
        return {};
    }
}
