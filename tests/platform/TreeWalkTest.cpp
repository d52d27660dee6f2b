// The tree a listing keeps of everything below the listed folder, checked
// against what the system says of each folder read on its own: the walk's
// own sums, an independent read of every folder, and du.

#include "NoDisk.h"
#include "TempTree.h"
#include "analysis/FolderTree.h"
#include "analysis/FolderWalker.h"
#include "analysis/Listing.h"
#include "platform/ParallelWalker.h"
#include "platform/SequentialWalker.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct SWalkerKind {
    const char* name;
    unsigned threads; // 0: the sequential walker
};

void PrintTo(const SWalkerKind& kind, std::ostream* out) {
    *out << kind.name;
}

constexpr SWalkerKind kWalkers[] = {{"Sequential", 0}, {"Parallel1", 1}, {"Parallel4", 4}};

std::unique_ptr<IFolderWalker> MakeWalker(const SWalkerKind& kind) {
    if (kind.threads == 0)
        return std::make_unique<CSequentialWalker>();
    // Wide from the start: the threads must really share the tree.
    return std::make_unique<CParallelWalker>(kind.threads, true);
}

constexpr std::int32_t kCluster = 1000;

SWalkControl Control() {
    SWalkControl control;
    control.clusterSize = kCluster;
    return control;
}

// An entry as the tree keeps it, or as an independent read of its folder
// gives it.
struct SSeen {
    std::string name;
    ETreeKind kind;
    std::uint64_t length; // not kept for a folder
    std::uint64_t blocks;
    std::int64_t modified;
    std::uint64_t inode;
    std::uint32_t links;
    auto Tie() const { return std::tie(name, kind, length, blocks, modified, inode, links); }
    bool operator==(const SSeen& other) const { return Tie() == other.Tie(); }
};

void PrintTo(const SSeen& seen, std::ostream* out) {
    *out << '"' << seen.name << "\" kind " << static_cast<int>(seen.kind) << " length " << seen.length
         << " blocks " << seen.blocks << " modified " << seen.modified << " inode " << seen.inode << " links "
         << seen.links;
}

ETreeKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return ETreeKind::File;
    if (S_ISDIR(mode))
        return ETreeKind::Folder;
    if (S_ISLNK(mode))
        return ETreeKind::Link;
    return ETreeKind::Other;
}

// The folder's entries in the order readdir gives them, each with its lstat.
// A folder's own status is checked against the folder's record, so a
// folder is given here with its length, blocks and links left out.
std::vector<SSeen> ReadIndependently(const std::string& folder) {
    std::vector<SSeen> seen;
    DIR* dir = ::opendir(folder.c_str());
    EXPECT_NE(dir, nullptr) << folder << ": " << std::strerror(errno);
    if (!dir)
        return seen;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        EXPECT_EQ(::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW), 0) << name;
        const ETreeKind kind = KindOf(status.st_mode);
        const bool isFolder = kind == ETreeKind::Folder;
        seen.push_back({name, kind, isFolder ? 0 : static_cast<std::uint64_t>(status.st_size),
                        isFolder ? 0 : static_cast<std::uint64_t>(status.st_blocks),
                        isFolder ? 0 : status.st_mtime, isFolder ? 0 : status.st_ino,
                        isFolder ? 1 : static_cast<std::uint32_t>(status.st_nlink)});
    }
    ::closedir(dir);
    return seen;
}

std::vector<SSeen> TreeEntries(const CFolderTree& tree, std::uint32_t folder) {
    std::vector<SSeen> seen;
    tree.ForEachEntry(folder, [&](const STreeEntry& entry) {
        const bool isFolder = entry.kind == ETreeKind::Folder;
        EXPECT_TRUE(entry.hasStatus || isFolder) << entry.name;
        seen.push_back({std::string(entry.name), entry.kind, entry.length, entry.blocks, entry.modified,
                        entry.inode, entry.links});
    });
    return seen;
}

