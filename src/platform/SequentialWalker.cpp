/*
 * Sizes folders one at a time. FolderSizeOnDisk walks the whole tree below a path and returns its
 * total, or 0 when the path cannot be opened. ListFolder first reads and stats the folder's own
 * entries and hands them to control.rows. It then walks each sub-folder in turn, writing its size,
 * completeness and mount state back into its row. When keepTree is set, one CTreeBuilder takes the
 * listed folder and every sub-walk through a single folder writer, so tree indices must follow the
 * order WriteListedFolder used.
 */
#include "platform/SequentialWalker.h"

#include "platform/internal/DirectoryScan.h"
#include "platform/internal/FileDescriptor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

CSequentialWalker::CSequentialWalker() = default;

TByteCount CSequentialWalker::FolderSizeOnDisk(const std::string& path, const SWalkControl& control) {
    int error = 0;
    CFileDescriptor folder(scan::OpenWalkStart(path, false, error));
    if (!folder.IsValid())
        return 0;
    scan::CWalkContext context(control, folder.Get(), 1);
    scan::SOpenFolder start;
    start.fd = folder.Get();
    context.Opened();
    start.mounts = context.Mounts();
    scan::ReadFolder(start, context, nullptr);
    folder.Release(); // the walk closes it
    return scan::WalkTree(std::move(start), context, nullptr).size;
}

SFolderListing CSequentialWalker::ListFolder(const std::string& path, const SWalkControl& control) {
    // Taken before the folder is opened, so the tree records when the walk began rather than when
    // it ended.
    const std::int64_t startTime = std::time(nullptr);
    SFolderListing listing;
    CFileDescriptor folder(scan::OpenWalkStart(path, true, listing.error));
    if (!folder.IsValid())
        return listing;
    scan::IdentifyListed(folder.Get(), listing);
    scan::CWalkContext context(control, folder.Get(), 1);
    std::unique_ptr<CTreeBuilder> tree;
    std::optional<CTreeBuilder::CFolderWriter> writer;
    if (control.keepTree) {
        tree = std::make_unique<CTreeBuilder>(
            startTime, listing.hasIdentity ? listing.identity.device : context.Device(), context.Cluster());
        if (control.keepOwners)
            tree->KeepOwners();
        context.SetTree(tree.get());
        writer.emplace(*tree);
    }
    // A read that fails part way still lists, and sizes, what it read.
    std::uint32_t dots = 0;
    listing.listed = scan::ReadListing(folder.Get(), context.Mounts(), listing, listing.error, dots);
    std::uint32_t index = 0; // the next sub-folder's in the tree
    {
        scan::SRowStatuses statuses;
        std::vector<SFolderOwner> owners;
        const bool keepOwners = tree && tree->KeepsOwners();
        scan::StatListing(folder.Get(), listing, context, 1, tree ? &statuses : nullptr,
                          keepOwners ? &owners : nullptr);
        if (tree)
            index = scan::WriteListedFolder(folder.Get(), listing, statuses, dots, *tree, *writer,
                                            keepOwners ? &owners : nullptr);
    }
    if (control.rows)
        control.rows->Listed(listing);
    for (std::size_t row = 0; row < listing.entries.size(); ++row) {
        SFolderEntry& entry = listing.entries[row];
        if (!entry.isFolder && !entry.mountPoint)
            continue;
        // Advanced for every folder or mount-point row, including the ones skipped just below, so
        // that treeIndex matches the slot WriteListedFolder gave this row; counting only walked
        // rows would put later sub-folders on the wrong tree entries.
        const std::uint32_t treeIndex = index++;
        // An entry left without its status by a stop is not walked.
        if (!entry.isFolder || entry.mountPoint || !entry.complete)
            continue;
        if (IsReused(listing, entry, control)) {
            if (tree)
                tree->MarkReused(treeIndex);
            continue;
        }
        // After a stop, each remaining folder is marked incomplete and still reported to rows, so
        // every row gets its RowWalked call.
        if (context.Stopped()) {
            entry.complete = false;
            if (tree)
                tree->MarkIncomplete(treeIndex);
            if (control.rows)
                control.rows->RowWalked(row, entry);
            continue;
        }
        const std::string name(listing.Name(entry));
        const SMountNode* mounts = context.Mounts() ? context.Mounts()->Child(name) : nullptr;
        const scan::SSubtotal sub = scan::WalkSubfolder(folder.Get(), name.c_str(), mounts, context, 0,
                                                        writer ? &*writer : nullptr, treeIndex);
        entry.size = sub.size;
        // Keeps the worse of the row's own unreadable state and what the sub-walk met below it.
        entry.unreadable = std::max(entry.unreadable, RowUnreadable(sub.unreadable));
        entry.complete = sub.finished;
        // A sub-walk that excluded the folder marks the row as a mount point.
        entry.mountPoint = sub.excluded;
        if (control.rows)
            control.rows->RowWalked(row, entry);
    }
    listing.cancelled = context.Cancelled();
    listing.walkError = context.WalkError();
    if (tree) {
        writer.reset(); // its blocks go to the tree
        listing.tree = tree->Finish();
    }
    return listing;
}
