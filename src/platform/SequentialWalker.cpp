#include "SequentialWalker.h"

#include "DirectoryScan.h"
#include "FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

CSequentialWalker::CSequentialWalker() {
    scan::RaiseDescriptorLimit();
}

std::int64_t CSequentialWalker::FolderSizeOnDisk(const std::string& path, const SWalkControl& control) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return 0;
    }
    scan::CWalkContext context(control, status.st_dev);
    return scan::WalkTree(fd, context);
}

SFolderListing CSequentialWalker::ListFolder(const std::string& path, const SWalkControl& control) {
    SFolderListing listing;
    CFileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!folder.IsValid() || ::fstat(folder.Get(), &status) != 0) {
        listing.error = errno;
        return listing;
    }
    if (!scan::ReadListing(folder.Get(), listing.entries, listing.error))
        return listing;
    listing.listed = true;
    scan::CWalkContext context(control, status.st_dev);
    for (SFolderEntry& entry : listing.entries) {
        if (!entry.isFolder)
            continue;
        if (context.Cancelled()) {
            listing.cancelled = true;
            break;
        }
        const int fd = scan::OpenSubfolder(folder.Get(), entry.name.c_str(), context);
        entry.size = fd < 0 ? 0 : scan::WalkTree(fd, context);
    }
    listing.cancelled = listing.cancelled || context.Cancelled();
    return listing;
}