// The index in the tree of each folder entry of folder 0, by the entry's
// position among the listing's entries.
std::vector<std::optional<std::uint32_t>> RowFolders(const CFolderTree& tree) {
    std::vector<std::optional<std::uint32_t>> folders;
    tree.ForEachEntry(0, [&](const STreeEntry& entry) {
        folders.push_back(entry.kind == ETreeKind::Folder ? std::optional(entry.folder) : std::nullopt);
    });
    return folders;
}

// The folder at a relative path, whether or not it was read (FindFolder
// gives only folders that were).
std::optional<std::uint32_t> AnyFolder(const CFolderTree& tree, const std::string& relative) {
    std::optional<std::uint32_t> folder = 0;
    std::size_t begin = 0;
    while (folder && begin <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', begin), relative.size());
        const std::string part = relative.substr(begin, end - begin);
        std::optional<std::uint32_t> found;
        tree.ForEachEntry(*folder, [&](const STreeEntry& entry) {
            if (entry.kind == ETreeKind::Folder && entry.name == part)
                found = entry.folder;
        });
        folder = found;
        begin = end + 1;
    }
    return folder;
}

std::string Join(const std::string& root, const std::string& relative) {
    return relative.empty() ? root : root + "/" + relative;
}

// Writes bytes of data, so that the file has blocks of its own.
void WriteData(const std::string& path, std::size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    const std::string data(bytes, 'x');
    EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fd);
}

void HardLink(const std::string& from, const std::string& to) {
    ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to << ": " << std::strerror(errno);
}

// Every kind of entry and name, a folder that takes several directory reads,
// and nesting a few levels deep.
void BuildMixedTree(CTempTree& tree) {
    tree.Folder("a");
    tree.Folder("a/b");
    tree.Folder("a/b/c");
    tree.File("a/b/c/deep", 5);
    tree.File("a/ten", 10);
    tree.Folder("empty");
    tree.Folder("odd");
    for (const char* name : {"tab\tx", "new\nline", "\xff\xfe", "\xc3\xa9t\xc3\xa9", " sp ace ", "ctl\x01"})
        tree.File(std::string("odd/") + name, static_cast<std::int64_t>(std::strlen(name)));
    tree.Folder("odd/new\nfolder");
    tree.File("odd/new\nfolder/inside", 3);
    tree.Folder("odd/\xff\xfe folder");
    tree.Folder("links");
    tree.Link("links/dangling", "no/such/target");
    tree.Link("links/up", "..");
    tree.Link("links/to-a", "../a");
    tree.Fifo("links/fifo");
    WriteData(tree.Path("links/data"), 5000);
    HardLink(tree.Path("links/data"), tree.Path("links/data-again"));
    tree.File("sparse", std::int64_t{1} << 30);
    WriteData(tree.Path("top-data"), 2000);
    HardLink(tree.Path("top-data"), tree.Path("top-again"));
    tree.Folder("wide");
    const std::string padding(40, 'w');
    for (int i = 0; i < 3000; ++i)
        tree.File("wide/" + padding + std::to_string(i), i % 13);
    tree.Folder("wide/sub");
    tree.File("wide/sub/x", 1);
}

class TreeWalkTest : public ::testing::TestWithParam<SWalkerKind> {};

std::string WalkerName(const ::testing::TestParamInfo<SWalkerKind>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Walkers, TreeWalkTest, ::testing::ValuesIn(kWalkers), WalkerName);

