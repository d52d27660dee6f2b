/*
 * Tests the folder tree that CTreeBuilder and its CFolderWriter build, and the listings
 * ListingFromTree makes of any folder in it. Each build sets folder statuses, writes each folder
 * between Begin and End, then calls Finish. The tests check the summed sizes, allocated bytes,
 * item and unreadable counts each folder record carries. WithRemoved and Graft each return a new
 * tree, and the tests check that the tree each came from reads as before. A random description
 * written breadth first and depth first must give identical trees, and extreme times and foreign
 * devices must read back unchanged.
 */
#include "analysis/FolderTree.h"
#include "NoDisk.h"
#include "analysis/Listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

#include <string>
#include <vector>

namespace {

// The walk's start, given to every builder. Sample times are written relative to it, most before
// it and one (link) after.
constexpr std::int64_t kStart = 1'700'000'000;
// The device of the builder and of every sample entry; the device test compares other devices
// against it.
constexpr std::uint64_t kDevice = 42;
// The cluster given to the builders and to ListingFromTree. The listing-measure sums expected
// below are written as multiples of it.
constexpr TByteCount kCluster = 100;

// root/
//   big        file, 1000 bytes, 8 blocks, two links (the other in sub/)
//   sub/       folder
//     twin     the other link of big
//     small    file, 10 bytes, 1 block, changed before the walk
//     deep/    folder
//       x      file, 1 byte, 1 block
//   link       symbolic link, 7 bytes
//   lost       no status
//   mnt/       mount point
std::shared_ptr<CFolderTree> BuildSample() {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    CTreeBuilder::CFolderWriter writer(builder);
    // The root's status is set before its Begin. The trailing 8 matches the root's own 8 blocks
    // that the allocated checks below count (rows plus 8*512 give root.allocated).
    builder.SetFolderStatus(0, kStart - 5, 2, 8);
    writer.Begin(0);
    writer.AddDots(2);
    writer.AddStatus("big", ETreeKind::File, 1000, 8, kStart - 10, 11, 2, kDevice);
    writer.AddStatus("sub", ETreeKind::Folder, 4096, 8, kStart - 20, 12, 3, kDevice);
    writer.AddStatus("link", ETreeKind::Link, 7, 0, kStart + 30, 13, 1, kDevice);
    writer.AddUnread("lost", ETreeKind::File);
    writer.AddFolder("mnt", true);
    // End returns the index given to the first folder this folder added, so sub is 1. mnt then
    // gets 2 (checked in the next test) and deep, added from sub, gets 3.
    const std::uint32_t first = writer.End(true);
    EXPECT_EQ(first, 1u);

    writer.Begin(first); // sub
    writer.AddDots(2);
    writer.AddStatus("twin", ETreeKind::File, 1000, 8, kStart - 10, 11, 2, kDevice);
    // Dated 400 million seconds before the walk's start; the graft tests write small again with
    // this same date.
    writer.AddStatus("small", ETreeKind::File, 10, 1, kStart - 400'000'000, 14, 1, kDevice);
    writer.AddFolder("deep");
    const std::uint32_t deep = writer.End(true);

    builder.SetFolderStatus(deep, kStart - 1, 15, 8);
    writer.Begin(deep);
    writer.AddDots(2);
    writer.AddStatus("x", ETreeKind::File, 1, 1, kStart, 16, 1, kDevice);
    writer.End(true);
    return builder.Finish();
}

TEST(FolderTreeTest, SumsFollowTheListingRuleAndShareEachInodeAmongItsNames) {
    const auto tree = BuildSample();
    ASSERT_EQ(tree->FolderCount(), 4u);
    // deep is folder 3, numbered after root, sub and mnt.
    const STreeFolder& deep = tree->Folder(3);
    EXPECT_EQ(deep.size, TByteCount{1 + 3 * kCluster});
    // Allocated sums count 512-byte blocks: x's 1 block plus deep's own 8 from its status.
    EXPECT_EQ(deep.allocated, (1u + 8u) * 512u);
    const STreeFolder& sub = tree->Folder(1);
    // twin, small, deep (with its total), "." and "..".
    EXPECT_EQ(sub.size, TByteCount{1000 + 10 + 5 * kCluster} + deep.size);
    // twin is one of two names: half of its 8 blocks.
    EXPECT_EQ(sub.allocated, (4u + 8u + 1u) * 512u + deep.allocated);
    // Items count every entry below sub, with deep's x included: twin, small, deep and x. The dots
    // are not counted.
    EXPECT_EQ(sub.items, 4u);
    const STreeFolder& root = tree->Folder(0);
    EXPECT_EQ(root.size, TByteCount{1000 + 7 + 7 * kCluster} + sub.size);
    // big and twin are one inode: once in the root, which holds both names.
    EXPECT_EQ(root.allocated, 8u * 512u + 4u * 512u + sub.allocated);
    EXPECT_EQ(root.allocated, (8u + 8u + 8u + 1u) * 512u + deep.allocated);
    // The root's five entries (lost and mnt included) plus sub's four give 9.
    EXPECT_EQ(root.items, 9u);
    // lost, added with no status, is the one unreadable entry, and the mount point mnt still
    // leaves the root complete.
    EXPECT_EQ(root.unreadable, 1u);
    EXPECT_TRUE(root.complete);
}

TEST(FolderTreeTest, EntriesDecodeAsTheyWereWritten) {
    const auto tree = BuildSample();
    std::vector<STreeEntry> entries;
    tree->ForEachEntry(0, [&](const STreeEntry& entry) { entries.push_back(entry); });
    // ForEachEntry yields only the five named entries; the two dots AddDots wrote are not among
    // them.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "big");
    EXPECT_EQ(entries[0].length, 1000u);
    EXPECT_EQ(entries[0].links, 2u);
    EXPECT_EQ(entries[0].modified, kStart - 10);
    EXPECT_EQ(entries[1].kind, ETreeKind::Folder);
    // sub's entry leads to folder 1, the index its parent's End gave it.
    EXPECT_EQ(entries[1].folder, 1u);
    EXPECT_EQ(entries[2].kind, ETreeKind::Link);
    EXPECT_EQ(entries[2].modified, kStart + 30); // a time after the walk's start
    // lost was written with AddUnread, so it decodes with no status.
    EXPECT_FALSE(entries[3].hasStatus);
    EXPECT_TRUE(entries[4].mountPoint);
    // A mount point still has a folder index, 2, right after sub's 1.
    EXPECT_EQ(entries[4].folder, 2u);
    EXPECT_EQ(tree->Folder(1).modified, kStart - 20);
    EXPECT_EQ(tree->Folder(1).inode, 12u);
}

TEST(FolderTreeTest, PathsAndFoldersFindEachOther) {
    const auto tree = BuildSample();
    EXPECT_EQ(tree->RelativePath(3), "sub/deep");
    EXPECT_EQ(tree->FindFolder("sub/deep"), std::optional<std::uint32_t>(3));
    // The empty path finds the root.
    EXPECT_EQ(tree->FindFolder(""), std::optional<std::uint32_t>(0));
    // A file's name never finds a folder.
    EXPECT_EQ(tree->FindFolder("big"), std::nullopt);
    // A mount point has a folder index but is not found by path.
    EXPECT_EQ(tree->FindFolder("mnt"), std::nullopt);
    EXPECT_EQ(tree->FindFolder("sub/none"), std::nullopt);
}

// Each removal is a new version; the one it was made from reads as before.
TEST(FolderTreeTest, RemovingTakesTheEntryOutOfEverySumAboveInANewVersion) {
    const auto tree = BuildSample();
    const STreeFolder before = tree->Folder(0);
    const TByteCount deepSize = tree->Folder(3).size;
    // Lists a folder's entries as text, marking removed ones with "-". Removed entries still come
    // out of ForEachEntry.
    const auto names = [](const CFolderTree& of, std::uint32_t folder) {
        std::string text;
        of.ForEachEntry(folder, [&](const STreeEntry& entry) {
            text += std::string(entry.name) + (entry.removed ? "- " : " ");
        });
        return text;
    };
    // sub's third entry is deep.
    const auto removed = CFolderTree::WithRemoved(*tree, 1, {2});
    EXPECT_TRUE(removed->Folder(3).removed);
    // The root loses deep's whole total plus one cluster, and two items: deep and x below it.
    EXPECT_EQ(removed->Folder(0).size, before.size - deepSize - kCluster);
    EXPECT_EQ(removed->Folder(0).items, before.items - 2);
    // A removed folder is no longer found by path, though RelativePath of its index still answers
    // (next lines).
    EXPECT_EQ(removed->FindFolder("sub/deep"), std::nullopt);
    EXPECT_EQ(names(*removed, 1), "twin small deep- ");
    EXPECT_EQ(removed->RelativePath(3), "sub/deep");
    // The tree it came from, and its records, are untouched.
    EXPECT_FALSE(tree->Folder(3).removed);
    EXPECT_EQ(tree->Folder(0).size, before.size);
    EXPECT_EQ(tree->FindFolder("sub/deep"), std::optional<std::uint32_t>(3));
    EXPECT_EQ(names(*tree, 1), "twin small deep ");

    // Position 2 is already removed and position 7 is past sub's three entries, so no count
    // changes.
    const auto again = CFolderTree::WithRemoved(*removed, 1, {2, 7}); // removed already, and no such entry
    EXPECT_EQ(again->Folder(0).items, before.items - 2);
    // Two at once, in any order; one of two names takes its half.
    const auto both = CFolderTree::WithRemoved(*removed, 0, {3, 0});
    // Only big's half of the shared 8 blocks leaves the root; twin, still in sub, keeps the other
    // half.
    EXPECT_EQ(both->Folder(0).allocated, removed->Folder(0).allocated - 4 * 512);
    // With lost gone, the root has no unreadable entry left.
    EXPECT_EQ(both->Folder(0).unreadable, 0u);
    EXPECT_EQ(names(*both, 0), "big- sub link lost- mnt ");
    // The version both came from still lists big and lost as present.
    EXPECT_EQ(names(*removed, 0), "big sub link lost mnt ");
    EXPECT_EQ(both->RelativePath(3), "sub/deep");
}

TEST(FolderTreeTest, ListingsOfAnyFolderComeFromTheTree) {
    const std::shared_ptr<const CFolderTree> tree = BuildSample();
    const CNoDisk disk;
    const SListing sub =
        ListingFromTree(tree, 1, "/r/sub", static_cast<std::int32_t>(kCluster), ESizeMeasure::Listing, disk);
    // The path given gets a trailing slash.
    EXPECT_EQ(sub.path, "/r/sub/");
    // Three rows for twin, small and deep; the dots are not rows.
    ASSERT_EQ(sub.rows.size(), 3u);
    EXPECT_EQ(sub.Name(sub.rows[0]), "twin");
    // The expected order puts the larger first: twin's 1000 before deep's 1 + 3*100 = 301, then
    // small's 10.
    EXPECT_EQ(sub.Name(sub.rows[1]), "deep");
    // twin was written with two links, so its row is marked multiLink.
    EXPECT_TRUE(sub.rows[0].multiLink);
    // The listing's total is sub's summed size less two clusters.
    EXPECT_EQ(sub.total, tree->Folder(1).size - 2 * kCluster);
    EXPECT_TRUE(sub.listed);
    EXPECT_EQ(sub.summary, "1k in 3 files / Unavailable");

    const SListing allocated =
        ListingFromTree(tree, 0, "/r", static_cast<std::int32_t>(kCluster), ESizeMeasure::Allocated, disk);
    // Under the allocated measure the total is the root's allocated bytes, and sub, the largest,
    // is the first row.
    EXPECT_EQ(allocated.total, TByteCount{tree->Folder(0).allocated});
    EXPECT_EQ(allocated.Name(allocated.rows[0]), "sub");
    // The summary counts the root's five rows.
    EXPECT_NE(allocated.summary.find(" allocated in 5 files"), std::string::npos) << allocated.summary;
    const auto link = std::find_if(allocated.rows.begin(), allocated.rows.end(),
                                   [&](const SFolderEntry& row) { return allocated.Name(row) == "link"; });
    ASSERT_NE(link, allocated.rows.end());
    EXPECT_TRUE(link->isLink);
}

// Under the allocated measure the rows of every folder add up to its total
// less its own blocks, never more: for the sample, and for names of one
// inode given different blocks (as a scan file may), in one folder and
// across folders.
TEST(FolderTreeTest, AllocatedRowsAddUpToTheirFolder) {
    // tiny and huge are two names of inode 9 written with 1 and a billion blocks. third, in the
    // folder "in", is a third name of inode 9 with 3000 blocks and links 3.
    const auto hostile = [] {
        CTreeBuilder builder(kStart, kDevice, kCluster);
        CTreeBuilder::CFolderWriter writer(builder);
        builder.SetFolderStatus(0, kStart, 2, 8);
        writer.Begin(0);
        writer.AddStatus("tiny", ETreeKind::File, 1, 1, kStart, 9, 2, kDevice);
        writer.AddStatus("huge", ETreeKind::File, 1, 1'000'000'000, kStart, 9, 2, kDevice);
        writer.AddStatus("in", ETreeKind::Folder, 0, 8, kStart, 10, 2, kDevice);
        const std::uint32_t in = writer.End(true);
        builder.SetFolderStatus(in, kStart, 10, 8);
        writer.Begin(in);
        writer.AddStatus("third", ETreeKind::File, 1, 3'000, kStart, 9, 3, kDevice);
        writer.End(true);
        return builder.Finish();
    };
    const CNoDisk disk;
    for (const std::shared_ptr<const CFolderTree>& tree :
         {std::shared_ptr<const CFolderTree>(BuildSample()), std::shared_ptr<const CFolderTree>(hostile())}) {
        for (std::uint32_t folder = 0; folder < tree->FolderCount(); ++folder) {
            const STreeFolder& record = tree->Folder(folder);
            // Mount points are skipped, as mnt in the sample is.
            if (record.mountPoint)
                continue;
            SCOPED_TRACE(folder);
            const SListing listing = ListingFromTree(tree, folder, "/r", static_cast<std::int32_t>(kCluster),
                                                     ESizeMeasure::Allocated, disk);
            TByteCount rows = 0;
            for (const SFolderEntry& row : listing.rows) {
                // No row passes its folder's total, not even huge.
                EXPECT_LE(row.size, listing.total) << listing.Name(row);
                rows += row.size;
            }
            // The rows plus the folder's own blocks, in 512-byte units, give the total exactly.
            EXPECT_EQ(rows + TByteCount{record.ownBlocks} * 512, listing.total);
        }
    }
    // Each name counts its own blocks over its links.
    const auto tree = hostile();
    std::vector<TByteCount> sizes;
    tree->ForEachEntry(0, [&](const STreeEntry& entry) {
        sizes.push_back(tree->EntrySize(entry, ESizeMeasure::Allocated));
    });
    // Traced: tiny is 1 block over 2 links, 1*512/2 = 256. huge is 1e9*512/2. The "in" row is its
    // folder's allocated total.
    EXPECT_EQ(sizes,
              (std::vector<TByteCount>{256, TByteCount{500'000'000} * 512, tree->Folder(1).allocated}));
    // "in" holds its own 8 blocks plus third's 3000 blocks over 3 links, 1000.
    EXPECT_EQ(tree->Folder(1).allocated, 8u * 512 + 1000u * 512);
}

// Each row keeps its place among the folder's entries through the sort, so
// that a row leads to its own entry; two folders of one name (a scan file
// may hold them) each to its own.
TEST(FolderTreeTest, RowsKeepTheirPlaceInTheTree) {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    {
        CTreeBuilder::CFolderWriter writer(builder);
        // Positions 0 to 4 are small, dup, big, dup and mid.
        writer.Begin(0);
        writer.AddStatus("small", ETreeKind::File, 10, 1, kStart, 5, 1, kDevice);
        writer.AddStatus("dup", ETreeKind::Folder, 0, 8, kStart, 6, 2, kDevice);
        writer.AddStatus("big", ETreeKind::File, 5000, 10, kStart, 7, 1, kDevice);
        writer.AddStatus("dup", ETreeKind::Folder, 0, 8, kStart, 8, 2, kDevice);
        writer.AddStatus("mid", ETreeKind::File, 900, 2, kStart, 9, 1, kDevice);
        // The first dup gets folder first (1) and the second gets first+1 (2); RowFolders below
        // shows both.
        const std::uint32_t first = writer.End(true);
        writer.Begin(first);
        writer.AddStatus("one", ETreeKind::File, 1, 1, kStart, 10, 1, kDevice);
        writer.End(true);
        writer.Begin(first + 1);
        writer.AddStatus("two", ETreeKind::File, 2, 1, kStart, 11, 1, kDevice);
        writer.AddStatus("three", ETreeKind::File, 3, 1, kStart, 12, 1, kDevice);
        writer.End(true);
    }
    const std::shared_ptr<const CFolderTree> whole = builder.Finish();
    // Without big: positions skip what was removed.
    const std::shared_ptr<const CFolderTree> tree = CFolderTree::WithRemoved(*whole, 0, {2});
    const CNoDisk disk;
    const SListing listing = ListingFromTree(tree, 0, "/r", 100, ESizeMeasure::Listing, disk);
    // One position per row.
    ASSERT_EQ(listing.positions.size(), listing.rows.size());
    std::vector<std::string_view> names;
    // names still holds big, since removed entries stay in ForEachEntry, so positions index the
    // whole folder.
    tree->ForEachEntry(0, [&](const STreeEntry& entry) { names.push_back(entry.name); });
    std::vector<std::string> order;
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        // Each row's position leads back to an entry of the row's own name.
        EXPECT_EQ(names.at(listing.positions[i]), listing.Name(listing.rows[i]));
        order.push_back(std::string(listing.Name(listing.rows[i])) + "@" +
                        std::to_string(listing.positions[i]));
    }
    // The two dups keep their own positions, 3 and 1, though they share a name; big's 2 appears
    // nowhere.
    EXPECT_EQ(order, (std::vector<std::string>{"mid@4", "dup@3", "dup@1", "small@0"}));
    // Folder rows give their tree folder, and file rows give kNoTreeFolder.
    EXPECT_EQ(RowFolders(listing), (std::vector<std::uint32_t>{kNoTreeFolder, 2, 1, kNoTreeFolder}));
    // The dup at 3 holds two and three, and the one at 1 holds one.
    EXPECT_EQ(RowItemCounts(listing), (std::vector<std::uint64_t>{kNoItemCount, 2, 1, kNoItemCount}));
    EXPECT_EQ(RowFolder(listing, 1), std::optional<std::uint32_t>(2));
    EXPECT_EQ(RowFolder(listing, 0), std::nullopt);
    // Row 9, past the four rows, gives nullopt, as a file row does.
    EXPECT_EQ(RowFolder(listing, 9), std::nullopt);
}

TEST(FolderTreeTest, AFolderNeverReachedIsAnIncompleteRow) {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    {
        CTreeBuilder::CFolderWriter writer(builder);
        writer.Begin(0);
        // walked is written below (Begin then End), never is never begun, and closed is marked
        // unreadable.
        writer.AddFolder("walked");
        writer.AddFolder("never");
        writer.AddFolder("closed");
        const std::uint32_t first = writer.End(true);
        writer.Begin(first);
        writer.End(true);
        builder.MarkUnreadable(first + 2);
    }
    const std::shared_ptr<const CFolderTree> tree = builder.Finish();
    EXPECT_FALSE(tree->Folder(0).complete);
    EXPECT_EQ(tree->Folder(0).unreadable, 1u);
    const CNoDisk disk;
    const SListing listing = ListingFromTree(tree, 0, "/r", 100, ESizeMeasure::Listing, disk);
    ASSERT_EQ(listing.rows.size(), 3u);
    // Only one row counts as incomplete, never (checked below), so closed, marked unreadable, is
    // not one of them.
    EXPECT_EQ(listing.incomplete, 1u);
    EXPECT_TRUE(listing.stopped);
    const auto never = std::find_if(listing.rows.begin(), listing.rows.end(),
                                    [&](const SFolderEntry& row) { return listing.Name(row) == "never"; });
    ASSERT_NE(never, listing.rows.end());
    EXPECT_FALSE(never->complete);
    // An incomplete folder row shows "d?" as its attributes.
    EXPECT_EQ(RowAttrText(*never), "d?");
    EXPECT_NE(listing.summary.find("(1 row incomplete: the walk was stopped)"), std::string::npos)
        << listing.summary;
}

} // namespace

namespace {

// A later walk of the sample's sub/: twin and deep are gone, fresh is new.
std::shared_ptr<CFolderTree> BuildSubAgain(std::int64_t start) {
    // fresh's and y's times are written relative to start, while small keeps the sample's date.
    CTreeBuilder builder(start, kDevice, kCluster);
    CTreeBuilder::CFolderWriter writer(builder);
    // Inode 12, the same as sub's status in the sample.
    builder.SetFolderStatus(0, start - 1, 12, 8);
    writer.Begin(0);
    writer.AddDots(2);
    writer.AddStatus("small", ETreeKind::File, 10, 1, kStart - 400'000'000, 14, 1, kDevice);
    writer.AddStatus("fresh", ETreeKind::File, 5000, 16, start - 3, 17, 1, kDevice);
    writer.AddFolder("new");
    const std::uint32_t first = writer.End(true);
    writer.Begin(first);
    writer.AddDots(2);
    writer.AddStatus("y", ETreeKind::File, 2, 1, start - 2, 18, 1, kDevice);
    writer.End(true);
    return builder.Finish();
}

TEST(FolderTreeTest, AWalkOfAFolderTakesItsPlaceInTheTree) {
    const auto outer = BuildSample();
    const auto inner = BuildSubAgain(kStart + 3600);
    // Graft puts inner's root in place of outer's folder 1, in a new tree.
    const auto tree = CFolderTree::Graft(*outer, 1, *inner);

    // sub's place holds the new walk, with its times; what was below is gone.
    std::vector<std::string> names;
    tree->ForEachEntry(1, [&](const STreeEntry& entry) {
        names.emplace_back(entry.name);
        if (entry.name == "fresh") {
            // fresh's time was written against inner's later start, and it reads back the same in
            // the joined tree.
            EXPECT_EQ(entry.modified, kStart + 3600 - 3);
        }
        if (entry.name == "small") {
            EXPECT_EQ(entry.modified, kStart - 400'000'000);
        }
    });
    EXPECT_EQ(names, (std::vector<std::string>{"small", "fresh", "new"}));
    // deep, below the old sub, is gone.
    EXPECT_EQ(tree->FindFolder("sub/deep"), std::nullopt);
    const auto fresh = tree->FindFolder("sub/new");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(tree->RelativePath(*fresh), "sub/new");
    // new keeps the size it had in inner.
    EXPECT_EQ(tree->Folder(*fresh).size, inner->Folder(1).size);

    // Everything above takes the difference; the rest of the tree stays.
    EXPECT_EQ(tree->Folder(0).size, outer->Folder(0).size - outer->Folder(1).size + inner->Folder(0).size);
    EXPECT_EQ(tree->Folder(0).items,
              outer->Folder(0).items - outer->Folder(1).items + inner->Folder(0).items);
    std::vector<std::string> top;
    tree->ForEachEntry(0, [&](const STreeEntry& entry) { top.emplace_back(entry.name); });
    EXPECT_EQ(top, (std::vector<std::string>{"big", "sub", "link", "lost", "mnt"}));
    // The joined tree reports kStart, outer's start and the earlier of the two.
    EXPECT_EQ(tree->WalkedAt(), kStart);

    // The trees it came from are as they were.
    EXPECT_EQ(outer->FindFolder("sub/deep"), std::optional<std::uint32_t>(3));
}

TEST(FolderTreeTest, AnOlderWalkGraftedBelowANewOneKeepsItsSums) {
    // Going up: the parent walked now, the folder below taken from before.
    const auto below = BuildSubAgain(kStart);
    CTreeBuilder builder(kStart + 60, kDevice, kCluster);
    {
        CTreeBuilder::CFolderWriter writer(builder);
        writer.Begin(0);
        writer.AddDots(2);
        writer.AddStatus("sub", ETreeKind::Folder, 4096, 8, kStart - 20, 12, 3, kDevice);
        writer.AddStatus("other", ETreeKind::File, 100, 1, kStart, 20, 1, kDevice);
        const std::uint32_t first = writer.End(true);
        // sub is written with nothing in it, a place for below to be grafted into.
        writer.Begin(first); // not walked again: empty until grafted
        writer.End(true);
    }
    const auto above = builder.Finish();
    const auto tree = CFolderTree::Graft(*above, 1, *below);
    // The root holds other's 100 and four clusters, plus below's root total.
    EXPECT_EQ(tree->Folder(0).size, TByteCount{100 + 4 * kCluster} + below->Folder(0).size);
    EXPECT_EQ(tree->Folder(1).size, below->Folder(0).size);
    // Here too the earlier start is kept: below's kStart, not above's kStart + 60.
    EXPECT_EQ(tree->WalkedAt(), kStart);
    EXPECT_TRUE(tree->FindFolder("sub/new"));
}

} // namespace

namespace {

// A random tree, described once and written two ways: breadth first as a
// walk writes it (sub-folders numbered at their parent's end) and depth
// first as a scan file gives it (a sub-folder's entries before its parent
// ends). Both must give the same tree.
struct SRandomFolder {
    struct SItem {
        std::string name;
        int folder = -1; // index into the description, or -1 for a file
        std::uint64_t length = 0;
        std::uint64_t blocks = 0;
        std::uint64_t inode = 0;
        std::uint32_t links = 1;
        // Passed as AddStatus's last argument; Describe prints "none" for an entry without a time.
        bool timed = true;
    };
    std::vector<SItem> items;
};

// Draws a description from seed with the root at index 0. Each new sub-folder is appended as it is
// drawn, and the same loop fills it later.
std::vector<SRandomFolder> RandomTree(unsigned seed) {
    // A 64-bit linear congruential generator, so the sequence depends only on seed. next uses the
    // bits from 33 up, since the low bits of such a generator repeat quickly.
    std::uint64_t state = seed * 6364136223846793005ull + 1;
    auto next = [&](std::uint64_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % bound;
    };
    std::vector<SRandomFolder> folders(1);
    for (std::size_t at = 0; at < folders.size(); ++at) {
        // Up to 7 items while under 60 folders and up to 2 after that. Since no folder is added
        // past 200, the loop ends.
        const std::uint64_t count = next(folders.size() < 60 ? 8 : 3);
        for (std::uint64_t k = 0; k < count; ++k) {
            SRandomFolder::SItem item;
            item.name = "n" + std::to_string(k) + "_" + std::to_string(next(1000));
            if (next(3) == 0 && folders.size() < 200) {
                item.folder = static_cast<int>(folders.size());
                folders.emplace_back();
            } else {
                item.length = next(100000);
                item.blocks = next(300);
                // 40 inodes shared among all files, so some names of one inode land in different
                // folders.
                item.inode = 1000 + next(40); // some shared: several links
                item.links = next(4) == 0 ? 2 : 1;
                if (item.links > 1)
                    item.blocks = item.inode % 300; // names of one inode have its blocks
                item.timed = next(5) != 0;
            }
            folders[at].items.push_back(item);
        }
    }
    return folders;
}

// Writes the dots, then each item. A folder's description index goes to onFolder right after its
// AddFolder, which is where the depth-first build opens it.
void WriteItems(CTreeBuilder::CFolderWriter& writer, const SRandomFolder& folder,
                const std::function<void(int)>& onFolder) {
    writer.AddDots(2);
    for (const auto& item : folder.items) {
        if (item.folder < 0) {
            writer.AddStatus(item.name, ETreeKind::File, item.length, item.blocks, kStart - item.length,
                             item.inode, item.links, kDevice, item.timed);
        } else {
            writer.AddFolder(item.name);
            onFolder(item.folder);
        }
    }
}

std::shared_ptr<CFolderTree> BuildBreadthFirst(const std::vector<SRandomFolder>& folders) {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    CTreeBuilder::CFolderWriter writer(builder);
    // Pairs each description index with the tree index End gave it; the root is 0 in both.
    std::vector<std::pair<int, std::uint32_t>> queue{{0, 0}};
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const auto [described, index] = queue[at];
        // The status is derived from described, so both builds give each folder the same values.
        // It is set here before Begin, but after End in the depth-first build.
        builder.SetFolderStatus(index, kStart - described, 500 + described, 8 + described,
                                described % 2 == 0);
        writer.Begin(index);
        std::vector<int> subs;
        WriteItems(writer, folders[described], [&](int sub) { subs.push_back(sub); });
        // End returns the first sub-folder's index, and the others follow in order. Description 3
        // gets End(false) in both builds.
        std::uint32_t first = writer.End(described != 3);
        for (const int sub : subs)
            queue.emplace_back(sub, first++);
    }
    return builder.Finish();
}

std::shared_ptr<CFolderTree> BuildDepthFirst(const std::vector<SRandomFolder>& folders) {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    // Needed before OpenLastFolder; without it, OpenLastFolder throws (see the test below).
    builder.DepthFirst();
    // One writer per depth, kept for siblings at that depth: a parent's writer is still mid-folder
    // while its sub-folders are written.
    std::vector<std::unique_ptr<CTreeBuilder::CFolderWriter>> writers;
    std::function<void(int, std::uint32_t, std::size_t)> write = [&](int described, std::uint32_t index,
                                                                     std::size_t depth) {
        if (writers.size() <= depth)
            writers.push_back(std::make_unique<CTreeBuilder::CFolderWriter>(builder));
        CTreeBuilder::CFolderWriter& writer = *writers[depth];
        writer.Begin(index);
        WriteItems(writer, folders[described],
                   [&](int sub) { write(sub, writer.OpenLastFolder(), depth + 1); });
        // Depth first, End returns 0, since OpenLastFolder already numbered the sub-folders.
        EXPECT_EQ(writer.End(described != 3), 0u);
        builder.SetFolderStatus(index, kStart - described, 500 + described, 8 + described,
                                described % 2 == 0);
    };
    write(0, 0, 0);
    return builder.Finish();
}

// Everything a reader of the tree can see, folder by folder in index order.
std::string Describe(const CFolderTree& tree) {
    std::string text;
    // Goes in index order, so equal text also means both builds numbered each folder alike.
    for (std::uint32_t index = 0; index < tree.FolderCount(); ++index) {
        const STreeFolder& folder = tree.Folder(index);
        text += tree.RelativePath(index) + " size=" + ToDecimal(folder.size) +
                " alloc=" + std::to_string(folder.allocated) + " items=" + std::to_string(folder.items) +
                " parent=" + std::to_string(folder.parent) +
                " unreadable=" + std::to_string(folder.unreadable) +
                " inode=" + std::to_string(folder.inode) +
                " time=" + (folder.hasModified ? std::to_string(folder.modified) : "none") +
                " read=" + std::to_string(folder.read) + "\n";
        tree.ForEachEntry(index, [&](const STreeEntry& entry) {
            text += "  " + std::string(entry.name) + " kind=" + std::to_string(static_cast<int>(entry.kind)) +
                    " len=" + std::to_string(entry.length) + " blocks=" + std::to_string(entry.blocks) +
                    " links=" + std::to_string(entry.links) +
                    " time=" + (entry.hasModified ? std::to_string(entry.modified) : "none") +
                    (entry.kind == ETreeKind::Folder ? " folder=" + tree.RelativePath(entry.folder) : "") +
                    "\n";
        });
    }
    return text;
}

TEST(FolderTreeTest, ADepthFirstBuildGivesTheTreeAWalkGives) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const auto folders = RandomTree(seed);
        const auto walked = BuildBreadthFirst(folders);
        const auto read = BuildDepthFirst(folders);
        // One tree folder for each described folder.
        ASSERT_EQ(read->FolderCount(), folders.size());
        EXPECT_EQ(Describe(*read), Describe(*walked));
        // Each folder's entries lead to the folder of that name below it.
        for (std::uint32_t index = 0; index < read->FolderCount(); ++index)
            read->ForEachEntry(index, [&](const STreeEntry& entry) {
                if (entry.kind == ETreeKind::Folder) {
                    // Each folder entry leads to a folder whose parent is the one listing it.
                    EXPECT_EQ(read->Folder(entry.folder).parent, index);
                }
            });
    }
}

