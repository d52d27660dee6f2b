#include "analysis/Listing.h"

#include "analysis/PathRules.h"
#include "analysis/SizeText.h"
#include "analysis/SummaryLine.h"
#include "analysis/TimeText.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

// Keeps the rows whose sizes are known: files whose status was read before
// the stop, folders the walk finished. Returns how many were dropped.
std::uint64_t KeepCompleteRows(std::vector<SFolderEntry>& rows) {
    const auto kept =
        std::remove_if(rows.begin(), rows.end(), [](const SFolderEntry& row) { return !row.complete; });
    const auto dropped = static_cast<std::uint64_t>(rows.end() - kept);
    rows.erase(kept, rows.end());
    return dropped;
}

// Keys, totals, the list order and the summary of a listing whose rows are in.
void FinishListing(SListing& listing, const IDiskQuery& disk) {
    for (SFolderEntry& row : listing.rows) {
        row.key = SizeKey(row.size);
        listing.total += row.size + static_cast<TByteCount>(listing.clusterSize);
        listing.unreadable += row.unreadable;
    }
    if (listing.measure == ESizeMeasure::Allocated && listing.tree) {
        // The folder's own blocks and each inode once, not the rows summed:
        // two names of one file free its blocks once.
        listing.total = listing.tree->Folder(listing.treeFolder).allocated;
    }
    listing.count = listing.rows.size();

    // One sort with the whole order in its comparison, rather than a sort by
    // name and a stable sort by key, which would need a second copy of the
    // rows. The name offset settles equal names: the walker appends names in
    // the order it gives the entries.
    const std::string_view names = listing.names;
    std::sort(
        listing.rows.begin(), listing.rows.end(), [names](const SFolderEntry& a, const SFolderEntry& b) {
            if (a.key != b.key)
                return a.key > b.key;
            const int byName =
                names.substr(a.nameOffset, a.nameLength).compare(names.substr(b.nameOffset, b.nameLength));
            if (byName != 0)
                return byName < 0;
            return a.nameOffset < b.nameOffset;
        });

    listing.summary =
        FormatSummary(listing.total, listing.count, listing.path, listing.clusterSize, disk, listing.measure);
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
        listing.rows = std::move(walked.entries);
        listing.devices = std::move(walked.devices);
        if (listing.stopped)
            listing.leftOut = KeepCompleteRows(listing.rows);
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
    tree->ForEachEntry(folder, [&](const STreeEntry& entry) {
        if (entry.removed)
            return;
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
        if (!row.complete) {
            ++listing.leftOut;
            return;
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
    return text;
}

std::string RowModifiedText(const SFolderEntry& row) {
    return row.hasModified ? FormatModifiedTime(row.modified) : std::string();
}

std::vector<std::uint64_t> RowItemCounts(const SListing& listing) {
    std::vector<std::uint64_t> counts(listing.rows.size(), kNoItemCount);
    if (!listing.tree)
        return counts;
    const CFolderTree& tree = *listing.tree;
    // Rows are in list order, the tree's entries in the order the folder gave
    // them: the folders' names are sorted once so each row finds its own.
    std::vector<std::pair<std::string_view, std::uint32_t>> folders;
    tree.ForEachEntry(listing.treeFolder, [&](const STreeEntry& entry) {
        if (entry.kind == ETreeKind::Folder && !entry.removed)
            folders.emplace_back(entry.name, entry.folder);
    });
    std::sort(folders.begin(), folders.end());
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        const SFolderEntry& row = listing.rows[i];
        if (!row.isFolder || row.mountPoint)
            continue;
        const std::string_view name = listing.Name(row);
        const auto found =
            std::lower_bound(folders.begin(), folders.end(), name,
                             [](const auto& folder, std::string_view key) { return folder.first < key; });
        if (found != folders.end() && found->first == name && !tree.Folder(found->second).mountPoint)
            counts[i] = tree.Folder(found->second).items;
    }
    return counts;
}