TEST_P(TreeWalkTest, EveryFolderHoldsItsEntriesInOrderAndSumsAsItsOwnWalk) {
    CTempTree tree;
    BuildMixedTree(tree);
    const std::unique_ptr<IFolderWalker> walker = MakeWalker(GetParam());
    const SFolderListing listing = walker->ListFolder(tree.Root(), Control());
    ASSERT_TRUE(listing.listed);
    ASSERT_NE(listing.tree, nullptr);
    const CFolderTree& kept = *listing.tree;

    // Every folder, by the path the tree gives it: the same entries in the
    // same order as readdir gives them, and the total its own walk gives.
    std::uint64_t entries = 0;
    std::uint32_t folders = 0;
    for (std::uint32_t index = 0; index < kept.FolderCount(); ++index) {
        const STreeFolder& folder = kept.Folder(index);
        const std::string path = Join(tree.Root(), kept.RelativePath(index));
        SCOPED_TRACE(path);
        EXPECT_TRUE(folder.read && folder.complete && folder.hasStatus);
        EXPECT_EQ(folder.unreadable, 0u);
        EXPECT_EQ(kept.FindFolder(kept.RelativePath(index)), index);
        const std::vector<SSeen> seen = ReadIndependently(path);
        EXPECT_EQ(TreeEntries(kept, index), seen);
        EXPECT_EQ(ToDecimal(folder.size), ToDecimal(walker->FolderSizeOnDisk(path, Control())));
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(folder.inode, status.st_ino);
        EXPECT_EQ(folder.modified, status.st_mtime);
        EXPECT_EQ(folder.ownBlocks, static_cast<std::uint64_t>(status.st_blocks));
        entries += seen.size();
        ++folders;
    }
    EXPECT_EQ(folders, 11u);
    EXPECT_EQ(kept.Entries(), entries);
    EXPECT_EQ(kept.Device(), listing.identity.device);

    // The listing's rows are folder 0's entries, a sub-folder's size its total.
    const std::vector<std::optional<std::uint32_t>> rowFolders = RowFolders(kept);
    ASSERT_EQ(rowFolders.size(), listing.entries.size());
    const std::vector<SSeen> top = TreeEntries(kept, 0);
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const SFolderEntry& entry = listing.entries[i];
        SCOPED_TRACE(listing.Name(entry));
        EXPECT_EQ(listing.Name(entry), top[i].name);
        ASSERT_EQ(rowFolders[i].has_value(), entry.isFolder);
        EXPECT_EQ(entry.isLink, top[i].kind == ETreeKind::Link);
        EXPECT_EQ(entry.multiLink, top[i].links > 1);
        if (entry.isFolder) {
            EXPECT_EQ(ToDecimal(entry.size), ToDecimal(kept.Folder(*rowFolders[i]).size));
        }
    }

    // Keeping the tree changes no row.
    SWalkControl bare = Control();
    bare.keepTree = false;
    const SFolderListing without = walker->ListFolder(tree.Root(), bare);
    EXPECT_EQ(without.tree, nullptr);
    ASSERT_EQ(without.entries.size(), listing.entries.size());
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        EXPECT_EQ(without.Name(without.entries[i]), listing.Name(listing.entries[i]));
        EXPECT_EQ(ToDecimal(without.entries[i].size), ToDecimal(listing.entries[i].size));
    }
}

TEST_P(TreeWalkTest, KindsAndLinksAreKeptAsTheSystemGivesThem) {
    CTempTree tree;
    BuildMixedTree(tree);
    const SFolderListing listing = MakeWalker(GetParam())->ListFolder(tree.Root(), Control());
    ASSERT_NE(listing.tree, nullptr);
    const CFolderTree& kept = *listing.tree;
    const std::optional<std::uint32_t> links = kept.FindFolder("links");
    ASSERT_TRUE(links);
    struct stat data {};
    ASSERT_EQ(::lstat(tree.Path("links/data").c_str(), &data), 0);
    std::vector<std::tuple<std::string, ETreeKind, std::uint32_t>> got;
    kept.ForEachEntry(*links, [&](const STreeEntry& entry) {
        got.emplace_back(entry.name, entry.kind, entry.links);
        EXPECT_FALSE(entry.otherDevice) << entry.name;
        if (entry.links == 2) {
            EXPECT_EQ(entry.inode, data.st_ino) << entry.name;
        }
    });
    std::sort(got.begin(), got.end());
    const std::vector<std::tuple<std::string, ETreeKind, std::uint32_t>> want = {
        {"dangling", ETreeKind::Link, 1}, {"data", ETreeKind::File, 2}, {"data-again", ETreeKind::File, 2},
        {"fifo", ETreeKind::Other, 1},    {"to-a", ETreeKind::Link, 1}, {"up", ETreeKind::Link, 1},
    };
    EXPECT_EQ(got, want);
    // Its links are never followed: the folder they name is not walked twice.
    EXPECT_EQ(kept.FolderCount(), 11u);
}

