/*
 * Answers a disk-space query for a path by climbing to the nearest ancestor that statvfs accepts,
 * turning that result into an SDiskSpace through SpaceOf, then attaching the mount point found by
 * walking up from the resolved folder while st_dev stays the same. WithoutTrailingSeparators trims
 * each probe before ParentFolderOf and stat see it.
 */
#include "platform/DiskSpaceQuery.h"

#include "analysis/PathRules.h"
#include "platform/internal/SystemText.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <climits>

namespace {

std::string WithoutTrailingSeparators(std::string path) {
    // A lone "/" is kept: "/a//" becomes "/a", and "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The topmost folder above (or at) the resolved folder that is still on the
// same device.
std::string MountPointOf(const std::string& folder) {
    // When ResolvedPath gives nothing, the trimmed path is used as it is, and it is returned
    // unchanged if stat fails on it.
    std::string current = ResolvedPath(folder).value_or(WithoutTrailingSeparators(folder));
    struct stat status {};
    if (::stat(current.c_str(), &status) != 0)
        return current;
    const dev_t device = status.st_dev;
    while (current != "/") {
        const auto parent = ParentFolderOf(current, '/');
        struct stat parentStatus {};
        // The climb stops at the last folder still on the starting device, or where the parent is
        // missing or cannot be stat'ed.
        if (!parent || ::stat(parent->c_str(), &parentStatus) != 0 || parentStatus.st_dev != device)
            break;
        current = *parent;
    }
    return current;
}

} // namespace

std::optional<SDiskSpace> CDiskSpaceQuery::QueryDisk(const std::string& path) const {
    if (path.empty())
        return std::nullopt;
    std::string probe = WithoutTrailingSeparators(path);
    struct statvfs info {};
    for (;;) {
        if (::statvfs(probe.c_str(), &info) == 0)
            break;
        const auto parent = ParentFolderOf(probe, '/');
        if (!parent) {
            // An absolute path with no parent left, or "." itself, means nothing on the way could
            // be queried.
            if (probe.front() == '/' || probe == ".")
                return std::nullopt;
            probe.assign(1, '.'); // a relative path stands on the current folder
            continue;
        }
        probe = WithoutTrailingSeparators(*parent);
    }
    std::optional<SDiskSpace> space = SpaceOf(info);
    if (space)
        space->mountPoint = MountPointOf(probe);
    return space;
}

std::optional<SDiskSpace> CDiskSpaceQuery::SpaceOf(const struct statvfs& info) {
    // f_bsize is used only when f_frsize is 0; for example, f_frsize 4096 gives 4096 whatever
    // f_bsize says.
    const unsigned long unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (unit == 0)
        return std::nullopt;
    SDiskSpace space;
    space.clusterSize =
        unit > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<std::int32_t>(unit);
    // f_bavail counts the blocks left to unprivileged users, so 1000 blocks of 4096 give 4096000
    // bytes.
    space.freeBytes = static_cast<std::uint64_t>(info.f_bavail) * unit;
    // Filesystems that make inodes on demand (btrfs) report no count at all.
    if (info.f_files != 0 && info.f_ffree <= info.f_files)
        space.usedInodes = static_cast<std::uint64_t>(info.f_files - info.f_ffree);
    return space;
}
