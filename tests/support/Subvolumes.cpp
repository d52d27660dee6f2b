/*
 * Builds the btrfs fixture step by step, each step a shell command with its output discarded; the
 * first step that fails sets m_strWhy and stops the constructor, leaving the rest unmade.
 */
#include "Subvolumes.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>

namespace {

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

CSubvolumes::CSubvolumes(CTempTree& tree) : m_strMount(tree.Path("mnt")) {
    if (::geteuid() != 0) {
        m_strWhy = "mounting a loop image needs root";
        return;
    }
    if (!Run("command -v mkfs.btrfs") || !Run("command -v btrfs")) {
        m_strWhy = "btrfs-progs (mkfs.btrfs) is not installed";
        return;
    }
    const std::string image = tree.Path("image");
    // The mount point must exist before the image is mounted on it.
    tree.Folder("mnt");
    if (!Run("truncate -s 128M '" + image + "'") || !Run("mkfs.btrfs -q '" + image + "'")) {
        m_strWhy = "mkfs.btrfs failed";
        return;
    }
    if (!Run("mount -o loop '" + image + "' '" + m_strMount + "'")) {
        m_strWhy = "the system does not allow loop mounts of btrfs here";
        return;
    }
    // Set as soon as the mount succeeds, so the destructor unmounts even when a later step fails.
    m_bMounted = true;
    if (!Run("btrfs subvolume create '" + m_strMount + "/sub'") ||
        !Run("btrfs subvolume create '" + m_strMount + "/gone'")) {
        m_strWhy = "btrfs subvolume create failed";
        return;
    }
    tree.Folder("mnt/plain");
    tree.Folder("mnt/sub/inside");
    tree.File("mnt/sub/file", 100);
    tree.File("mnt/sub/inside/x", 10);
}

CSubvolumes::~CSubvolumes() {
    // MNT_DETACH detaches the mount at once even if something on it is still in use.
    if (m_bMounted)
        ::umount2(m_strMount.c_str(), MNT_DETACH);
}