// Asked to keep owners (what --export writes), the tree holds each entry's
// uid, gid and mode and each folder's own length as lstat gives them, at
// the listed folder's level as below it; not asked, it holds none.
TEST_P(TreeWalkTest, OwnersAreKeptOnlyWhenAsked) {
    CTempTree tree;
    BuildMixedTree(tree);
    tree.Mode("a/ten", 0640);
    tree.Mode("a/b/c/deep", 0604);
    tree.Mode("top-data", 0600);
    tree.Mode("a/b", 0750);
    if (::geteuid() == 0) {
        // Owners other than the runner's, at both levels.
        ASSERT_EQ(::lchown(tree.Path("a/ten").c_str(), 1234, 5678), 0);
        ASSERT_EQ(::lchown(tree.Path("sparse").c_str(), 4321, 8765), 0);
        ASSERT_EQ(::lchown(tree.Path("links/up").c_str(), 77, 88), 0);
        ASSERT_EQ(::lchown(tree.Path("a/b").c_str(), 99, 98), 0);
    }
    SWalkControl control = Control();
    EXPECT_FALSE(MakeWalker(GetParam())->ListFolder(tree.Root(), control).tree->HasOwners());
    control.keepOwners = true;
    const SFolderListing listing = MakeWalker(GetParam())->ListFolder(tree.Root(), control);
    ASSERT_NE(listing.tree, nullptr);
    const CFolderTree& kept = *listing.tree;
    ASSERT_TRUE(kept.HasOwners());
    std::size_t entries = 0;
    for (std::uint32_t folder = 0; folder < kept.FolderCount(); ++folder) {
        const std::string path = kept.RelativePath(folder);
        SCOPED_TRACE(path);
        struct stat own {};
        ASSERT_EQ(::lstat(tree.Path(path).c_str(), &own), 0);
        const SFolderOwner mine = kept.FolderOwner(folder);
        EXPECT_EQ(mine.owner.uid, own.st_uid);
        EXPECT_EQ(mine.owner.gid, own.st_gid);
        EXPECT_EQ(mine.owner.mode, own.st_mode);
        EXPECT_EQ(mine.length, static_cast<std::uint64_t>(own.st_size));
        kept.ForEachEntry(folder, [&](const STreeEntry& entry) {
            if (entry.kind == ETreeKind::Folder)
                return;
            SCOPED_TRACE(std::string(entry.name));
            struct stat status {};
            ASSERT_EQ(::lstat(tree.Path(path.empty() ? std::string(entry.name)
                                                     : path + "/" + std::string(entry.name))
                                  .c_str(),
                              &status),
                      0);
            EXPECT_EQ(entry.owner.uid, status.st_uid);
            EXPECT_EQ(entry.owner.gid, status.st_gid);
            EXPECT_EQ(entry.owner.mode, status.st_mode);
            ++entries;
        });
    }
    EXPECT_EQ(entries + kept.FolderCount() - 1, kept.Entries());
}

// ---------------------------------------------------------------------------
// Allocated sizes: blocks, a file of n hard links 1/n of its blocks under
// each name: du's figure, less what names outside a folder hold.

// What du gives for a folder and everything below it, in bytes; nullopt
// when du cannot be run.
std::optional<std::uint64_t> DiskUsage(const std::string& path) {
    const std::string command = "du -sB1 -- '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    unsigned long long bytes = 0;
    const bool parsed = std::fscanf(pipe, "%llu", &bytes) == 1;
    if (::pclose(pipe) != 0 || !parsed)
        return std::nullopt;
    return bytes;
}

struct SAllocatedCase {
    const char* folder;
    void (*build)(CTempTree& tree, const std::string& folder);
    // What du counts there that the division leaves out, in bytes.
    std::uint64_t (*beyondDu)(CTempTree& tree, const std::string& folder);
};

std::uint64_t BlockBytesOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_blocks) * 512 : 0;
}

// What n names, each given bytes / n rounded down, leave out of bytes.
std::uint64_t LeftOver(std::uint64_t bytes, std::uint64_t names, std::uint64_t links) {
    return bytes - names * (bytes / links);
}

