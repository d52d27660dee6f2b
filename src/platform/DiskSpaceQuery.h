#pragma once

#include "analysis/DiskQuery.h"

#include <sys/statvfs.h>

// Asks statvfs about the nearest ancestor of a path that exists and can be
// queried, and finds the mount point of that filesystem by climbing from the
// resolved folder while the device stays the same.
class CDiskSpaceQuery : public IDiskQuery {
  public:
    std::optional<SDiskSpace> QueryDisk(const std::string& path) const override;

    // The cluster size (f_frsize, else f_bsize), free space and inode count
    // statvfs gave, without the mount point; nullopt when it gave no block
    // size at all, which is no size to count with: the query then fails
    // like one that cannot be made.
    static std::optional<SDiskSpace> SpaceOf(const struct statvfs& info);
};
