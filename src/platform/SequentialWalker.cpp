#include "platform/SequentialWalker.h"

#include "platform/internal/DirectoryScan.h"
#include "platform/internal/FileDescriptor.h"


CSequentialWalker::CSequentialWalker() {
    scan::RaiseDescriptorLimit();
}

TByteCount CSequentialWalker::FolderSizeOnDisk(const std::string& path, const SWalkControl& control) {
    int error = 0;
    const int fd = scan::OpenWalkStart(path, false, error);
    if (fd < 0)
        return 0;
    scan::CWalkContext context(control, fd, path, 1);
    return scan::WalkTree(fd, context);
}

SFolderListing CSequentialWalker::ListFolder(const std::string& path, const SWalkControl& control) {
    SFolderListing listing;
    CFileDescriptor folder(scan::OpenWalkStart(path, true, listing.error));
    if (!folder.IsValid())
        return listing;
    // A read that fails part way still lists, and sizes, what it read.
    listing.listed = scan::ReadListing(folder.Get(), listing, listing.error);
    scan::CWalkContext context(control, folder.Get(), path, 1);
    for (SFolderEntry& entry : listing.entries) {
        if (!entry.isFolder)
            continue;
        if (context.Cancelled())
            break;
        const std::string name(listing.Name(entry));
        const int fd = scan::OpenSubfolder(folder.Get(), name.c_str(), context);
        entry.size = fd < 0 ? 0 : static_cast<TByteCount>(scan::WalkTree(fd, context));
    }
    listing.cancelled = context.Cancelled();
    return listing;
}