std::uint64_t NothingBeyondDu(CTempTree&, const std::string&) {
    return 0;
}

const SAllocatedCase kAllocatedCases[] = {
    {"sparse", [](CTempTree& tree, const std::string& folder) { tree.File(folder + "/gigabyte", 1 << 30); },
     NothingBeyondDu},
    {"links-inside",
     [](CTempTree& tree, const std::string& folder) {
         WriteData(tree.Path(folder + "/data"), 50000);
         HardLink(tree.Path(folder + "/data"), tree.Path(folder + "/again"));
         tree.Folder(folder + "/below");
         HardLink(tree.Path(folder + "/data"), tree.Path(folder + "/below/third"));
     },
     // Three names inside, each a third: only the rounding is left out.
     [](CTempTree& tree, const std::string& folder) {
         return LeftOver(BlockBytesOf(tree.Path(folder + "/data")), 3, 3);
     }},
    {"link-outside",
     [](CTempTree& tree, const std::string& folder) {
         tree.Folder("elsewhere");
         WriteData(tree.Path("elsewhere/original"), 30000);
         HardLink(tree.Path("elsewhere/original"), tree.Path(folder + "/alias"));
     },
     // One name of two: half of it.
     [](CTempTree& tree, const std::string& folder) {
         return LeftOver(BlockBytesOf(tree.Path(folder + "/alias")), 1, 2);
     }},
    {"empty-files",
     [](CTempTree& tree, const std::string& folder) {
         for (int i = 0; i < 20; ++i)
             tree.File(folder + "/e" + std::to_string(i), 0);
     },
     NothingBeyondDu},
    {"small-files",
     [](CTempTree& tree, const std::string& folder) {
         for (int i = 0; i < 300; ++i)
             WriteData(tree.Path(folder + "/s" + std::to_string(i)), 100 + i);
     },
     NothingBeyondDu},
};

TEST_P(TreeWalkTest, AllocatedSizesAgreeWithDu) {
    CTempTree tree;
    for (const SAllocatedCase& sized : kAllocatedCases) {
        tree.Folder(sized.folder);
        sized.build(tree, sized.folder);
    }
    if (!DiskUsage(tree.Root()))
        GTEST_SKIP() << "du cannot be run here";
    const SFolderListing listing = MakeWalker(GetParam())->ListFolder(tree.Root(), Control());
    ASSERT_NE(listing.tree, nullptr);
    const CFolderTree& kept = *listing.tree;
    for (const SAllocatedCase& sized : kAllocatedCases) {
        SCOPED_TRACE(sized.folder);
        const std::optional<std::uint32_t> index = kept.FindFolder(sized.folder);
        ASSERT_TRUE(index);
        EXPECT_EQ(kept.Folder(*index).allocated,
                  *DiskUsage(tree.Path(sized.folder)) - sized.beyondDu(tree, sized.folder));
    }
    // The whole tree holds every name: each file once, less the rounding.
    EXPECT_EQ(kept.Folder(0).allocated,
              *DiskUsage(tree.Root()) - LeftOver(BlockBytesOf(tree.Path("links-inside/data")), 3, 3));
}

// The window marks a row far longer than its room on disk. A folder's length
// there is the lengths of the files below it, exactly, whichever walker made
// the tree: the clusters the listing rule adds (each entry's, and each
// folder's "." and "..") are taken out again.
TEST_P(TreeWalkTest, AFolderOfSparseFilesIsMarkedWithTheLengthsBelowIt) {
    CTempTree tree;
    tree.Folder("holes");
    tree.Folder("holes/deeper");
    tree.File("holes/deeper/big", std::int64_t{1} << 30);
    tree.File("holes/five", 5);
    tree.Folder("folders");
    for (int i = 0; i < 40; ++i)
        tree.Folder("folders/f" + std::to_string(i));
    tree.Folder("data");
    WriteData(tree.Path("data/d"), 20000);
    const SFolderListing walked = MakeWalker(GetParam())->ListFolder(tree.Root(), Control());
    ASSERT_NE(walked.tree, nullptr);
    const CNoDisk disk;
    for (const ESizeMeasure measure : {ESizeMeasure::Listing, ESizeMeasure::Allocated}) {
        const SListing listing = ListingFromTree(walked.tree, 0, tree.Root(), kCluster, measure, disk);
        const std::vector<std::pair<std::size_t, SRowExtent>> marked = FarAboveDiskRows(listing);
        ASSERT_EQ(marked.size(), 1u);
        EXPECT_EQ(listing.Name(listing.rows[marked[0].first]), "holes");
        EXPECT_TRUE(marked[0].second.length == (TByteCount{1} << 30) + 5)
            << ToDecimal(marked[0].second.length);
        EXPECT_TRUE(marked[0].second.allocated ==
                    walked.tree->Folder(*walked.tree->FindFolder("holes")).allocated);
    }
}