// Any time a filesystem or a scan file may give, against any walk start: the
// distance between them may pass what 64 bits hold, and still reads back.
TEST(FolderTreeTest, EveryTimeReadsBackWhateverTheWalksStart) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Both extremes of int64, their neighbours, and values around zero and kStart.
    const std::int64_t times[] = {kMin, kMin + 1, -1, 0, 1, kStart, kMax - 1, kMax};
    // The starts include both extremes, so a time less its start, such as kMax - kMin, passes
    // int64's range.
    for (const std::int64_t start : {std::int64_t{0}, kStart, kMin, kMax, std::int64_t{-1}}) {
        SCOPED_TRACE("start " + std::to_string(start));
        CTreeBuilder builder(start, kDevice, kCluster);
        CTreeBuilder::CFolderWriter writer(builder);
        // The root's own time is kMin, read back at the end.
        builder.SetFolderStatus(0, kMin, 2, 8);
        writer.Begin(0);
        for (const std::int64_t time : times)
            writer.AddStatus(std::to_string(time), ETreeKind::File, 1, 1, time, 3, 1, kDevice);
        writer.End(true);
        const auto tree = builder.Finish();
        std::size_t at = 0;
        tree->ForEachEntry(0, [&](const STreeEntry& entry) {
            ASSERT_LT(at, std::size(times));
            EXPECT_EQ(entry.name, std::to_string(times[at]));
            EXPECT_TRUE(entry.hasModified);
            EXPECT_EQ(entry.modified, times[at]);
            ++at;
        });
        EXPECT_EQ(at, std::size(times));
        EXPECT_EQ(tree->Folder(0).modified, kMin);
    }
}

