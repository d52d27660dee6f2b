#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What is known of the filesystem that holds a path.
struct SDiskSpace {
    std::int32_t clusterSize = 0;  // bytes per allocation unit
    std::uint64_t freeBytes = 0;   // space an unprivileged user may still fill
    std::string mountPoint;        // where that filesystem is mounted ("/home")
};

class IDiskQuery {
  public:
    virtual ~IDiskQuery() = default;

    // The filesystem of the nearest ancestor of path (or path itself) that
    // exists and can be queried; nullopt when none can. May block on a slow
    // filesystem; safe to call from any thread.
    virtual std::optional<SDiskSpace> QueryDisk(const std::string& path) const = 0;
};