// ---------------------------------------------------------------------------
// Marks: a stop, folders that cannot be read, other filesystems.

TEST_P(TreeWalkTest, StoppedWalkMarksWhatItDidNotFinish) {
    // The stop comes with the first report, after 16,384 entries: in the
    // middle of some folder's files, with its sub-folders still to walk.
    constexpr int kFolders = 80;
    CTempTree tree;
    const std::string padding(40, 'n');
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string name = "d" + std::to_string(folder);
        tree.Folder(name);
        for (int file = 0; file < 600; ++file)
            tree.File(name + "/" + padding + std::to_string(file), file % 7);
        for (int sub = 0; sub < 5; ++sub) {
            tree.Folder(name + "/e" + std::to_string(sub));
            tree.File(name + "/e" + std::to_string(sub) + "/x", sub);
        }
    }
    const std::unique_ptr<IFolderWalker> walker = MakeWalker(GetParam());
    std::atomic<bool> cancel{false};
    SWalkControl control = Control();
    control.cancel = &cancel;
    control.progress = [&](std::uint64_t) { cancel = true; };
    const SFolderListing listing = walker->ListFolder(tree.Root(), control);
    ASSERT_TRUE(listing.cancelled);
    ASSERT_NE(listing.tree, nullptr);
    const CFolderTree& kept = *listing.tree;
    EXPECT_FALSE(kept.Folder(0).complete);

    // Each row and its folder agree; what the tree calls complete is exact.
    const std::vector<std::optional<std::uint32_t>> rowFolders = RowFolders(kept);
    int complete = 0;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const SFolderEntry& entry = listing.entries[i];
        SCOPED_TRACE(listing.Name(entry));
        ASSERT_TRUE(rowFolders[i]);
        const STreeFolder& folder = kept.Folder(*rowFolders[i]);
        EXPECT_EQ(folder.complete, entry.complete);
        EXPECT_EQ(ToDecimal(folder.size), ToDecimal(entry.size));
        // Cut short is not unreadable.
        EXPECT_EQ(folder.unreadable, entry.unreadable);
        if (!folder.complete)
            continue;
        ++complete;
        EXPECT_EQ(ToDecimal(folder.size),
                  ToDecimal(walker->FolderSizeOnDisk(tree.Path(listing.Name(entry)), Control())));
    }
    EXPECT_LT(complete, kFolders / 2);

    // Stopped before it started: the rows are there, no folder below is complete.
    const SFolderListing stopped = walker->ListFolder(tree.Root(), control);
    ASSERT_NE(stopped.tree, nullptr);
    EXPECT_EQ(stopped.entries.size(), static_cast<std::size_t>(kFolders));
    for (std::uint32_t index = 0; index < stopped.tree->FolderCount(); ++index)
        EXPECT_FALSE(stopped.tree->Folder(index).complete) << index;
}