TEST(FolderTreeTest, OpeningAFolderEarlyNeedsADepthFirstBuild) {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    CTreeBuilder::CFolderWriter writer(builder);
    writer.Begin(0);
    writer.AddFolder("a");
    // Without DepthFirst, OpenLastFolder throws std::logic_error.
    EXPECT_THROW(writer.OpenLastFolder(), std::logic_error);
}

// Folders on another device that are not mount points (subvolumes) keep
// their own device, whether the walk learnt it with the entry's status or
// when it opened the folder: the identities the listings give (the folder's
// own, and each row's) are the ones the disk gives, also once grafted.
TEST(FolderTreeTest, FoldersOnAnotherDeviceKeepTheirOwnDevice) {
    constexpr std::uint64_t kSubvolume = 77;
    constexpr std::uint64_t kOpened = 78;
    CTreeBuilder builder(kStart, kDevice, kCluster);
    CTreeBuilder::CFolderWriter writer(builder);
    builder.SetFolderStatus(0, kStart, 2, 8);
    builder.SetFolderDevice(0, kDevice);
    writer.Begin(0);
    writer.AddStatus("same", ETreeKind::Folder, 0, 8, kStart, 10, 2, kDevice);
    // sub's device comes with its status.
    writer.AddStatus("sub", ETreeKind::Folder, 0, 8, kStart, 256, 2, kSubvolume);
    // opened has no status here; its device and inode are set when it is opened below.
    writer.AddFolder("opened");
    writer.AddStatus("file", ETreeKind::File, 5, 1, kStart, 12, 1, kSubvolume);
    const std::uint32_t first = writer.End(true);
    // Folder indices follow entry order: same is first, then sub, then opened.
    const std::uint32_t sub = first + 1;
    const std::uint32_t opened = first + 2;
    // same and sub are written empty.
    for (const std::uint32_t folder : {first, sub}) {
        writer.Begin(folder);
        writer.End(true);
    }
    // Inode 256 like sub's, but on another device.
    builder.SetFolderStatus(opened, kStart, 256, 8);
    builder.SetFolderDevice(opened, kOpened);
    writer.Begin(opened);
    writer.AddStatus("inner", ETreeKind::File, 1, 1, kStart, 300, 1, kOpened);
    writer.End(true);
    const std::shared_ptr<CFolderTree> tree = builder.Finish();

    EXPECT_EQ(tree->FolderDevice(0), kDevice);
    EXPECT_EQ(tree->FolderDevice(first), kDevice);
    EXPECT_EQ(tree->FolderDevice(sub), kSubvolume);
    EXPECT_EQ(tree->FolderDevice(opened), kOpened);

    const CNoDisk disk;
    const SListing root = ListingFromTree(tree, 0, "/r", 100, ESizeMeasure::Listing, disk);
    struct SCase {
        const char* name;
        SEntryIdentity identity;
    };
    const SCase cases[] = {{"same", {kDevice, 10}},
                           {"sub", {kSubvolume, 256}},
                           {"opened", {kOpened, 256}},
                           {"file", {kSubvolume, 12}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = std::find_if(root.rows.begin(), root.rows.end(),
                                      [&](const SFolderEntry& entry) { return root.Name(entry) == c.name; });
        ASSERT_NE(row, root.rows.end());
        EXPECT_TRUE(row->hasIdentity);
        // A row's identity pairs its device with its inode. opened's comes from SetFolderDevice
        // and its folder status, not from any entry status.
        EXPECT_EQ(root.Identity(*row), c.identity);
    }

    // The subvolume's own listing is made with its device, and so are the
    // identities of its rows.
    const SListing inside = ListingFromTree(tree, opened, "/r/opened", 100, ESizeMeasure::Listing, disk);
    // The listing of opened carries opened's own identity.
    EXPECT_EQ(inside.identity, (SEntryIdentity{kOpened, 256}));
    ASSERT_EQ(inside.rows.size(), 1u);
    EXPECT_TRUE(inside.rows[0].hasIdentity);
    EXPECT_EQ(inside.Identity(inside.rows[0]), (SEntryIdentity{kOpened, 300}));

    // A walk of "same" that found another subvolume below it, grafted in.
    CTreeBuilder again(kStart + 10, kDevice, kCluster);
    CTreeBuilder::CFolderWriter rewriter(again);
    again.SetFolderStatus(0, kStart, 10, 8);
    rewriter.Begin(0);
    rewriter.AddStatus("nested", ETreeKind::Folder, 0, 8, kStart, 256, 2, 79);
    const std::uint32_t nested = rewriter.End(true);
    rewriter.Begin(nested);
    rewriter.End(true);
    // Grafting a new walk of same leaves sub's and opened's devices as they were, and nested keeps
    // the 79 its status gave.
    const std::shared_ptr<CFolderTree> joined = CFolderTree::Graft(*tree, first, *again.Finish());
    EXPECT_EQ(joined->FolderDevice(sub), kSubvolume);
    EXPECT_EQ(joined->FolderDevice(opened), kOpened);
    const std::optional<std::uint32_t> found = joined->FindFolder("same/nested");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(joined->FolderDevice(*found), 79u);
}

} // namespace
