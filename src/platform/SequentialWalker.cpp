#include "platform/SequentialWalker.h"

#include "platform/internal/DirectoryScan.h"
#include "platform/internal/FileDescriptor.h"

#include <algorithm>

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
    scan::ReadFolder(start, context);
    folder.Release(); // the walk closes it
    return scan::WalkTree(std::move(start), context).size;
}

SFolderListing CSequentialWalker::ListFolder(const std::string& path, const SWalkControl& control) {
    SFolderListing listing;
    CFileDescriptor folder(scan::OpenWalkStart(path, true, listing.error));
    if (!folder.IsValid())
        return listing;
    scan::IdentifyListed(folder.Get(), listing);
    scan::CWalkContext context(control, folder.Get(), 1);
    // A read that fails part way still lists, and sizes, what it read.
    listing.listed = scan::ReadListing(folder.Get(), context.Mounts(), listing, listing.error);
    scan::StatListing(folder.Get(), listing, context, 1);
    for (SFolderEntry& entry : listing.entries) {
        // An entry left without its status by a stop is not walked.
        if (!entry.isFolder || entry.mountPoint || !entry.complete)
            continue;
        if (context.Stopped()) {
            entry.complete = false;
            continue;
        }
        const std::string name(listing.Name(entry));
        const SMountNode* mounts = context.Mounts() ? context.Mounts()->Child(name) : nullptr;
        const scan::SSubtotal sub = scan::WalkSubfolder(folder.Get(), name.c_str(), mounts, context, 0);
        entry.size = sub.size;
        entry.unreadable = std::max(entry.unreadable, RowUnreadable(sub.unreadable));
        entry.complete = sub.finished;
        entry.mountPoint = sub.excluded;
    }
    listing.cancelled = context.Cancelled();
    listing.walkError = context.WalkError();
    return listing;
}