// In a child, as a user without privileges: codes tell what went wrong.
int WalkUnreadableAsNobody(const std::string& root) {
    for (const SWalkerKind& kind : kWalkers) {
        const SFolderListing listing = MakeWalker(kind)->ListFolder(root, Control());
        if (!listing.tree)
            return 1;
        const CFolderTree& kept = *listing.tree;
        const std::optional<std::uint32_t> closed = AnyFolder(kept, "closed");
        const std::optional<std::uint32_t> shut = AnyFolder(kept, "open/inner/shut");
        const std::optional<std::uint32_t> blind = AnyFolder(kept, "blind");
        if (!closed || !shut || !blind)
            return 2;
        for (const std::uint32_t index : {*closed, *shut}) {
            const STreeFolder& folder = kept.Folder(index);
            if (!folder.unopened || folder.read || folder.entryCount != 0 || folder.size != 0 ||
                folder.unreadable != 1 || !folder.complete)
                return 3;
        }
        // Readable, not searchable: names, no status.
        int unread = 0;
        kept.ForEachEntry(*blind, [&](const STreeEntry& entry) { unread += entry.hasStatus ? 0 : 1; });
        if (unread != 2 || kept.Folder(*blind).unreadable != 2)
            return 4;
        // Every unreadable folder and entry counts up to the top.
        if (kept.Folder(0).unreadable != 4 || !kept.Folder(0).complete)
            return 5;
    }
    return 0;
}

TEST(TreeWalkMarkTest, FoldersThatCannotBeReadAreMarked) {
    CTempTree tree;
    tree.Folder("closed");
    tree.File("closed/secret", 1000);
    tree.Folder("open");
    tree.Folder("open/inner");
    tree.Folder("open/inner/shut");
    tree.File("open/inner/shut/x", 5);
    tree.Folder("blind");
    tree.File("blind/a", 1);
    tree.File("blind/b", 2);
    tree.Mode("closed", 0);
    tree.Mode("open/inner/shut", 0);
    tree.Mode("blind", 0444);
    EXPECT_EQ(RunUnprivileged(tree.Root(), WalkUnreadableAsNobody), 0)
        << "1: no tree, 2: a folder missing, 3: an unopened folder's marks, 4: entries without status, "
           "5: the top's count; 126/-1: the unprivileged child could not run";
}

// Codes of the mount check below.
constexpr int kNoMountNamespace = 90;
constexpr int kMountSiblings = 6;

// m: the path of the folder that holds the mount points, relative to the
// listed folder ("" when it is the listed folder). byDevice: the mount
// table is hidden, so the file mounted on a file of the same filesystem
// cannot be told from a file.
int CheckMountMarks(const CFolderTree& kept, const SFolderListing& listing, const std::string& m,
                    bool byDevice, int code) {
    const std::string prefix = m.empty() ? "" : m + "/";
    const std::optional<std::uint32_t> holder = kept.FindFolder(m);
    if (!holder)
        return code + 1;
    // The mount point is a folder of the tree, marked, never entered.
    const std::optional<std::uint32_t> mounted = AnyFolder(kept, prefix + "tmp");
    if (!mounted || kept.FindFolder(prefix + "tmp"))
        return code + 2;
    const STreeFolder& folder = kept.Folder(*mounted);
    if (!folder.mountPoint || folder.entryCount != 0 || folder.size != 0 || !folder.complete)
        return code + 3;
    // Its parent counts it as one entry of no length; its sibling folders,
    // wherever the folder's order puts them, are whole.
    const TByteCount k = kCluster;
    TByteCount siblings = 0;
    for (int i = 0; i < kMountSiblings; ++i) {
        const std::optional<std::uint32_t> sibling = kept.FindFolder(prefix + "k" + std::to_string(i));
        if (!sibling || kept.Folder(*sibling).size != 3 * k + static_cast<TByteCount>(i))
            return code + 4;
        siblings += 4 * k + static_cast<TByteCount>(i);
    }
    const TByteCount file = byDevice ? 7 + k : k;
    if (kept.Folder(*holder).size != 2 * k + (7 + k) + k + file + siblings)
        return code + 4;
    const std::vector<std::optional<std::uint32_t>> rowFolders = RowFolders(kept);
    for (std::size_t i = 0; i < listing.entries.size(); ++i)
        if (rowFolders[i] && listing.entries[i].size != kept.Folder(*rowFolders[i]).size)
            return code + 5;
    return 0;
}

