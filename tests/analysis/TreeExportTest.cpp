#include "analysis/TreeExport.h"
#include "NoDisk.h"

#include "analysis/FolderTree.h"
#include "analysis/Listing.h"
#include "analysis/ScanImport.h"

#include "TempTree.h"
#include "TextSource.h"

#include <pthread.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1'700'000'000;
constexpr std::uint64_t kDevice = 42;
constexpr TByteCount kCluster = 100;

// Every byte a name may hold that JSON or ncdu would not take raw.
const std::string kOddName = std::string("q\"b\\s\tn\nd") + '\x7f' + '\xff' + "end";

// /data (root)
//   big       file of two links (the other is sub/twin)
//   sub/      twin; sv on another device; notime without a time
//   odd       kOddName
//   link      symbolic link
//   lost      no status
//   mnt/      mount point
//   gone      removed after the walk
//   partial/  not read to its end, holding p
// and, with unwalked:
//   locked/   could not be opened
//   cut/      a stop came before it was read
std::shared_ptr<CFolderTree> BuildSample(bool unwalked) {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    CTreeBuilder::CFolderWriter writer(builder);
    builder.SetFolderStatus(0, kStart - 5, 2, 8);
    writer.Begin(0);
    writer.AddDots(2);
    writer.AddStatus("big", ETreeKind::File, 1000, 8, kStart - 10, 11, 2, kDevice);
    writer.AddStatus("sub", ETreeKind::Folder, 4096, 8, kStart - 20, 12, 3, kDevice);
    writer.AddStatus(kOddName, ETreeKind::File, 5, 1, kStart, 20, 1, kDevice);
    writer.AddStatus("link", ETreeKind::Link, 7, 0, kStart + 30, 13, 1, kDevice);
    writer.AddUnread("lost", ETreeKind::File);
    writer.AddFolder("mnt", true);
    writer.AddStatus("gone", ETreeKind::File, 3, 1, kStart, 21, 1, kDevice);
    writer.AddStatus("partial", ETreeKind::Folder, 4096, 8, kStart - 40, 23, 2, kDevice);
    if (unwalked) {
        writer.AddStatus("locked", ETreeKind::Folder, 4096, 8, kStart - 30, 22, 2, kDevice);
        writer.AddStatus("cut", ETreeKind::Folder, 4096, 8, kStart - 50, 25, 2, kDevice);
    }
    const std::uint32_t first = writer.End(true);
    // sub, mnt, partial, locked, cut
    writer.Begin(first);
    writer.AddDots(2);
    writer.AddStatus("twin", ETreeKind::File, 1000, 8, kStart - 10, 11, 2, kDevice);
    writer.AddStatus("sv", ETreeKind::File, 10, 1, kStart - 100, 30, 1, 77);
    writer.AddStatus("notime", ETreeKind::File, 2, 1, 0, 31, 1, kDevice, false);
    writer.End(true);
    writer.Begin(first + 2);
    writer.AddDots(2);
    writer.AddStatus("p", ETreeKind::File, 1, 1, kStart, 24, 1, kDevice);
    writer.End(false);
    if (unwalked)
        builder.MarkUnreadable(first + 3);
    return CFolderTree::WithRemoved(*builder.Finish(), 0, {6}); // gone
}

