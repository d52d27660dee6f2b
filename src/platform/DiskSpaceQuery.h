#pragma once

#include "analysis/DiskQuery.h"

// Asks statvfs about the nearest ancestor of a path that exists and can be
// queried, and finds the mount point of that filesystem by climbing from the
// resolved folder while the device stays the same.
class CDiskSpaceQuery : public IDiskQuery {
  public:
    std::optional<SDiskSpace> QueryDisk(const std::string& path) const override;
};