// In a child with a mount namespace of its own: a tmpfs below the tree,
// found first by the mount table, then, with the table hidden, by its device.
int WalkOverMounts(const std::string& root) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return kNoMountNamespace;
    const std::string tmp = root + "/m/tmp";
    if (::mount("tavrin-test", tmp.c_str(), "tmpfs", 0, "size=1m") != 0)
        return kNoMountNamespace;
    const int fd = ::open((tmp + "/inside").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, 100) != 0)
        return 1;
    ::close(fd);
    // A mount point that is a file, a folder entry of the tree all the same.
    const std::string file = root + "/m/file";
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (target < 0)
        return 1;
    ::close(target);
    if (::mount((root + "/m/seven").c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return kNoMountNamespace;
    for (const bool hidden : {false, true}) {
        if (hidden && ::mount("tavrin-test", "/proc", "tmpfs", 0, "size=1m") != 0)
            return kNoMountNamespace;
        for (const SWalkerKind& kind : kWalkers) {
            // The mount point below the listed folder, and among its entries.
            for (const bool fromAbove : {true, false}) {
                const std::string listed = fromAbove ? root : root + "/m";
                const SFolderListing listing = MakeWalker(kind)->ListFolder(listed, Control());
                if (!listing.tree)
                    return 2;
                const int base = (hidden ? 20 : 10) + (fromAbove ? 0 : 20);
                if (const int code =
                        CheckMountMarks(*listing.tree, listing, fromAbove ? "m" : "", hidden, base))
                    return code;
            }
        }
    }
    return 0;
}

TEST(TreeWalkMarkTest, MountPointsAreMarkedAndNeverEntered) {
    CTempTree tree;
    tree.Folder("m");
    tree.Folder("m/tmp");
    tree.File("m/seven", 7);
    for (int i = 0; i < kMountSiblings; ++i) {
        tree.Folder("m/k" + std::to_string(i));
        tree.File("m/k" + std::to_string(i) + "/f", i);
    }
    const int code = RunInChild(tree.Root(), WalkOverMounts);
    if (code == kNoMountNamespace)
        GTEST_SKIP() << "no mount namespace of its own can be had here";
    EXPECT_EQ(code, 0) << "1-2: setting up; 11-15 and 31-35: by the mount table, 21-25 and 41-45: by the "
                          "device, listed from above and as an entry of the listed folder (ones: the missing "
                          "folder, entering it, its marks, the sizes around it, a row)";
}

} // namespace

namespace {

// Going up from a walked folder: the walk lists it but never reads it again.
TEST_P(TreeWalkTest, AFolderWhoseTreeIsKnownIsListedButNotWalked) {
    CTempTree tree;
    tree.Folder("known");
    tree.Folder("known/inner");
    tree.File("known/inner/x", 100);
    tree.Folder("other");
    tree.File("other/y", 10);
    struct stat status {};
    ASSERT_EQ(::lstat(tree.Path("known").c_str(), &status), 0);
    // Were it read, its folder would count as unreadable.
    tree.Mode("known/inner", 0);
    const std::unique_ptr<IFolderWalker> walker = MakeWalker(GetParam());
    std::atomic<std::uint64_t> counted{0};
    SWalkControl control = Control();
    control.counted = &counted;
    control.reuse = SEntryIdentity{status.st_dev, status.st_ino};
    const SFolderListing listing = walker->ListFolder(tree.Root(), control);
    tree.Mode("known/inner", 0755);
    ASSERT_NE(listing.tree, nullptr);
    const auto known = listing.tree->FindFolder("known");
    ASSERT_TRUE(known);
    const STreeFolder& folder = listing.tree->Folder(*known);
    EXPECT_TRUE(folder.read && folder.complete);
    EXPECT_EQ(folder.entryCount, 0u);
    EXPECT_EQ(listing.tree->Folder(0).unreadable, 0u);
    EXPECT_TRUE(listing.tree->FindFolder("other"));
    // The two listed entries, and other's ".", ".." and y.
    EXPECT_EQ(counted.load(), 5u);
    for (const SFolderEntry& entry : listing.entries) {
        if (listing.Name(entry) == "known") {
            EXPECT_EQ(entry.size, 0u);
            EXPECT_EQ(entry.unreadable, 0u);
        }
    }
}

} // namespace
