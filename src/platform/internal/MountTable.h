#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The mount points strictly below folder (an absolute path with links
// resolved, as the kernel names an open folder), going by mountinfo, the text
// of /proc/self/mountinfo: each as a path relative to folder ("a/b"), sorted,
// once each. Mount points there are written with octal escapes ("\040" for a
// space). A mount hidden under a later mount on one of its ancestors is left
// out: the walk never sees it.
std::vector<std::string> MountPointsBelow(std::string_view mountinfo, std::string_view folder);

// The mount points below one folder as a tree of names, so that a walk can
// carry, with each folder, the node for that folder: null where nothing is
// mounted below, which is nearly everywhere.
struct SMountNode {
    bool mountPoint = false; // something is mounted on this very path
    std::map<std::string, SMountNode, std::less<>> children;

    // The node of the entry name of this folder; null when nothing is
    // mounted on it or below it.
    const SMountNode* Child(std::string_view name) const {
        const auto found = children.find(name);
        return found == children.end() ? nullptr : &found->second;
    }
};

// Builds the tree of relative mount points (as MountPointsBelow gives them).
SMountNode MountTree(const std::vector<std::string>& relativePoints);

// The mount tree below the folder open as fd, from this process's mount
// table; nullopt when the table or the folder's own path cannot be read (the
// walk then tells mount points by their device instead).
std::optional<SMountNode> MountTreeOfFolder(int fd);

// The mount point of the mount that holds path (an absolute path with links
// resolved), going by mountinfo: the mount whose id is mountId when that is
// known (statx's STATX_MNT_ID, the table's first field), else the last mount
// in the table on path or the nearest folder above it. nullopt when the
// table names none.
std::optional<std::string> MountPointOf(std::string_view mountinfo, std::optional<std::uint64_t> mountId,
                                        std::string_view path);
