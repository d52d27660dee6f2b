#include "analysis/TreeJoin.h"
#include "NoDisk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr std::int64_t kStart = 1'700'000'000;
constexpr std::uint64_t kDevice = 42;
constexpr TByteCount kCluster = 100;

// A walk of a folder (inode rootInode) holding the file "a" and the folder
// "sub" (inode subInode), which holds the file "x" of subLength bytes. With
// reuseSub, sub was not read: its tree is to be grafted in.
std::shared_ptr<const CFolderTree> WalkWithSub(std::uint64_t rootInode, std::uint64_t subInode,
                                               std::uint64_t subLength, bool reuseSub = false,
                                               std::uint64_t device = kDevice) {
    CTreeBuilder builder(kStart, device, kCluster);
    {
        CTreeBuilder::CFolderWriter writer(builder);
        builder.SetFolderStatus(0, kStart - 5, rootInode, 8);
        writer.Begin(0);
        writer.AddDots(2);
        writer.AddStatus("a", ETreeKind::File, 100, 1, kStart - 10, 100 + rootInode, 1, device);
        writer.AddStatus("sub", ETreeKind::Folder, 4096, 8, kStart - 20, subInode, 2, device);
        const std::uint32_t sub = writer.End(true);
        if (reuseSub) {
            builder.MarkReused(sub);
        } else {
            writer.Begin(sub);
            writer.AddDots(2);
            writer.AddStatus("x", ETreeKind::File, subLength, 1, kStart - 30, 200 + subInode, 1, device);
            writer.End(true);
        }
    }
    return builder.Finish();
}

// A walk of a folder (inode rootInode) holding the file "y" of length bytes.
std::shared_ptr<const CFolderTree> WalkOfFolder(std::uint64_t rootInode, std::uint64_t length,
                                                std::uint64_t device = kDevice) {
    CTreeBuilder builder(kStart + 60, device, kCluster);
    CTreeBuilder::CFolderWriter writer(builder);
    builder.SetFolderStatus(0, kStart - 5, rootInode, 8);
    writer.Begin(0);
    writer.AddDots(2);
    writer.AddStatus("y", ETreeKind::File, length, 1, kStart + 50, 300 + rootInode, 1, device);
    writer.End(true);
    return builder.Finish();
}

SListing ListingOf(const std::shared_ptr<const CFolderTree>& tree, const std::string& path) {
    return ListingFromTree(tree, 0, path, static_cast<std::int32_t>(kCluster), ESizeMeasure::Listing,
                           CNoDisk());
}

TByteCount RowSize(const SListing& listing, std::string_view name) {
    for (const SFolderEntry& row : listing.rows)
        if (listing.Name(row) == name)
            return row.size;
    ADD_FAILURE() << "no row " << name;
    return 0;
}

TEST(TreeJoinTest, AWalkOfAFolderTakesItsPlaceBelow) {
    const auto outer = WalkWithSub(1, 5, 10);
    const auto walked = WalkOfFolder(5, 5000);
    SListing listing = ListingOf(walked, "/top/sub/");
    ASSERT_TRUE(JoinTrees({outer, 1, false, std::nullopt, std::nullopt, {}}, listing, CNoDisk()));

    // Still the listing of the folder walked, now inside the larger tree,
    // whose root takes the difference.
    EXPECT_EQ(listing.path, "/top/sub/");
    EXPECT_EQ(listing.treeFolder, 1u);
    EXPECT_EQ(listing.tree->Walks(), 2u);
    EXPECT_EQ(listing.tree->Folder(0).size,
              outer->Folder(0).size - outer->Folder(1).size + walked->Folder(0).size);
    EXPECT_EQ(RowSize(listing, "y"), 5000u);
}

TEST(TreeJoinTest, AKeptFolderIsListedFromTheJoinedTree) {
    const auto outer = WalkWithSub(1, 5, 10);
    const auto walked = WalkOfFolder(5, 5000);
    SListing listing = ListingOf(walked, "/top/sub/");
    ASSERT_TRUE(JoinTrees({outer, 1, false, std::nullopt, std::string(), "/top/"}, listing, CNoDisk()));

    EXPECT_EQ(listing.path, "/top/");
    EXPECT_EQ(listing.treeFolder, 0u);
    EXPECT_EQ(RowSize(listing, "sub"), walked->Folder(0).size);
}

TEST(TreeJoinTest, AnEarlierWalkGoesInBelowItsParentsWalk) {
    const auto earlier = WalkOfFolder(7, 3000);
    const auto parent = WalkWithSub(2, 7, 0, true);
    SListing listing = ListingOf(parent, "/p/");
    const std::optional<SEntryIdentity> reused = FolderIdentity(*earlier, 0);
    ASSERT_TRUE(reused);
    ASSERT_TRUE(JoinTrees({earlier, 0, true, reused, std::nullopt, {}}, listing, CNoDisk()));

    EXPECT_EQ(listing.path, "/p/");
    EXPECT_EQ(listing.treeFolder, 0u);
    EXPECT_EQ(RowSize(listing, "sub"), earlier->Folder(0).size);
    EXPECT_EQ(listing.tree->Folder(0).size, parent->Folder(0).size + earlier->Folder(0).size);
}

// Anything but the very same folder, read to its end, on the same device,
// leaves the walk alone.
TEST(TreeJoinTest, TreesThatDoNotMatchAreNotJoined) {
    struct SCase {
        const char* name;
        bool above;
        std::uint64_t walkedInode; // below: the new walk's root; above: the parent's "sub"
        std::uint64_t device;
        bool stopped;
    };
    const SCase cases[] = {
        {"below, the folder changed identity", false, 6, kDevice, false},
        {"below, another device", false, 5, kDevice + 1, false},
        {"below, a stopped walk", false, 5, kDevice, true},
        {"above, the folder changed identity", true, 8, kDevice, false},
        {"above, another device", true, 5, kDevice + 1, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        STreeJoin join;
        SListing listing;
        if (!c.above) {
            join = {WalkWithSub(1, 5, 10), 1, false, std::nullopt, std::nullopt, {}};
            listing = ListingOf(WalkOfFolder(c.walkedInode, 5000, c.device), "/top/sub/");
        } else {
            const auto earlier = WalkOfFolder(5, 3000);
            join = {earlier, 0, true, FolderIdentity(*earlier, 0), std::nullopt, {}};
            listing = ListingOf(WalkWithSub(2, c.walkedInode, 0, true, c.device), "/p/");
        }
        listing.stopped = c.stopped;
        const std::shared_ptr<const CFolderTree> walked = listing.tree;
        const std::string path = listing.path;
        EXPECT_FALSE(JoinTrees(join, listing, CNoDisk()));
        EXPECT_EQ(listing.tree, walked);
        EXPECT_EQ(listing.path, path);
        EXPECT_EQ(listing.treeFolder, 0u);
    }
}

} // namespace
