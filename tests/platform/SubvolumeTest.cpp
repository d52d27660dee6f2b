// Folders on another device that are not mount points: btrfs subvolumes,
// made in a small loop-mounted image. The walk lists them with their own
// device, so that what acts on a listed entry (Delete, Open, a rescan)
// finds the very folder it was shown.

#include "NoDisk.h"
#include "Subvolumes.h"
#include "TempTree.h"
#include "analysis/FolderTree.h"
#include "analysis/Listing.h"
#include "platform/EntryIdentity.h"
#include "platform/ParallelWalker.h"
#include "platform/SequentialWalker.h"
#include "platform/TreeRemover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace {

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