std::string Export(const CFolderTree& tree, std::uint32_t folder = 0, std::string_view rootName = "/data") {
    std::string text;
    const bool written = WriteTreeExport(tree, folder, rootName, "9.9", [&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    EXPECT_TRUE(written);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(TreeExportTest, EveryEntryHasTheFieldsTheTreeKeeps) {
    const auto tree = BuildSample(true);
    const std::string text = Export(*tree);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> expected = {
        R"([1,2,{"progname":"tavrin","progver":"9.9","timestamp":1700000000,"cluster_size":100},)",
        // The folder written: its own blocks and device, no length.
        R"([{"name":"/data","dsize":4096,"dev":42,"mtime":1699999995},)",
        R"({"name":"big","asize":1000,"dsize":4096,"ino":11,"hlnkc":true,"nlink":2,"mtime":1699999990},)",
        std::string(R"({"name":"q\"b\\s\tn\nd\u007f)") + '\xff' +
            R"(end","asize":5,"dsize":512,"mtime":1700000000},)",
        R"({"name":"link","asize":7,"dsize":0,"notreg":true,"mode":41471,"mtime":1700000030},)",
        R"({"name":"lost","read_error":true},)",
        R"({"name":"mnt","excluded":"otherfs"},)",
        R"([{"name":"sub","dsize":4096,"mtime":1699999980},)",
        R"({"name":"twin","asize":1000,"dsize":4096,"ino":11,"hlnkc":true,"nlink":2,"mtime":1699999990},)",
        R"({"name":"sv","asize":10,"dsize":512,"dev":77,"mtime":1699999900},)",
        R"({"name":"notime","asize":2,"dsize":512}],)",
        R"([{"name":"partial","dsize":4096,"read_error":true,"mtime":1699999960},)",
        R"({"name":"p","asize":1,"dsize":512,"mtime":1700000000}],)",
        R"([{"name":"locked","dsize":4096,"read_error":true,"mtime":1699999970}],)",
        R"([{"name":"cut","dsize":4096,"read_error":true,"mtime":1699999950}]]])",
    };
    EXPECT_EQ(Lines(text), expected);
    // The tree keeps no owner nor permissions, and none are made up: the
    // one mode written is the link's, which every link on Linux has.
    EXPECT_EQ(text.find("\"uid\""), std::string::npos);
    EXPECT_EQ(text.find("\"gid\""), std::string::npos);
    EXPECT_EQ(text.find("\"mode\""), text.rfind("\"mode\""));
}

// A tree that keeps owners (the one --export walks) writes every entry's
// owner and mode and each folder's own length; an entry whose status came
// without them is written as the window's tree writes it. Removed entries
// keep the others in step.
//
// /data   owned 1000:100, 040755, length 4096 (its own status)
//   a     file, 0100644
//   gone  removed after the walk
//   z     file, 0100640, after the removed one
//   bare  a status without an owner
//   l     symbolic link
//   lost  no status
//   sub/  0:0 040700 in its parent's read, 2000:200 040750 length 6 when opened; holds c
//   shut/ could not be opened: what its parent's read gave
std::shared_ptr<CFolderTree> BuildOwned() {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    builder.KeepOwners();
    EXPECT_TRUE(builder.KeepsOwners());
    CTreeBuilder::CFolderWriter writer(builder);
    builder.SetFolderStatus(0, kStart - 5, 2, 8);
    builder.SetFolderOwner(0, {1000, 100, 040755}, 4096);
    writer.Begin(0);
    writer.AddDots(2);
    const STreeOwner a{1000, 100, 0100644};
    const STreeOwner gone{0, 0, 0100600};
    const STreeOwner z{7, 8, 0100640};
    const STreeOwner l{1000, 100, 0120777};
    const STreeOwner subParent{0, 0, 040700};
    const STreeOwner shut{5, 6, 040000};
    writer.AddStatus("a", ETreeKind::File, 1, 1, kStart, 10, 1, kDevice, true, &a);
    writer.AddStatus("gone", ETreeKind::File, 2, 1, kStart, 11, 1, kDevice, true, &gone);
    writer.AddStatus("z", ETreeKind::File, 3, 1, kStart, 12, 1, kDevice, true, &z);
    writer.AddStatus("bare", ETreeKind::File, 4, 1, kStart, 13, 1, kDevice);
    writer.AddStatus("l", ETreeKind::Link, 5, 0, kStart, 14, 1, kDevice, true, &l);
    writer.AddUnread("lost", ETreeKind::File);
    writer.AddStatus("sub", ETreeKind::Folder, 4096, 8, kStart - 20, 15, 2, kDevice, true, &subParent);
    writer.AddStatus("shut", ETreeKind::Folder, 10, 0, kStart - 30, 16, 2, kDevice, true, &shut);
    const std::uint32_t first = writer.End(true);
    builder.SetFolderStatus(first, kStart - 20, 15, 8);
    builder.SetFolderOwner(first, {2000, 200, 040750}, 6);
    writer.Begin(first);
    writer.AddDots(2);
    const STreeOwner c{3, 4, 0100444};
    writer.AddStatus("c", ETreeKind::File, 9, 1, kStart, 17, 1, kDevice, true, &c);
    writer.End(true);
    builder.MarkUnreadable(first + 1);
    return CFolderTree::WithRemoved(*builder.Finish(), 0, {1}); // gone
}

TEST(TreeExportTest, ATreeThatKeepsOwnersWritesThemOnEveryEntry) {
    const std::shared_ptr<CFolderTree> tree = BuildOwned();
    ASSERT_TRUE(tree->HasOwners());
    const std::vector<std::string> expected = {
        R"([1,2,{"progname":"tavrin","progver":"9.9","timestamp":1700000000,"cluster_size":100},)",
        R"([{"name":"/data","asize":4096,"dsize":4096,"dev":42,"uid":1000,"gid":100,"mode":16877,"mtime":1699999995},)",
        R"({"name":"a","asize":1,"dsize":512,"uid":1000,"gid":100,"mode":33188,"mtime":1700000000},)",
        R"({"name":"z","asize":3,"dsize":512,"uid":7,"gid":8,"mode":33184,"mtime":1700000000},)",
        R"({"name":"bare","asize":4,"dsize":512,"mtime":1700000000},)",
        R"({"name":"l","asize":5,"dsize":0,"notreg":true,"uid":1000,"gid":100,"mode":41471,"mtime":1700000000},)",
        R"({"name":"lost","read_error":true},)",
        R"([{"name":"sub","asize":6,"dsize":4096,"uid":2000,"gid":200,"mode":16872,"mtime":1699999980},)",
        R"({"name":"c","asize":9,"dsize":512,"uid":3,"gid":4,"mode":33060,"mtime":1700000000}],)",
        R"([{"name":"shut","asize":10,"dsize":0,"read_error":true,"uid":5,"gid":6,"mode":16384,"mtime":1699999970}]]])",
    };
    EXPECT_EQ(Lines(Export(*tree)), expected);

    // Joined with another walk the folders take new indices: the owners
    // are not carried over to the wrong folders, they are left out.
    const std::shared_ptr<CFolderTree> joined = CFolderTree::Graft(*tree, *tree->FindFolder("sub"), *tree);
    EXPECT_FALSE(joined->HasOwners());
    EXPECT_EQ(Export(*joined).find("\"uid\""), std::string::npos);
    // A depth-first build (a scan read from a file) keeps none.
    CTreeBuilder depthFirst(kStart, kDevice, kCluster);
    depthFirst.DepthFirst();
    EXPECT_THROW(depthFirst.KeepOwners(), std::logic_error);
}

// A folder below the root is written as the root, named as asked, with the
// tree's device and nothing from above it.
TEST(TreeExportTest, AFolderBelowTheRootIsWrittenAsTheRoot) {
    const auto tree = BuildSample(false);
    const std::vector<std::string> lines =
        Lines(Export(*tree, *tree->FindFolder("partial"), "/data/partial"));
    const std::vector<std::string> expected = {
        R"([1,2,{"progname":"tavrin","progver":"9.9","timestamp":1700000000,"cluster_size":100},)",
        R"([{"name":"/data/partial","dsize":4096,"dev":42,"read_error":true,"mtime":1699999960},)",
        R"({"name":"p","asize":1,"dsize":512,"mtime":1700000000}]])",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TreeExportTest, ASinkThatRefusesStopsTheExport) {
    const auto tree = BuildSample(true);
    int pieces = 0;
    EXPECT_FALSE(WriteTreeExport(*tree, 0, "/data", "9.9", [&](std::string_view) {
        ++pieces;
        return false;
    }));
    EXPECT_EQ(pieces, 1);
}

// What the export says, read back by the import, lists as the tree did:
// the same rows, sizes under both measures, marks, kinds and times.
TEST(TreeExportTest, TheImportReadsBackTheListingOfTheTree) {
    const std::shared_ptr<const CFolderTree> tree = BuildSample(false);
    CTextSource source(Export(*tree));
    const SImportedScan scan = ImportScan(source);
    EXPECT_EQ(scan.path, "/data");
    EXPECT_EQ(scan.progname, "tavrin");
    EXPECT_EQ(scan.timestamp, kStart);
    EXPECT_TRUE(scan.clusterSizeRecorded);
    EXPECT_EQ(scan.clusterSize, static_cast<std::int32_t>(kCluster));
    for (const ESizeMeasure measure : {ESizeMeasure::Listing, ESizeMeasure::Allocated}) {
        for (const std::string& folder : {std::string(), std::string("sub")}) {
            SCOPED_TRACE(std::string(measure == ESizeMeasure::Listing ? "listing " : "allocated ") + folder);
            const std::uint32_t index = *tree->FindFolder(folder);
            const SListing original = ListingFromTree(
                tree, index, "/data/" + folder, static_cast<std::int32_t>(kCluster), measure, CNoDisk());
            const std::optional<std::uint32_t> imported = scan.tree->FindFolder(folder);
            ASSERT_TRUE(imported.has_value());
            const SListing read = ImportedListing(scan, *imported, measure);
            ASSERT_EQ(read.rows.size(), original.rows.size());
            EXPECT_EQ(read.total, original.total);
            EXPECT_EQ(read.unreadable, original.unreadable);
            for (std::size_t i = 0; i < original.rows.size(); ++i) {
                const SFolderEntry& want = original.rows[i];
                const SFolderEntry& got = read.rows[i];
                SCOPED_TRACE(std::string(original.Name(want)));
                EXPECT_EQ(read.Name(got), original.Name(want));
                EXPECT_TRUE(got.size == want.size) << ToDecimal(got.size) << " != " << ToDecimal(want.size);
                EXPECT_EQ(got.isFolder, want.isFolder);
                EXPECT_EQ(got.isLink, want.isLink);
                EXPECT_EQ(got.mountPoint, want.mountPoint);
                EXPECT_EQ(got.multiLink, want.multiLink);
                EXPECT_EQ(got.unreadable, want.unreadable);
                EXPECT_EQ(got.hasModified, want.hasModified);
                if (want.hasModified) {
                    EXPECT_EQ(got.modified, want.modified);
                }
            }
            EXPECT_EQ(RowItemCounts(read), RowItemCounts(original));
        }
    }
}

// A chain of folders far deeper than a recursive writer's stack would take
// (the export runs on a thread of a small stack).
// The root and depth folders "d" one in the other, the last holding "leaf".
std::shared_ptr<CFolderTree> Chain(std::uint32_t depth) {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    {
        CTreeBuilder::CFolderWriter writer(builder);
        std::uint32_t folder = 0;
        builder.SetFolderStatus(0, kStart, 1, 8);
        for (std::uint32_t level = 0; level <= depth; ++level) {
            writer.Begin(folder);
            writer.AddDots(2);
            if (level < depth)
                writer.AddStatus("d", ETreeKind::Folder, 4096, 8, kStart, level + 2, 2, kDevice);
            else
                writer.AddStatus("leaf", ETreeKind::File, 9, 1, kStart, level + 2, 1, kDevice);
            folder = writer.End(true);
        }
    }
    return builder.Finish();
}

// As deep as the import reads, and no deeper: a tree past it is refused.
TEST(TreeExportTest, NoTreeIsWrittenDeeperThanTheImportReads) {
    const std::string text = Export(*Chain(kMaxScanDepth - 1));
    struct SDepth : INcduHandler {
        std::size_t depth = 0;
        std::size_t deepest = 0;
        void Header(const SNcduHeader&) override {}
        void BeginFolder(const SNcduEntry&) override { deepest = std::max(deepest, ++depth); }
        void Entry(const SNcduEntry&) override {}
        void EndFolder() override { --depth; }
    } depth;
    CTextSource source(text);
    CNcduReader(source).Read(depth);
    EXPECT_EQ(depth.deepest, kMaxScanDepth);

    // Refused before the sink is given anything, though the folders above
    // the deepest fill several pieces.
    std::size_t given = 0;
    try {
        WriteTreeExport(*Chain(kMaxScanDepth), 0, "/data", "9.9", [&](std::string_view piece) {
            given += piece.size();
            return true;
        });
        ADD_FAILURE() << "a tree too deep to read back was written";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(
            error.what(),
            "The folder is nested more than 65536 levels deep; a scan of it could not be read again.");
    }
    EXPECT_EQ(given, 0u);
    EXPECT_GT(text.size(), std::size_t{1} << 19);

    // A limit of the caller's own: the root and three folders are four
    // levels, the folder written being the first.
    const std::shared_ptr<CFolderTree> four = Chain(3);
    EXPECT_EQ(TreeExportDepth(*four, 0), 4u);
    EXPECT_EQ(TreeExportDepth(*four, 1), 3u);
    const auto accept = [](std::string_view) { return true; };
    EXPECT_THROW(WriteTreeExport(*four, 0, "/data", "9.9", accept, 3), std::length_error);
    EXPECT_TRUE(WriteTreeExport(*four, 0, "/data", "9.9", accept, 4));
}

TEST(TreeExportTest, ADeepChainIsWrittenWithoutRecursion) {
    constexpr std::uint32_t kDepth = 5000;
    const std::shared_ptr<CFolderTree> tree = Chain(kDepth);

    struct SRun {
        const CFolderTree* tree;
        std::string text;
    } run{tree.get(), {}};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto& r = *static_cast<SRun*>(argument);
                      r.text = Export(*r.tree);
                      return nullptr;
                  },
                  &run),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);

    EXPECT_EQ(std::count(run.text.begin(), run.text.end(), '['), std::ptrdiff_t{kDepth + 2});
    const std::string end =
        R"({"name":"leaf","asize":9,"dsize":512,"mtime":1700000000})" + std::string(kDepth + 2, ']') + "\n";
    ASSERT_GE(run.text.size(), end.size());
    EXPECT_EQ(run.text.substr(run.text.size() - end.size()), end);
    // What tavrin writes, it reads, however deep.
    CTextSource source(run.text);
    const SImportedScan scan = ImportScan(source);
    EXPECT_EQ(scan.tree->FolderCount(), kDepth + 1);
    EXPECT_EQ(scan.tree->Folder(0).items, tree->Folder(0).items);
}

