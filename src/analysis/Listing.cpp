#include "analysis/Listing.h"

#include "analysis/FolderBeingRead.h"
#include "analysis/PathRules.h"
#include "analysis/SizeText.h"
#include "analysis/SummaryLine.h"
#include "analysis/TimeText.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

// Keys, totals, the list order and the summary of a listing whose rows are in.
void FinishListing(SListing& listing, const IDiskQuery& disk) {
    for (SFolderEntry& row : listing.rows) {
        row.key = SizeKey(row.size);
        listing.total += row.size + static_cast<TByteCount>(listing.clusterSize);
        listing.unreadable += row.unreadable;
        if (!row.complete)
            ++listing.incomplete;
    }
    if (listing.measure == ESizeMeasure::Allocated && listing.tree) {
        // The rows' blocks and the folder's own: no cluster per row.
        listing.total = listing.tree->Folder(listing.treeFolder).allocated;
    }
    listing.count = listing.rows.size();

    // One sort with the whole order in its comparison, rather than a sort by
    // name and a stable sort by key. The name offset settles equal names:
    // the walker appends names in the order it gives the entries. What is
    // sorted is a small record a row (its key, the first eight bytes of its
    // name as a number, its index), so that a million rows of one size are
    // told apart mostly without reaching their names; the order is then
    // applied to the rows and their positions in place, so that no second
    // copy of the rows is made.
    const std::string_view names = listing.names;
    const std::vector<SFolderEntry>& rows = listing.rows;
    struct SSortRecord {
        std::uint64_t prefix; // the name's first bytes, big-endian: orders as the bytes do
        std::uint32_t key;
        std::uint32_t index;
    };
    std::vector<SSortRecord> order(rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        const std::string_view name = names.substr(rows[i].nameOffset, rows[i].nameLength);
        std::uint64_t prefix = 0;
        // Shorter names are padded with zero bytes, which no name holds, so
        // a name sorts before every longer name it begins.
        for (std::size_t k = 0; k < 8; ++k)
            prefix = (prefix << 8) | (k < name.size() ? static_cast<unsigned char>(name[k]) : 0u);
        order[i] = {prefix, rows[i].key, i};
    }
    std::sort(order.begin(), order.end(), [&](const SSortRecord& x, const SSortRecord& y) {
        if (x.key != y.key)
            return x.key > y.key;
        if (x.prefix != y.prefix)
            return x.prefix < y.prefix;
        const SFolderEntry& a = rows[x.index];
        const SFolderEntry& b = rows[y.index];
        const int byName =
            names.substr(a.nameOffset, a.nameLength).compare(names.substr(b.nameOffset, b.nameLength));
        if (byName != 0)
            return byName < 0;
        return a.nameOffset < b.nameOffset;
    });
    const bool placed = listing.positions.size() == rows.size();
    if (!placed)
        listing.positions.clear();
    // Each cycle of the permutation in turn: row i takes the row order[i].
    constexpr std::uint32_t kDone = UINT32_MAX;
    for (std::uint32_t start = 0; start < order.size(); ++start) {
        if (order[start].index == kDone)
            continue;
        const SFolderEntry row = listing.rows[start];
        const std::uint32_t position = placed ? listing.positions[start] : 0;
        std::uint32_t at = start;
        for (;;) {
            const std::uint32_t from = order[at].index;
            order[at].index = kDone;
            if (from == start) {
                listing.rows[at] = row;
                if (placed)
                    listing.positions[at] = position;
                break;
            }
            listing.rows[at] = listing.rows[from];
            if (placed)
                listing.positions[at] = listing.positions[from];
            at = from;
        }
    }

    listing.summary = FormatSummary(listing.total, listing.count, listing.path, listing.clusterSize, disk,
                                    listing.measure, listing.incomplete);
}

} // namespace

