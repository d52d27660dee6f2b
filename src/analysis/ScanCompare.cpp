#include "analysis/ScanCompare.h"

#include "analysis/NameMerge.h"
#include "analysis/SizeText.h"
#include "analysis/TimeText.h"

#include <algorithm>
#include <optional>

namespace {

// What an entry was then, with the size the listing's measure gives it.
struct SOldEntry {
    std::string_view name;
    TByteCount size = 0;
    ETreeKind kind = ETreeKind::File;
    bool mountPoint = false;
    bool matched = false;
};

// A row's kind as the older tree would write it. A row does not tell a
// plain file from a fifo or a device: both read as a file, so that only a
// change a user can see (file, folder, link) is marked.
ETreeKind RowKind(const SFolderEntry& row) {
    if (row.isFolder)
        return ETreeKind::Folder;
    return row.isLink ? ETreeKind::Link : ETreeKind::File;
}

ETreeKind VisibleKind(ETreeKind kind) {
    return kind == ETreeKind::Other ? ETreeKind::File : kind;
}

std::vector<SOldEntry> OldEntries(const CFolderTree& old, std::uint32_t folder, ESizeMeasure measure) {
    std::vector<SOldEntry> entries;
    entries.reserve(old.Folder(folder).entryCount);
    old.ForEachEntry(folder, [&](const STreeEntry& entry) {
        // Removed from the older tree (deleted from a window showing it):
        // that listing no longer had it either.
        if (entry.removed)
            return;
        SOldEntry item;
        item.name = entry.name;
        item.kind = entry.kind;
        // A mount point counts 0, as the listing shows one.
        item.mountPoint =
            entry.kind == ETreeKind::Folder && (entry.mountPoint || old.Folder(entry.folder).mountPoint);
        item.size = item.mountPoint ? 0 : old.EntrySize(entry, measure);
        entries.push_back(item);
    });
    // Stable: two entries of one name (a scan file may hold them) pair up
    // with the rows of that name in the order each side gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SOldEntry& a, const SOldEntry& b) { return a.name < b.name; });
    return entries;
}

} // namespace

SByteChange Difference(TByteCount now, TByteCount then) {
    if (now >= then)
        return {now - then, false};
    return {then - now, true};
}

SListingChanges CompareListing(const SListing& listing, const CFolderTree& old) {
    const std::string relative =
        listing.tree ? listing.tree->RelativePath(listing.treeFolder) : std::string();
    return CompareListing(listing, relative, old);
}

SListingChanges CompareListing(const SListing& listing, std::string_view relative, const CFolderTree& old) {
    SListingChanges changes;
    changes.rows.resize(listing.rows.size());
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        changes.rows[i].kind = EChangeKind::New;
        changes.rows[i].change = {listing.rows[i].size, false};
    }
    const std::optional<std::uint32_t> folder = old.FindFolder(relative);
    changes.folderFound = folder.has_value();
    if (!folder) {
        changes.total = Difference(listing.total, 0);
        return changes;
    }

    std::vector<SOldEntry> entries = OldEntries(old, *folder, listing.measure);
    // The rows by name, once; then one walk along both sorted sides.
    std::vector<std::uint32_t> order(listing.rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return listing.Name(listing.rows[a]) < listing.Name(listing.rows[b]);
    });
    MergeByName(
        order.size(), [&](std::size_t i) { return listing.Name(listing.rows[order[i]]); }, entries.size(),
        [&](std::size_t j) { return entries[j].name; },
        [&](std::size_t i, std::size_t j) {
            if (j == kNoMatch)
                return; // new
            const std::uint32_t index = order[i];
            const SFolderEntry& row = listing.rows[index];
            SOldEntry& then = entries[j];
            then.matched = true;
            SRowChange& change = changes.rows[index];
            change.before = then.size;
            change.change = Difference(row.size, then.size);
            change.kind = change.change.IsZero()   ? EChangeKind::Same
                          : change.change.negative ? EChangeKind::Shrunk
                                                   : EChangeKind::Grown;
            change.was = then.kind;
            change.kindChanged = VisibleKind(then.kind) != RowKind(row);
        });

    // The older total as the listing counts its own: each entry and its
    // cluster, or under the allocated measure the folder's blocks with each
    // inode once.
    const TByteCount cluster = old.Cluster();
    for (const SOldEntry& then : entries) {
        changes.totalBefore += then.size + cluster;
        if (!then.matched)
            changes.gone.push_back({std::string(then.name), then.kind, then.mountPoint, then.size});
    }
    if (listing.measure == ESizeMeasure::Allocated)
        changes.totalBefore = old.Folder(*folder).allocated;
    changes.total = Difference(listing.total, changes.totalBefore);
    // Already in name order: a stable sort by size keeps it among equals.
    std::stable_sort(changes.gone.begin(), changes.gone.end(),
                     [](const SGoneEntry& a, const SGoneEntry& b) { return a.size > b.size; });
    return changes;
}

std::string FormatChange(const SByteChange& change) {
    if (change.IsZero())
        return "=";
    return (change.negative ? "-" : "+") + FormatSize(change.magnitude);
}

std::string RowChangeText(const SRowChange& row) {
    std::string text = row.kind == EChangeKind::New ? std::string("new") : FormatChange(row.change);
    if (row.kind != EChangeKind::New && row.kindChanged) {
        text += " was ";
        text += TreeKindName(VisibleKind(row.was));
    }
    return text;
}

std::string GoneChangeText(const SGoneEntry& gone) {
    if (gone.size == 0)
        return "gone";
    return "gone -" + FormatSize(gone.size);
}

std::string ChangeDecimal(const SByteChange& change) {
    if (change.IsZero())
        return "0";
    return (change.negative ? "-" : "") + ToDecimal(change.magnitude);
}

std::string ChangeSummary(const SListingChanges& changes, bool hasTimestamp, std::int64_t timestamp) {
    std::string text = changes.total.IsZero() ? " / unchanged since "
                                              : " / changed " + FormatChange(changes.total) + " since ";
    const std::string when = hasTimestamp ? FormatModifiedTime(timestamp) : std::string();
    text += when.empty() ? std::string("an undated scan") : when;
    if (!changes.folderFound)
        text += ": the folder is not in that scan";
    return text;
}

const char* ChangeKindName(EChangeKind kind) {
    switch (kind) {
    case EChangeKind::Same:
        return "same";
    case EChangeKind::Grown:
        return "grown";
    case EChangeKind::Shrunk:
        return "shrunk";
    case EChangeKind::New:
        return "new";
    case EChangeKind::Gone:
        return "gone";
    }
    return "";
}

const char* TreeKindName(ETreeKind kind) {
    switch (kind) {
    case ETreeKind::File:
        return "file";
    case ETreeKind::Folder:
        return "folder";
    case ETreeKind::Link:
        return "link";
    case ETreeKind::Other:
        return "other";
    }
    return "";
}
