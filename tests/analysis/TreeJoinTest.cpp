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

constexpr std::uint64_t kSubvolume = 77;

// A walk of a folder (inode rootInode) holding the file "a" and the folder
// "sub" (inode subInode, on subDevice: a subvolume when that is not device),
// which holds the file "x" of subLength bytes. With reuseSub, sub was not
// read: its tree is to be grafted in.
std::shared_ptr<const CFolderTree> WalkWithSub(std::uint64_t rootInode, std::uint64_t subInode,
                                               std::uint64_t subLength, bool reuseSub = false,
                                               std::uint64_t device = kDevice,
                                               std::optional<std::uint64_t> subDevice = std::nullopt) {
    const std::uint64_t inSub = subDevice.value_or(device);
    CTreeBuilder builder(kStart, device, kCluster);
    {
        CTreeBuilder::CFolderWriter writer(builder);
        builder.SetFolderStatus(0, kStart - 5, rootInode, 8);
        writer.Begin(0);
        writer.AddDots(2);
        writer.AddStatus("a", ETreeKind::File, 100, 1, kStart - 10, 100 + rootInode, 1, device);
        writer.AddStatus("sub", ETreeKind::Folder, 4096, 8, kStart - 20, subInode, 2, inSub);
        const std::uint32_t sub = writer.End(true);
        if (reuseSub) {
            builder.MarkReused(sub);
        } else {
            writer.Begin(sub);
            writer.AddDots(2);
            writer.AddStatus("x", ETreeKind::File, subLength, 1, kStart - 30, 200 + subInode, 1, inSub);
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

const SFolderEntry* FindRow(const SListing& listing, std::string_view name) {
    for (const SFolderEntry& row : listing.rows)
        if (listing.Name(row) == name)
            return &row;
    ADD_FAILURE() << "no row " << name;
    return nullptr;
}

TByteCount RowSize(const SListing& listing, std::string_view name) {
    const SFolderEntry* row = FindRow(listing, name);
    return row ? row->size : 0;
}

// The identity a row of listing gives to whatever acts on it.
std::optional<SEntryIdentity> RowIdentity(const SListing& listing, std::string_view name) {
    const SFolderEntry* row = FindRow(listing, name);
    if (!row || !row->hasIdentity)
        return std::nullopt;
    return listing.Identity(*row);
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

// A folder in a subvolume (a device of its own below the tree's root) walked
// again joins the larger tree either way: a walk of it below a tree of the
// disk, and a tree of it below a walk of its parent. Every row, before and
// after going up, keeps the identity its walk read, so what acts on a row
// finds the very entry shown.
TEST(TreeJoinTest, AWalkOfASubvolumeJoinsATreeOfAnotherDevice) {
    const CNoDisk disk;
    for (const bool above : {false, true}) {
        SCOPED_TRACE(above ? "the parent walked above the subvolume's tree" : "the subvolume walked again");
        SListing listing;
        std::shared_ptr<const CFolderTree> sub;
        if (!above) {
            const auto outer = WalkWithSub(1, 5, 10, false, kDevice, kSubvolume);
            sub = WalkOfFolder(5, 5000, kSubvolume);
            listing = ListingOf(sub, "/top/sub/");
            ASSERT_TRUE(JoinTrees({outer, 1, false, std::nullopt, std::nullopt, {}}, listing, disk));
            EXPECT_EQ(listing.path, "/top/sub/");
            EXPECT_EQ(listing.identity, (SEntryIdentity{kSubvolume, 5}));
            EXPECT_EQ(RowIdentity(listing, "y"), (SEntryIdentity{kSubvolume, 305}));
        } else {
            sub = WalkOfFolder(5, 5000, kSubvolume);
            listing = ListingOf(WalkWithSub(1, 5, 0, true, kDevice, kSubvolume), "/top/");
            ASSERT_TRUE(JoinTrees({sub, 0, true, FolderIdentity(*sub, 0), std::nullopt, {}}, listing, disk));
        }
        const std::shared_ptr<const CFolderTree> joined = listing.tree;
        ASSERT_EQ(joined->Walks(), 2u);

        // The larger tree, as going up shows it, with the walk in it.
        const SListing top = ListingOf(joined, "/top/");
        EXPECT_EQ(top.identity, (SEntryIdentity{kDevice, 1}));
        EXPECT_EQ(RowSize(top, "sub"), sub->Folder(0).size);
        EXPECT_EQ(RowIdentity(top, "sub"), (SEntryIdentity{kSubvolume, 5}));
        EXPECT_EQ(RowIdentity(top, "a"), (SEntryIdentity{kDevice, 101}));

        // And the subvolume's folder listed from it, with its own device.
        const std::optional<std::uint32_t> folder = joined->FindFolder("sub");
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(FolderIdentity(*joined, *folder), (SEntryIdentity{kSubvolume, 5}));
        const SListing inside = ListingFromTree(
            joined, *folder, "/top/sub/", static_cast<std::int32_t>(kCluster), ESizeMeasure::Listing, disk);
        EXPECT_EQ(inside.identity, (SEntryIdentity{kSubvolume, 5}));
        EXPECT_EQ(RowIdentity(inside, "y"), (SEntryIdentity{kSubvolume, 305}));
        EXPECT_EQ(RowSize(inside, "y"), 5000u);
    }
}

// Anything but the very same folder, read to its end, leaves the walk alone;
// so does a folder of the same inode on another device.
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
        {"below, the same inode on another device", false, 5, kDevice + 1, false},
        {"below, a stopped walk", false, 5, kDevice, true},
        {"above, the folder changed identity", true, 8, kDevice, false},
        {"above, the same inode on another device", true, 5, kDevice + 1, false},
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