SListing ComputeListing(const std::string& path, const SRefreshServices& services) {
    SListing listing;
    listing.path = WithTrailingSeparator(path, kNativeSeparator);

    if (const auto space = services.disk.QueryDisk(listing.path)) {
        listing.clusterSize = space->clusterSize;
    } else {
        listing.clusterSize = kDefaultClusterSize;
        listing.clusterSizeFellBack = true;
    }

    const std::int64_t walkStart = std::time(nullptr);
    SWalkControl control;
    control.clusterSize = listing.clusterSize;
    control.cancel = services.cancel;
    control.counted = services.counted;
    control.reuse = services.reuse;
    control.reading = services.reading;
    control.rows = services.rows;
    if (services.reading)
        services.reading->Answer(listing.path);
    if (services.counted) {
        // A walker that only reports through the callback still keeps the
        // polled count going.
        control.progress = [counted = services.counted, progress = services.progress](std::uint64_t entries) {
            // Never back: a walker that keeps the count itself may have moved
            // it past this report already.
            std::uint64_t seen = counted->load(std::memory_order_relaxed);
            while (entries > seen &&
                   !counted->compare_exchange_weak(seen, entries, std::memory_order_relaxed)) {
            }
            if (progress)
                progress(entries);
        };
    } else {
        control.progress = services.progress;
    }
    SFolderListing walked = services.walker.ListFolder(listing.path, control);
    listing.measure = services.measure;
    listing.walkedAt = walkStart;
    if (walked.tree && walked.walkError == 0) {
        listing.walkedAt = walked.tree->WalkedAt();
        // The listed folder's entries are the tree's first folder's, in the
        // same order. The walk gave the rows their flags; only the
        // allocated measure takes their sizes from the tree.
        const CFolderTree& tree = *walked.tree;
        if (tree.Folder(0).entryCount == walked.entries.size()) {
            if (services.measure == ESizeMeasure::Allocated) {
                std::size_t index = 0;
                tree.ForEachEntry(0, [&](const STreeEntry& entry) {
                    walked.entries[index++].size = tree.EntrySize(entry, ESizeMeasure::Allocated);
                });
            }
            listing.tree = std::move(walked.tree);
            listing.positions.resize(walked.entries.size());
            for (std::uint32_t i = 0; i < listing.positions.size(); ++i)
                listing.positions[i] = i;
        }
    }

    listing.listed = walked.listed;
    listing.error = walked.error;
    listing.identity = walked.identity;
    listing.hasIdentity = walked.hasIdentity;
    listing.stopped = walked.cancelled;
    if (walked.walkError != 0) {
        // Sums that could not be finished must not be shown as sizes.
        listing.listed = false;
        listing.error = walked.walkError;
    } else {
        listing.names = std::move(walked.names);
        // A stopped walk keeps every row: one it did not finish shows what
        // was counted so far, marked incomplete.
        listing.rows = std::move(walked.entries);
        listing.devices = std::move(walked.devices);
    }

    FinishListing(listing, services.disk);
    return listing;
}

