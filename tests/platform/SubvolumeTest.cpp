// Folders on another device that are not mount points: btrfs subvolumes,
// made in a small loop-mounted image. The walk lists them with their own
// device, so that what acts on a listed entry (Delete, Open, a rescan)
// finds the very folder it was shown.

#include "NoDisk.h"
#include "TempTree.h"
#include "analysis/FolderTree.h"
#include "analysis/Listing.h"
#include "platform/EntryIdentity.h"
#include "platform/ParallelWalker.h"
#include "platform/SequentialWalker.h"
#include "platform/TreeRemover.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A btrfs filesystem mounted at tree/mnt: "plain" is a folder, "sub" a
// subvolume holding "inside" (a folder) and "file"; "gone" an empty
// subvolume. Unmounted before the tree goes.
class CSubvolumes {
  public:
    explicit CSubvolumes(CTempTree& tree) : m_strMount(tree.Path("mnt")) {
        if (::geteuid() != 0) {
            m_strWhy = "mounting a loop image needs root";
            return;
        }
        if (!Run("command -v mkfs.btrfs") || !Run("command -v btrfs")) {
            m_strWhy = "btrfs-progs (mkfs.btrfs) is not installed";
            return;
        }
        const std::string image = tree.Path("image");
        tree.Folder("mnt");
        if (!Run("truncate -s 128M '" + image + "'") || !Run("mkfs.btrfs -q '" + image + "'")) {
            m_strWhy = "mkfs.btrfs failed";
            return;
        }
        if (!Run("mount -o loop '" + image + "' '" + m_strMount + "'")) {
            m_strWhy = "the system does not allow loop mounts of btrfs here";
            return;
        }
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
    ~CSubvolumes() {
        if (m_bMounted)
            ::umount2(m_strMount.c_str(), MNT_DETACH);
    }
    CSubvolumes(const CSubvolumes&) = delete;
    CSubvolumes& operator=(const CSubvolumes&) = delete;

    // Why the subvolumes could not be made; empty when they were.
    const std::string& Why() const { return m_strWhy; }

  private:
    std::string m_strMount;
    std::string m_strWhy;
    bool m_bMounted = false;
};

const SFolderEntry* Row(const SListing& listing, std::string_view name) {
    const auto row = std::find_if(listing.rows.begin(), listing.rows.end(),
                                  [&](const SFolderEntry& entry) { return listing.Name(entry) == name; });
    return row == listing.rows.end() ? nullptr : &*row;
}

TEST(SubvolumeTest, SubvolumesAreListedWithTheirOwnDeviceAndCanBeActedOn) {
    for (const unsigned threads : {0u, 4u}) {
        SCOPED_TRACE(threads == 0 ? "sequential walker" : "parallel walker");
        CTempTree tree;
        CSubvolumes subvolumes(tree);
        if (!subvolumes.Why().empty())
            GTEST_SKIP() << subvolumes.Why();
        const std::string mount = tree.Path("mnt");
        const std::optional<SEntryIdentity> plain = ReadEntryIdentity(mount + "/plain");
        const std::optional<SEntryIdentity> sub = ReadEntryIdentity(mount + "/sub");
        ASSERT_TRUE(plain && sub);
        ASSERT_NE(plain->device, sub->device) << "a subvolume has a device of its own";

        CSequentialWalker sequential;
        CParallelWalker parallel(threads == 0 ? 1 : threads, true);
        IFolderWalker& walker = threads == 0 ? static_cast<IFolderWalker&>(sequential) : parallel;
        const CNoDisk disk;
        const SListing listing = ComputeListing(mount, SRefreshServices{walker, disk, {}});
        ASSERT_TRUE(listing.listed);
        ASSERT_TRUE(listing.tree);

        // The rows of the walk, and the same rows read from its tree, as
        // going back up from a folder shows them.
        const SListing fromTree =
            ListingFromTree(listing.tree, 0, mount, listing.clusterSize, ESizeMeasure::Listing, disk);
        for (const SListing* shown : {&listing, &fromTree}) {
            for (const char* name : {"plain", "sub", "gone"}) {
                SCOPED_TRACE(name);
                const SFolderEntry* row = Row(*shown, name);
                ASSERT_NE(row, nullptr);
                EXPECT_FALSE(row->mountPoint);
                ASSERT_TRUE(row->hasIdentity);
                EXPECT_EQ(shown->Identity(*row), ReadEntryIdentity(mount + "/" + name));
            }
        }
        EXPECT_GT(Row(listing, "sub")->size, Row(listing, "plain")->size) << "the subvolume is walked";

        // The subvolume's own listing, as opening it in the tree shows it.
        const std::optional<std::uint32_t> folder = listing.tree->FindFolder("sub");
        ASSERT_TRUE(folder.has_value());
        const SListing inside = ListingFromTree(listing.tree, *folder, mount + "/sub", listing.clusterSize,
                                                ESizeMeasure::Listing, disk);
        EXPECT_EQ(inside.identity, sub);
        for (const char* name : {"inside", "file"}) {
            SCOPED_TRACE(name);
            const SFolderEntry* row = Row(inside, name);
            ASSERT_NE(row, nullptr);
            ASSERT_TRUE(row->hasIdentity);
            EXPECT_EQ(inside.Identity(*row), ReadEntryIdentity(mount + "/sub/" + name));
        }

        // Delete takes what the listings show: an entry of the subvolume,
        // and an empty subvolume itself.
        CTreeRemover remover;
        const auto target = [](const SListing& shown, const char* name) {
            SRemoveTarget removed;
            removed.folder = shown.path;
            removed.folderIdentity = shown.identity;
            removed.name = name;
            const SFolderEntry* row = Row(shown, name);
            removed.identity = shown.Identity(*row);
            removed.isFolder = row->isFolder;
            return removed;
        };
        EXPECT_TRUE(remover.Remove(target(inside, "inside"), nullptr));
        EXPECT_FALSE(PathExists(mount + "/sub/inside"));
        EXPECT_TRUE(remover.Remove(target(fromTree, "gone"), nullptr));
        EXPECT_FALSE(PathExists(mount + "/gone"));
    }
}

} // namespace
