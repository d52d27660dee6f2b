/*
 * Joins a new walk's tree to an earlier one where both hold the very same folder, compared by
 * device and inode through FolderIdentity. JoinTrees checks what both ways need, then picks one.
 * JoinBelow grafts the new walk over a folder of the old tree. JoinAbove grafts the old tree over
 * a sub-folder of the new walk's root. Each way replaces listing's tree, and rebuilds listing
 * through ListingFromTree when the listed folder changes; on any failed check listing is left
 * untouched.
 */
#include "analysis/TreeJoin.h"

#include <utility>

std::optional<SEntryIdentity> FolderIdentity(const CFolderTree& tree, std::uint32_t folder) {
    const STreeFolder& record = tree.Folder(folder);
    // A folder whose status was never read has no inode to compare, so nullopt here makes both
    // joins' identity comparisons fail.
    if (!record.hasStatus)
        return std::nullopt;
    return SEntryIdentity{tree.FolderDevice(folder), record.inode};
}

namespace {

bool JoinBelow(const STreeJoin& join, SListing& listing, const IDiskQuery& disk) {
    const CFolderTree& old = *join.tree;
    if (FolderIdentity(old, join.folder) != listing.identity)
        return false;
    const std::int64_t walkedAt = listing.walkedAt;
    listing.tree = CFolderTree::Graft(old, join.folder, *listing.tree);
    listing.treeFolder = join.folder;
    listing.walkedAt = walkedAt;
    if (join.keep) {
        // When join.keep is not found in the grafted tree, listing stays at join.folder of the
        // grafted tree and the join still counts as made.
        if (const std::optional<std::uint32_t> kept = listing.tree->FindFolder(*join.keep)) {
            SListing whole = ListingFromTree(listing.tree, *kept, join.keepPath, listing.clusterSize,
                                             listing.measure, disk);
            whole.clusterSizeFellBack = listing.clusterSizeFellBack;
            listing = std::move(whole);
        }
    }
    return true;
}

bool JoinAbove(const STreeJoin& join, SListing& listing, const IDiskQuery& disk) {
    const CFolderTree& old = *join.tree;
    const std::optional<SEntryIdentity> reused = FolderIdentity(old, 0);
    if (!reused)
        return false;
    std::optional<std::uint32_t> at;
    // Only the new root's direct entries are searched, and the first sub-folder whose identity
    // matches the old root is taken.
    listing.tree->ForEachEntry(0, [&](const STreeEntry& entry) {
        if (entry.kind == ETreeKind::Folder && !at && FolderIdentity(*listing.tree, entry.folder) == reused)
            at = entry.folder;
    });
    if (!at)
        return false;
    const std::shared_ptr<const CFolderTree> joined = CFolderTree::Graft(*listing.tree, *at, old);
    SListing whole = ListingFromTree(joined, 0, listing.path, listing.clusterSize, listing.measure, disk);
    // ListingFromTree builds a fresh listing, so the cluster fallback flag and the walk's error
    // are copied over from the walk's own listing.
    whole.clusterSizeFellBack = listing.clusterSizeFellBack;
    whole.error = listing.error;
    listing = std::move(whole);
    return true;
}

} // namespace

bool JoinTrees(const STreeJoin& join, SListing& listing, const IDiskQuery& disk) {
    if (!join.tree || !listing.tree || listing.stopped || !listing.listed || !listing.hasIdentity)
        return false;
    // The trees may be of different devices (a walk of a subvolume, or of
    // the folder above one): the identities compared below tell whether
    // the folder is the very same, and the graft keeps each part's device.
    if (join.tree->Cluster() != listing.tree->Cluster())
        return false;
    return join.above ? JoinAbove(join, listing, disk) : JoinBelow(join, listing, disk);
}