SListing ListingFromTree(const std::shared_ptr<const CFolderTree>& tree, std::uint32_t folder,
                         const std::string& path, std::int32_t clusterSize, ESizeMeasure measure,
                         const IDiskQuery& disk) {
    SListing listing;
    listing.path = WithTrailingSeparator(path, kNativeSeparator);
    listing.clusterSize = clusterSize;
    listing.measure = measure;
    listing.tree = tree;
    listing.treeFolder = folder;
    listing.walkedAt = tree->WalkedAt();
    const STreeFolder& record = tree->Folder(folder);
    listing.identity = {tree->FolderDevice(folder), record.inode};
    listing.hasIdentity = record.hasStatus;
    listing.listed = record.ended && record.read;
    listing.stopped = !record.complete;

    std::size_t names = 0;
    std::size_t rows = 0;
    tree->ForEachEntry(folder, [&](const STreeEntry& entry) {
        if (!entry.removed) {
            names += entry.name.size();
            ++rows;
        }
    });
    listing.names.reserve(names);
    listing.rows.reserve(rows);
    listing.positions.reserve(rows);
    std::uint32_t position = 0;
    tree->ForEachEntry(folder, [&](const STreeEntry& entry) {
        const std::uint32_t at = position++;
        if (entry.removed)
            return;
        listing.positions.push_back(at);
        SFolderEntry row;
        row.nameOffset = static_cast<std::uint32_t>(listing.names.size());
        row.nameLength = static_cast<std::uint16_t>(entry.name.size());
        listing.names.append(entry.name);
        if (entry.kind == ETreeKind::Folder) {
            const STreeFolder& sub = tree->Folder(entry.folder);
            row.isFolder = true;
            row.mountPoint = entry.mountPoint || sub.mountPoint;
            row.size = row.mountPoint ? 0 : tree->EntrySize(entry, measure);
            row.unreadable = row.mountPoint ? 0 : sub.unreadable;
            row.complete = row.mountPoint || sub.complete;
            row.hasModified = sub.hasStatus && sub.hasModified;
            row.modified = sub.modified;
            row.inode = sub.inode;
            row.hasIdentity = sub.hasStatus && listing.devices.Give(row, tree->FolderDevice(entry.folder),
                                                                    listing.identity.device);
        } else {
            row.isLink = entry.kind == ETreeKind::Link;
            row.multiLink = entry.links > 1;
            row.size = tree->EntrySize(entry, measure);
            row.unreadable = entry.hasStatus ? 0 : 1;
            row.hasModified = entry.hasStatus && entry.hasModified;
            row.modified = entry.modified;
            row.inode = entry.inode;
            row.hasIdentity =
                entry.hasStatus && listing.devices.Give(row, entry.device, listing.identity.device);
        }
        listing.rows.push_back(row);
    });
    FinishListing(listing, disk);
    return listing;
}

std::string RowAttrText(const SFolderEntry& row) {
    std::string text;
    if (row.isFolder)
        text += 'd';
    if (row.mountPoint)
        text += 'm';
    if (row.isLink)
        text += 'l';
    if (row.multiLink)
        text += 'h';
    if (!row.complete)
        text += '?';
    if (row.counting)
        text += '+';
    return text;
}

std::string RowModifiedText(const SFolderEntry& row) {
    return row.hasModified ? FormatModifiedTime(row.modified) : std::string();
}

std::vector<std::pair<std::size_t, std::uint32_t>> FolderRows(const SListing& listing) {
    std::vector<std::pair<std::size_t, std::uint32_t>> found;
    if (!listing.tree || listing.positions.size() != listing.rows.size())
        return found;
    const CFolderTree& tree = *listing.tree;
    // The walked sub-folders by position, in position order, then each row
    // that is a folder by its own: nothing kept for the files.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byPosition;
    std::uint32_t position = 0;
    tree.ForEachEntry(listing.treeFolder, [&](const STreeEntry& entry) {
        const std::uint32_t at = position++;
        if (entry.kind == ETreeKind::Folder && !entry.removed && !entry.mountPoint &&
            !tree.Folder(entry.folder).mountPoint)
            byPosition.emplace_back(at, entry.folder);
    });
    if (byPosition.empty())
        return found;
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        if (!listing.rows[i].isFolder || listing.rows[i].mountPoint)
            continue;
        const std::uint32_t wanted = listing.positions[i];
        const auto at = std::lower_bound(byPosition.begin(), byPosition.end(), wanted,
                                         [](const auto& item, std::uint32_t p) { return item.first < p; });
        if (at != byPosition.end() && at->first == wanted)
            found.emplace_back(i, at->second);
    }
    return found;
}

std::vector<std::uint32_t> RowFolders(const SListing& listing) {
    std::vector<std::uint32_t> folders(listing.rows.size(), kNoTreeFolder);
    for (const auto& [row, folder] : FolderRows(listing))
        folders[row] = folder;
    return folders;
}

std::optional<std::uint32_t> RowFolder(const SListing& listing, std::size_t row) {
    if (!listing.tree || row >= listing.rows.size() || listing.positions.size() != listing.rows.size() ||
        !listing.rows[row].isFolder || listing.rows[row].mountPoint)
        return std::nullopt;
    const CFolderTree& tree = *listing.tree;
    const std::uint32_t wanted = listing.positions[row];
    std::optional<std::uint32_t> found;
    std::uint32_t position = 0;
    tree.ForEachEntry(listing.treeFolder, [&](const STreeEntry& entry) {
        if (position++ == wanted && entry.kind == ETreeKind::Folder && !entry.removed && !entry.mountPoint &&
            !tree.Folder(entry.folder).mountPoint)
            found = entry.folder;
    });
    return found;
}