// ncdu itself reads the export: every entry kind, mark and odd name.
TEST(TreeExportTest, NcduReadsTheExport) {
    if (std::system("command -v ncdu >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ncdu is not installed";
    CTempTree temp;
    const std::string file = temp.Path("scan.json");
    const std::string again = temp.Path("again.json");
    { std::ofstream(file, std::ios::binary) << Export(*BuildSample(true)); }
    const std::string command = "ncdu -f '" + file + "' -o '" + again + "' </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(again, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* name : {"\"twin\"", "\"notime\"", "\"mnt\"", "\"locked\"", "\"p\""})
        EXPECT_NE(written.find(name), std::string::npos) << name;
}

// A folder on another device than its parent's (a subvolume) is written
// with its device, and the folders below it, on the same one, without.
TEST(TreeExportTest, AFolderOnAnotherDeviceIsWrittenWithIt) {
    CTreeBuilder builder(1'700'000'000, 42, 100);
    CTreeBuilder::CFolderWriter writer(builder);
    builder.SetFolderStatus(0, 1'700'000'000, 2, 8);
    writer.Begin(0);
    writer.AddStatus("vol", ETreeKind::Folder, 0, 8, 1'700'000'000, 256, 2, 77);
    const std::uint32_t vol = writer.End(true);
    writer.Begin(vol);
    writer.AddFolder("below");
    const std::uint32_t below = writer.End(true);
    builder.SetFolderStatus(below, 1'700'000'000, 300, 8);
    builder.SetFolderDevice(below, 77);
    writer.Begin(below);
    writer.End(true);
    const std::vector<std::string> lines = Lines(Export(*builder.Finish()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], R"([{"name":"vol","dsize":4096,"dev":77,"mtime":1700000000},)");
    EXPECT_EQ(lines[3], R"([{"name":"below","dsize":4096,"mtime":1700000000}]]]])");
}

} // namespace
