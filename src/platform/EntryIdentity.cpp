/*
 * Identifies the entry at a path by lstat's device and inode, so a symbolic link counts as itself.
 */
#include "platform/EntryIdentity.h"

#include <sys/stat.h>

std::optional<SEntryIdentity> ReadEntryIdentity(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return SEntryIdentity{static_cast<std::uint64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino)};
}