std::vector<std::pair<std::size_t, std::uint64_t>> RowItems(const SListing& listing) {
    const std::vector<std::pair<std::size_t, std::uint32_t>> folders = FolderRows(listing);
    std::vector<std::pair<std::size_t, std::uint64_t>> items;
    items.reserve(folders.size());
    for (const auto& [row, folder] : folders)
        items.emplace_back(row, listing.tree->Folder(folder).items);
    return items;
}

std::vector<std::uint64_t> RowItemCounts(const SListing& listing) {
    std::vector<std::uint64_t> counts(listing.rows.size(), kNoItemCount);
    for (const auto& [row, count] : RowItems(listing))
        counts[row] = count;
    return counts;
}

bool IsFarAboveDisk(const SRowExtent& extent, std::int32_t clusterSize) {
    const TByteCount cluster = clusterSize > 0 ? static_cast<TByteCount>(clusterSize) : 1;
    return extent.length >= 2 * extent.allocated && extent.length - extent.allocated >= cluster;
}

namespace {

// The extent of a folder of the tree: its allocated total, and the lengths
// below it, which are its listing-rule total less the cluster that rule
// charges each entry below and the two of each folder's "." and ".." (the
// walk and the scan readers count both of every folder they read).
SRowExtent FolderExtent(const CFolderTree& tree, std::uint32_t folder, std::vector<std::uint32_t>& stack) {
    const STreeFolder& record = tree.Folder(folder);
    const TByteCount cluster = tree.Cluster();
    TByteCount dots = 0;
    stack.assign(1, folder);
    while (!stack.empty()) {
        const STreeFolder& at = tree.Folder(stack.back());
        stack.pop_back();
        if (at.removed || at.mountPoint)
            continue;
        if (at.ended && !at.unopened)
            dots += 2;
        for (std::uint32_t child = 0; child < at.childCount; ++child)
            stack.push_back(at.firstChild + child);
    }
    const TByteCount charged = cluster * (static_cast<TByteCount>(record.items) + dots);
    SRowExtent extent;
    extent.length = record.size > charged ? record.size - charged : 0;
    extent.allocated = record.allocated;
    return extent;
}

} // namespace

std::vector<std::pair<std::size_t, SRowExtent>> FarAboveDiskRows(const SListing& listing) {
    std::vector<std::pair<std::size_t, SRowExtent>> marked;
    if (!listing.tree || listing.positions.size() != listing.rows.size())
        return marked;
    const CFolderTree& tree = *listing.tree;
    // The extents that meet the rule, by position among the folder's entries.
    std::vector<std::pair<std::uint32_t, SRowExtent>> byPosition;
    std::vector<std::uint32_t> stack;
    std::uint32_t position = 0;
    tree.ForEachEntry(listing.treeFolder, [&](const STreeEntry& entry) {
        const std::uint32_t at = position++;
        if (entry.removed || entry.mountPoint)
            return;
        SRowExtent extent;
        if (entry.kind == ETreeKind::Folder) {
            if (tree.Folder(entry.folder).mountPoint)
                return;
            extent = FolderExtent(tree, entry.folder, stack);
        } else if (entry.kind == ETreeKind::File && entry.hasStatus) {
            extent.length = entry.length;
            extent.allocated = static_cast<TByteCount>(entry.blocks) * 512;
        } else {
            return;
        }
        if (IsFarAboveDisk(extent, listing.clusterSize))
            byPosition.emplace_back(at, extent);
    });
    if (byPosition.empty())
        return marked;
    for (std::size_t row = 0; row < listing.rows.size(); ++row) {
        const auto found =
            std::lower_bound(byPosition.begin(), byPosition.end(), listing.positions[row],
                             [](const auto& item, std::uint32_t wanted) { return item.first < wanted; });
        if (found != byPosition.end() && found->first == listing.positions[row])
            marked.emplace_back(row, found->second);
    }
    return marked;
}
