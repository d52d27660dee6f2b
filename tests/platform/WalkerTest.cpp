/*
 * Checks the folder walkers against hand-worked totals, against an independent lstat and readdir
 * reading of the same tree, and against one another. Each test builds a CTempTree, then runs
 * FolderSizeOnDisk or ListFolder on the sequential walker or on a parallel walker with 1, 2 or 8
 * threads. One rule holds for every total: each entry, the two dots included, costs its length
 * plus one cluster of the size given in SWalkControl, and a folder's row costs its own total.
 * Tests that need lowered privileges or a descriptor limit run a plain function through
 * RunUnprivileged or RunInChild, which report back only through that function's integer result.
 * Open-descriptor counts are taken before and after the walks, after a warm-up walk, to show that
 * each walk closes what it opens.
 */
#include "ProcessCounts.h"
#include "TempTree.h"
#include "analysis/FolderBeingRead.h"
#include "analysis/FolderWalker.h"
#include "platform/ParallelWalker.h"
#include "platform/SequentialWalker.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Names one walker kind that the parameterised tests run against; the name becomes the test-name
// suffix and the trace label.
struct SWalkerKind {
    const char* name;
    unsigned threads; // 0: the sequential walker
};

// Lets GoogleTest print a parameter by its name alone when a check fails, instead of dumping the
// struct's bytes.
void PrintTo(const SWalkerKind& kind, std::ostream* out) {
    *out << kind.name;
}

// Order matters. WalkWithFewDescriptors gives each entry one bit of its result in this order, 1
// for Sequential up to 8 for Parallel8, and the depth test reads kWalkers[i].name by the same
// index as its walkers vector.
constexpr SWalkerKind kWalkers[] = {{"Sequential", 0}, {"Parallel1", 1}, {"Parallel2", 2}, {"Parallel8", 8}};

// A thread count of 0 picks the sequential walker. Any other count goes to CParallelWalker, so
// Parallel1 still runs the parallel code on a single thread.
std::unique_ptr<IFolderWalker> MakeWalker(const SWalkerKind& kind) {
    if (kind.threads == 0)
        return std::make_unique<CSequentialWalker>();
    return std::make_unique<CParallelWalker>(kind.threads);
}

// Sets only the cluster and leaves progress, cancel, counting and observers as the default
// SWalkControl has them; tests that need more set those fields on the returned copy.
SWalkControl Control(std::int32_t clusterSize) {
    SWalkControl control;
    control.clusterSize = clusterSize;
    return control;
}

// Compares each entry's name as the listing stores it. A second match records a failure but the
// scan goes on, so the last match is the one returned.
const SFolderEntry* FindEntry(const SFolderListing& listing, const std::string& name) {
    const SFolderEntry* found = nullptr;
    for (const SFolderEntry& entry : listing.entries) {
        if (listing.Name(entry) != name)
            continue;
        EXPECT_EQ(found, nullptr) << "listed twice: " << name;
        found = &entry;
    }
    return found;
}

// Flattens a listing to sorted name, type, size and time tuples, so listings whose rows come in
// different orders from different walkers compare equal with ==.
std::vector<std::tuple<std::string, bool, std::int64_t, std::int64_t>> Sorted(const SFolderListing& listing) {
    std::vector<std::tuple<std::string, bool, std::int64_t, std::int64_t>> rows;
    for (const SFolderEntry& entry : listing.entries)
        rows.emplace_back(listing.Name(entry), entry.isFolder, static_cast<std::int64_t>(entry.size),
                          entry.modified);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Moves the process into a folder for the life of the object. Walks are
// handed relative paths to show that they are read against the current
// folder like any other path.
class CCurrentFolder {
  public:
    // Remembers the current folder before moving; if getcwd fails, nothing is remembered and the
    // destructor does not move back.
    explicit CCurrentFolder(const std::string& folder) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer))
            m_strBefore = buffer;
        m_bMoved = ::chdir(folder.c_str()) == 0;
        EXPECT_TRUE(m_bMoved) << "chdir " << folder << ": " << std::strerror(errno);
    }
    // Moves back only if the first move worked and the earlier folder is known; a failed return is
    // recorded as a test failure rather than thrown from the destructor.
    ~CCurrentFolder() {
        if (m_bMoved && !m_strBefore.empty() && ::chdir(m_strBefore.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << m_strBefore;
    }
    // Copying is deleted so that the move is undone exactly once.
    CCurrentFolder(const CCurrentFolder&) = delete;
    CCurrentFolder& operator=(const CCurrentFolder&) = delete;

  private:
    std::string m_strBefore;
    bool m_bMoved = false;
};

// Two tebibytes, more than 32 bits can hold; it is used both in totals and as a listed file size.
constexpr std::int64_t kTwoTerabytes = std::int64_t{2} << 40;         // 2,199,023,255,552
constexpr std::int64_t kPastKeyScale = std::int64_t{21474836480} + 1; // first size the keys scale

// The names that are hardest to carry through unchanged.
const std::vector<std::string>& AwkwardNames() {
    // Static, so every call returns the same vector. A name's index sets its file length in the
    // trees below, so the order must stay fixed.
    static const std::vector<std::string> names = {
        "tab\tx", "new\nx", "back\\x", " sp ace ", "\xff\xfe", "\xc3\xa9t\xc3\xa9", "ctl\x01", "-dash", "*?[",
    };
    return names;
}

// One expected FolderSizeOnDisk total, with the path taken below the tree's root; the last case
// BuildMixedTree returns uses an empty path for the root itself.
struct SSizeCase {
    std::string folder; // relative to the tree
    std::int64_t expected;
};

// One tree holding every kind of entry, each case in a folder of its own so
// that a fault shows against one case. Returns the expected total of each
// case folder and, last, of the tree's root.
std::vector<SSizeCase> BuildMixedTree(CTempTree& tree, std::int64_t k) {
    // Every expected value follows the cluster rule with k: a folder holding only its dots totals
    // 2k, and a folder's row in its parent adds k to that folder's own total.
    std::vector<SSizeCase> cases;

    tree.Folder("empty");
    cases.push_back({"empty", 2 * k});

    tree.Folder("A");
    tree.File("A/ten", 10);
    tree.Folder("A/B");
    // A holds its dots (2k), ten (10 + k) and B (2k + k): 2k + 10 + k + 3k = 10 + 6k.
    cases.push_back({"A", 10 + 6 * k});
    cases.push_back({"A/B", 2 * k});

    tree.Folder("zero");
    tree.File("zero/z", 0);
    // A file of length 0 still costs its cluster: 2k + (0 + k) = 3k.
    cases.push_back({"zero", 3 * k});

    tree.Folder("sizes");
    tree.File("sizes/tb", kTwoTerabytes);
    tree.File("sizes/past", kPastKeyScale);
    tree.File("sizes/one", 1);
    // The folder's dots plus three files, each with its cluster: 2k + tb + past + 1 + 3k.
    cases.push_back({"sizes", 2 * k + kTwoTerabytes + kPastKeyScale + 1 + 3 * k});

    tree.Folder("names");
    std::int64_t nameTotal = 2 * k;
    for (std::size_t i = 0; i < AwkwardNames().size(); ++i) {
        tree.File("names/" + AwkwardNames()[i], static_cast<std::int64_t>(i + 1));
        // Name i gets length i + 1, and each adds that length plus its cluster to the folder's 2k.
        nameTotal += static_cast<std::int64_t>(i + 1) + k;
    }
    cases.push_back({"names", nameTotal});

    tree.Folder("dangling");
    tree.Link("dangling/d", "no/such/target");
    // A dangling link costs the length of its target text, 14 characters for no/such/target, plus
    // k; the missing target plays no part.
    cases.push_back({"dangling", 2 * k + 14 + k});

    // The link to a folder costs its own length, not the folder's content.
    tree.Folder("linkdir");
    tree.Folder("linkdir/target");
    tree.File("linkdir/target/data", 1000);
    tree.Link("linkdir/to", "target");
    // The absolute link's length is the full path of target, so it is measured here rather than
    // written as a number.
    tree.Link("linkdir/abs", tree.Path("linkdir/target"));
    const std::int64_t absLength = static_cast<std::int64_t>(tree.Path("linkdir/target").size());
    cases.push_back({"linkdir/target", 3 * k + 1000});
    // linkdir holds its dots, target (its total plus k), to (6 characters of target text plus k)
    // and abs (the path's length plus k); neither link adds the 1000 bytes behind it.
    cases.push_back({"linkdir", 2 * k + (3 * k + 1000 + k) + (6 + k) + (absLength + k)});

    tree.Folder("loop");
    tree.Link("loop/a", "b");
    tree.Link("loop/b", "a");
    tree.Link("loop/up", "..");
    tree.Link("loop/self", ".");
    // Each link counts only as the length of its target text plus k: 1 for b, 1 for a, 2 for ..
    // and 1 for .; none of them is followed, so the cycle adds nothing more.
    cases.push_back({"loop", 2 * k + (1 + k) + (1 + k) + (2 + k) + (1 + k)});

    tree.Folder("fifo");
    tree.Fifo("fifo/p");
    // A FIFO entry has length 0 and costs only its cluster, so the folder totals 3k.
    cases.push_back({"fifo", 3 * k});

    tree.Folder("nested");
    tree.Folder("nested/x");
    tree.Folder("nested/x/y");
    tree.Folder("nested/x/y/z");
    tree.File("nested/x/y/z/five", 5);
    // Worked upward: z is 2k + 5 + k = 3k + 5, y is 2k + (3k + 5) + k = 6k + 5, x is 9k + 5, and
    // nested is 12k + 5.
    cases.push_back({"nested", 12 * k + 5});

    // Folders that cannot be walked total 0.
    cases.push_back({"missing", 0});
    // A file, a FIFO and links given as the start all total 0. This includes linkdir/to, a link to
    // a folder, even though ListFolder follows a starting link in the listing tests.
    cases.push_back({"A/ten", 0});
    cases.push_back({"fifo/p", 0});
    cases.push_back({"linkdir/to", 0});
    cases.push_back({"loop/up", 0});

    // Adds only the top-level cases, each plus its cluster, to the root's dots. Cases such as A/B
    // are already inside their parent's total, and the cases that total 0 are not top-level names.
    std::int64_t rootTotal = 2 * k;
    for (const char* top :
         {"empty", "A", "zero", "sizes", "names", "dangling", "linkdir", "loop", "fifo", "nested"})
        for (const SSizeCase& sized : cases)
            if (sized.folder == top)
                rootTotal += sized.expected + k;
    // Pushed last, because the tests read the root's total as cases.back().
    cases.push_back({"", rootTotal});
    return cases;
}

// Each test gets a fresh walker of the parameter's kind, built when the fixture is constructed.
class WalkerTest : public ::testing::TestWithParam<SWalkerKind> {
  protected:
    std::unique_ptr<IFolderWalker> m_pWalker = MakeWalker(GetParam());
};

// Gives each instantiated test the walker's name as its suffix, so a failure names the walker.
std::string WalkerName(const ::testing::TestParamInfo<SWalkerKind>& kind) {
    return kind.param.name;
}

INSTANTIATE_TEST_SUITE_P(Walkers, WalkerTest, ::testing::ValuesIn(kWalkers), WalkerName);

TEST_P(WalkerTest, CountsEveryEntryWithItsLengthAndOneCluster) {
    // The walker adds whatever cluster it is given, whatever the disk uses.
    for (const std::int32_t k : {4096, 1000}) {
        SCOPED_TRACE("cluster " + std::to_string(k));
        // A fresh tree for each cluster size, because the expected totals depend on k.
        CTempTree tree;
        for (const SSizeCase& sized : BuildMixedTree(tree, k))
            EXPECT_EQ(m_pWalker->FolderSizeOnDisk(tree.Path(sized.folder), Control(k)), sized.expected)
                << "folder '" << sized.folder << "'";
    }
}

TEST_P(WalkerTest, ListsEachEntryWithItsExactNameTypeSizeAndTime) {
    constexpr std::int64_t k = 4096;
    CTempTree tree;
    tree.Folder("list");
    tree.File("list/f", 1234);
    tree.Folder("list/sub");
    tree.File("list/sub/inner", 10);
    tree.Link("list/ln", "sub");
    tree.Link("list/dl", "nowhere");
    tree.Fifo("list/p");
    tree.File("list/tb", kTwoTerabytes);
    tree.File("list/past", kPastKeyScale);
    tree.Folder("list/empty");

    struct SExpected {
        std::string name;
        bool isFolder;
        std::int64_t size;
        std::int64_t modified;
    };
    // Sizes: f is its length, sub is its total 2k + 10 + k, ln and dl are the lengths of their
    // target text (3 and 7), and the FIFO p is 0. Times are set on each entry below and must come
    // back unchanged, 0 and a negative time included.
    std::vector<SExpected> expected = {
        {"f", false, 1234, 1000000000},    {"sub", true, 3 * k + 10, 1100000000},
        {"ln", false, 3, 1200000000},      {"dl", false, 7, 1300000000},
        {"p", false, 0, 1400000000},       {"tb", false, kTwoTerabytes, 1500000000},
        {"past", false, kPastKeyScale, 0}, {"empty", true, 2 * k, -86400},
    };
    for (std::size_t i = 0; i < AwkwardNames().size(); ++i) {
        tree.File("list/" + AwkwardNames()[i], static_cast<std::int64_t>(i));
        // Name i is a file of length i, so the first awkward name is an empty file.
        expected.push_back({AwkwardNames()[i], false, static_cast<std::int64_t>(i), 1600000000 + 1});
    }
    for (const SExpected& entry : expected)
        tree.Modified("list/" + entry.name, entry.modified);
    // Lets the listing start through a link, which ListFolder must follow to the same folder.
    tree.Link("tolist", "list");

    // A trailing slash and a link must give exactly the same rows as the plain path.
    for (const char* spelling : {"list", "list/", "tolist"}) {
        SCOPED_TRACE(spelling);
        const SFolderListing listing = m_pWalker->ListFolder(tree.Path(spelling), Control(k));
        // ASSERT, so the row checks are skipped when nothing was listed.
        ASSERT_TRUE(listing.listed);
        EXPECT_EQ(listing.error, 0);
        EXPECT_FALSE(listing.cancelled);
        // Dots are not listed as rows, so the count is exactly the expected rows.
        EXPECT_EQ(listing.entries.size(), expected.size());
        for (const SExpected& want : expected) {
            const SFolderEntry* got = FindEntry(listing, want.name);
            ASSERT_NE(got, nullptr) << "not listed: '" << want.name << "'";
            EXPECT_EQ(got->isFolder, want.isFolder) << want.name;
            EXPECT_EQ(got->size, want.size) << want.name;
            EXPECT_EQ(got->modified, want.modified) << want.name;
        }
    }
}

// Each listed entry carries the identity its own status has (a link's, not
// what it points to; two names of one file share it), and the listing the
// identity of the folder it read, however that folder was named.
TEST_P(WalkerTest, GivesEachEntryAndTheListedFolderTheirIdentity) {
    CTempTree tree;
    tree.Folder("list");
    tree.File("list/f", 10);
    tree.Folder("list/sub");
    tree.File("list/sub/inner", 10);
    tree.Folder("list/empty");
    tree.Link("list/ln", "sub");
    tree.Link("list/dl", "nowhere");
    tree.Fifo("list/p");
    // A hard link, so "f again" must carry the same identity as f, both names reaching one file.
    ASSERT_EQ(::link(tree.Path("list/f").c_str(), tree.Path("list/f again").c_str()), 0);
    for (const std::string& name : AwkwardNames())
        tree.File("list/" + name, 1);
    tree.Link("tolist", "list");

    // Takes the expected identity from stat or from lstat, as asked; a failed call is reported,
    // and the identity then holds the zeroed status fields.
    const auto identity = [](const std::string& path, bool follow) {
        struct stat status {};
        EXPECT_EQ(follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status), 0) << path;
        return SEntryIdentity{status.st_dev, status.st_ino};
    };
    // The folder's identity comes from stat, so it is the same when the folder is reached through
    // the link tolist.
    const SEntryIdentity folder = identity(tree.Path("list"), true);
    // list/sub/.. names list as well, through the parent of sub.
    for (const char* spelling : {"list", "list/", "tolist", "tolist/", "list/sub/.."}) {
        SCOPED_TRACE(spelling);
        const SFolderListing listing = m_pWalker->ListFolder(tree.Path(spelling), Control(4096));
        ASSERT_TRUE(listing.listed);
        EXPECT_TRUE(listing.hasIdentity);
        EXPECT_EQ(listing.identity, folder);
        // Seven rows (f, its hard link, sub, empty, ln, dl, p) plus one per awkward name.
        EXPECT_EQ(listing.entries.size(), 7 + AwkwardNames().size());
        for (const SFolderEntry& entry : listing.entries) {
            const std::string name(listing.Name(entry));
            EXPECT_TRUE(entry.hasIdentity) << name;
            // Each row is checked against lstat, so a link row must carry the link's own identity
            // rather than its target's.
            EXPECT_EQ(listing.Identity(entry), identity(tree.Path("list/" + name), false)) << name;
        }
    }
    // A folder that cannot be opened has no identity to give.
    const SFolderListing missing = m_pWalker->ListFolder(tree.Path("missing"), Control(4096));
    EXPECT_FALSE(missing.hasIdentity);
}

TEST_P(WalkerTest, FolderThatCannotBeOpenedIsNotListedAndTotalsZero) {
    CTempTree tree;
    tree.File("file", 100);
    tree.Fifo("fifo");
    tree.Link("dangling", "nowhere");
    tree.Link("tofile", "file");
    tree.Link("loop", "loop");
    // Each start that cannot be listed, with the errno the listing must report: ENOENT for missing
    // paths and the dangling link, ENOTDIR where a file, FIFO or link to a file stands in the
    // path, ELOOP for a link to itself.
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"missing", ENOENT},  {"missing/deeper", ENOENT}, {"file", ENOTDIR},
        {"file/", ENOTDIR},   {"file/deeper", ENOTDIR},   {"fifo", ENOTDIR},
        {"dangling", ENOENT}, {"tofile", ENOTDIR},        {"loop", ELOOP},
    };
    // Counted before the failures, so that a descriptor left open by any failed open shows in the
    // final comparison.
    const int descriptors = OpenDescriptorCount();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        const SFolderListing listing = m_pWalker->ListFolder(tree.Path(item.path), Control(4096));
        EXPECT_FALSE(listing.listed);
        EXPECT_EQ(listing.error, item.error) << std::strerror(listing.error);
        EXPECT_TRUE(listing.entries.empty());
        // The total for each of these starts must be 0 as well.
        EXPECT_EQ(m_pWalker->FolderSizeOnDisk(tree.Path(item.path), Control(4096)), 0);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// The child of RunUnprivileged cannot report through GoogleTest: each check
// that fails returns its own number.
const SWalkerKind* g_pUnprivilegedWalker = nullptr;

// Returns 0 when every check passes, otherwise the number of the first check that fails; the
// test's failure message prints the same numbers as its legend.
int WalkUnreadableAsNobody(const std::string& root) {
    constexpr std::int64_t k = 4096;
    std::unique_ptr<IFolderWalker> walker = MakeWalker(*g_pUnprivilegedWalker);
    // u holds its dots, open (2k + 10 + k, plus k), and closed and searchonly, which cannot be
    // read and so cost length 0 plus their cluster each.
    if (walker->FolderSizeOnDisk(root + "/u", Control(k)) != 2 * k + (3 * k + 10 + k) + (0 + k) + (0 + k))
        return 1;
    if (walker->FolderSizeOnDisk(root + "/u/closed", Control(k)) != 0)
        return 2;
    const SFolderListing closed = walker->ListFolder(root + "/u/closed", Control(k));
    // A mode 000 folder cannot be opened, so the listing fails with EACCES and has no rows.
    if (closed.listed || closed.error != EACCES || !closed.entries.empty())
        return 3;
    // Mode 0111 allows passing through but not reading, so listing it fails with EACCES too.
    const SFolderListing search = walker->ListFolder(root + "/u/searchonly", Control(k));
    if (search.listed || search.error != EACCES)
        return 4;
    const SFolderListing parent = walker->ListFolder(root + "/u", Control(k));
    if (!parent.listed || parent.entries.size() != 3)
        return 5;
    for (const SFolderEntry& entry : parent.entries) {
        // Only open has contents to count; the two unreadable folders are still listed as folders,
        // with size 0.
        const std::int64_t want = parent.Name(entry) == "open" ? 3 * k + 10 : 0;
        if (!entry.isFolder || entry.size != static_cast<TByteCount>(want))
            return 6;
    }
    return 0;
}

TEST_P(WalkerTest, UnreadableFolderCostsOneClusterInItsParentAndNothingInside) {
    CTempTree tree;
    tree.Folder("u");
    tree.Folder("u/open");
    tree.File("u/open/ten", 10);
    tree.Folder("u/closed");
    tree.File("u/closed/secret", 1000);
    tree.Folder("u/closed/inside");
    tree.Folder("u/searchonly");
    tree.File("u/searchonly/hidden", 1000);
    // The modes are set only after the files inside exist, since nothing could be created inside a
    // folder of mode 0.
    tree.Mode("u/closed", 0);
    tree.Mode("u/searchonly", 0111);
    // Passed through the global because the function given to RunUnprivileged takes only the root.
    g_pUnprivilegedWalker = &GetParam();
    // The walk runs in an unprivileged child, where the modes set above take effect.
    const int failed = RunUnprivileged(tree.Root(), WalkUnreadableAsNobody);
    EXPECT_EQ(failed, 0) << "1: total of the parent, 2: total of the unreadable folder, 3: listing of a "
                            "mode 000 folder, 4: listing of a mode 111 folder, 5/6: listing of the parent; "
                            "126/-1: the unprivileged child could not run";
}

TEST_P(WalkerTest, StopsAtMountPointsHoweverTheStartIsSpelled) {
    constexpr std::int64_t k = 4096;
    CTempTree tree;
    // Mount points whose names hold a space, a tab, a backslash and a newline, plus one three
    // levels down inside deep.
    const std::vector<std::string> mounts = {"m/plain", "m/with space", "m/tab\tback\\slash\nline",
                                             "m/deep/a/b"};
    tree.Folder("m");
    tree.Folder("m/plain");
    tree.Folder("m/with space");
    tree.Folder("m/tab\tback\\slash\nline");
    tree.Folder("m/deep");
    tree.Folder("m/deep/a");
    tree.Folder("m/deep/a/b");
    tree.Folder("m/keep");
    tree.File("m/keep/seven", 7);
    for (const std::string& mount : mounts) {
        // Mounting needs privileges that a test run may lack; the test is then skipped rather than
        // failed.
        if (!tree.MountTmpfs(mount))
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        tree.File(mount + "/inside", 100);
        tree.Folder(mount + "/more");
    }
    // tom is an absolute link and toplain a relative one, so both kinds are tried as starts.
    tree.Link("tom", tree.Path("m"));
    tree.Link("toplain", "m/plain");

    // Each mount point costs its cluster in its parent and nothing inside.
    const std::int64_t deep = 2 * k + (2 * k + 0 + k) + k;
    const std::int64_t keep = 3 * k + 7;
    // m holds its dots, three direct mount points at 0 + k each, and deep and keep, each with its
    // cluster.
    const std::int64_t total = 2 * k + 3 * (0 + k) + (deep + k) + (keep + k);
    const auto checkListing = [&](const SFolderListing& listing) {
        ASSERT_TRUE(listing.listed);
        ASSERT_EQ(listing.entries.size(), 5u);
        for (const SFolderEntry& entry : listing.entries) {
            const std::string_view name = listing.Name(entry);
            EXPECT_TRUE(entry.isFolder) << name;
            // Mount-point rows carry no identity, while the two ordinary folders do.
            EXPECT_EQ(entry.hasIdentity, name == "deep" || name == "keep") << name;
            EXPECT_EQ(static_cast<std::int64_t>(entry.size), name == "deep"   ? deep
                                                             : name == "keep" ? keep
                                                                              : 0)
                << name;
        }
    };

    // Three spellings of m, the last going into keep and back out, must all stop at the same mount
    // points.
    for (const std::string& spelling : {tree.Path("m"), tree.Path("m/"), tree.Path("m/keep/..")}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(m_pWalker->FolderSizeOnDisk(spelling, Control(k)), total);
        checkListing(m_pWalker->ListFolder(spelling, Control(k)));
    }
    {
        SCOPED_TRACE("through a link");
        checkListing(m_pWalker->ListFolder(tree.Path("tom"), Control(k)));
        checkListing(m_pWalker->ListFolder(tree.Path("tom/"), Control(k)));
    }
    {
        SCOPED_TRACE("relative");
        // Moves into m/keep, so .. and ../../tom are resolved against the current folder.
        const CCurrentFolder inside(tree.Path("m/keep"));
        EXPECT_EQ(m_pWalker->FolderSizeOnDisk("..", Control(k)), total);
        checkListing(m_pWalker->ListFolder("..", Control(k)));
        checkListing(m_pWalker->ListFolder("../../tom", Control(k)));
    }

    // Started on the mounted filesystem, the walk stays on that one.
    EXPECT_EQ(m_pWalker->FolderSizeOnDisk(tree.Path("m/plain"), Control(k)), 2 * k + (100 + k) + (2 * k + k));
    for (const char* spelling : {"m/plain", "toplain"}) {
        SCOPED_TRACE(spelling);
        const SFolderListing plain = m_pWalker->ListFolder(tree.Path(spelling), Control(k));
        ASSERT_TRUE(plain.listed);
        ASSERT_EQ(plain.entries.size(), 2u);
        const SFolderEntry* more = FindEntry(plain, "more");
        ASSERT_NE(more, nullptr);
        EXPECT_TRUE(more->isFolder);
        // more is an empty folder on the tmpfs, so only its dots: 2k.
        EXPECT_EQ(more->size, 2 * k);
    }

    // Once unmounted, plain is an ordinary empty folder of 2k, and its row in m grows from 0 + k
    // to 2k + k, raising m's total by 2k.
    tree.Unmount("m/plain");
    EXPECT_EQ(m_pWalker->FolderSizeOnDisk(tree.Path("m/plain"), Control(k)), 2 * k);
    EXPECT_EQ(m_pWalker->FolderSizeOnDisk(tree.Path("m"), Control(k)), total + 2 * k);
}

// Sets or clears an environment variable for the life of the object.
class CEnvironment {
  public:
    // The name pointer is kept, not copied, so the name must outlive the object. The earlier value
    // is saved for the destructor, and a null value unsets the variable.
    CEnvironment(const char* name, const char* value) : m_pName(name) {
        if (const char* before = std::getenv(name))
            m_before = before;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts the variable back as it was: reset to the saved value, or unset when there was none.
    ~CEnvironment() {
        if (m_before)
            ::setenv(m_pName, m_before->c_str(), 1);
        else
            ::unsetenv(m_pName);
    }
    // Copying is deleted so the variable is restored exactly once.
    CEnvironment(const CEnvironment&) = delete;
    CEnvironment& operator=(const CEnvironment&) = delete;

  private:
    const char* m_pName;
    // Empty when the variable was unset, which the destructor treats differently from a saved
    // value.
    std::optional<std::string> m_before;
};

TEST(ParallelWalkerTest, ThreadCountComesFromTheEnvironmentWhenItIsSensible) {
    unsigned fallback = 0;
    {
        // With the variable unset, DefaultThreads falls back to what it computes itself; that
        // value is the reference for every rejected case below.
        const CEnvironment unset("TAVRIN_THREADS", nullptr);
        fallback = CParallelWalker::DefaultThreads();
        EXPECT_GE(fallback, 1u);
        // A count of 0 asks for the default, while any given count is kept as it is.
        EXPECT_EQ(CParallelWalker(0).Threads(), fallback);
        EXPECT_EQ(CParallelWalker(3).Threads(), 3u);
    }
    // The cases accept 1, 7 and 256, and reject 0, 257, negatives, empty text, extra characters on
    // either side, fractions and a value past the integer range, each falling back to the default.
    const struct {
        const char* value;
        unsigned threads; // 0: the default without the variable
    } cases[] = {
        {"1", 1},
        {"7", 7},
        {"256", 256},
        {"0", 0},
        {"257", 0},
        {"-4", 0},
        {"", 0},
        {"8x", 0},
        {"x8", 0},
        {"4.5", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string("TAVRIN_THREADS=") + item.value);
        const CEnvironment set("TAVRIN_THREADS", item.value);
        // Both the static default and a walker built with 0 must follow each change of the
        // variable, so neither may keep the value from an earlier read.
        EXPECT_EQ(CParallelWalker::DefaultThreads(), item.threads ? item.threads : fallback);
        EXPECT_EQ(CParallelWalker(0).Threads(), item.threads ? item.threads : fallback);
    }
}

// Under a limit of the address space (ulimit -v) each thread's stack and
// malloc arena count against it: the walk takes only as many threads as
// leave half of what is free for the tree, and never none.
TEST(ParallelWalkerTest, AnAddressSpaceLimitTakesThreadsAwayButNeverTheLast) {
    // A limit of 0 stands for no limit, and used may already exceed the limit.
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const struct {
        std::uint64_t limit, used;
        unsigned wanted, threads;
    } cases[] = {
        {0, 0, 32, 32},                         // no limit
        {400 * kMiB, 150 * kMiB, 32, 1},        // 250 MiB free: one thread
        {1024 * kMiB, 304 * kMiB, 32, 5},       // 720 MiB free, half of it for threads of 72 MiB
        {64 * 1024 * kMiB, 300 * kMiB, 32, 32}, // room for all
        {100 * kMiB, 200 * kMiB, 8, 1},         // already past the limit
        {1024 * kMiB, 304 * kMiB, 3, 3},        // never more than wanted
    };
    // Half of 250 MiB free is 125, room for a single 72 MiB thread; 1024 - 304 = 720 MiB free
    // gives 360 / 72 = 5 threads; past the limit nothing is free, yet one thread remains.
    for (const auto& item : cases) {
        SCOPED_TRACE(std::to_string(item.limit / kMiB) + " MiB, " + std::to_string(item.used / kMiB) +
                     " used");
        EXPECT_EQ(CParallelWalker::ThreadsWithin(item.wanted, item.limit, item.used), item.threads);
    }
}

// Every walker test leans on the fixture removing what it built, however
// deep, locked or mounted; what it leaves behind fills the disk of the
// machine that runs the tests.
TEST(TempTreeTest, RemovesEverythingItBuilt) {
    // The root is copied out so it can be checked after the tree's destructor has run at the end
    // of the block.
    std::string root;
    {
        CTempTree tree;
        root = tree.Root();
        for (const char* folder : {"a", "a/b", "a/c", "a/c/d", "e", "locked", "locked/inner", "m"})
            tree.Folder(folder);
        for (const char* file : {"a/f", "a/b/f", "a/c/d/f", "e/f", "locked/f", "locked/inner/f"})
            tree.File(file, 3);
        tree.Link("a/up", "..");
        tree.Fifo("e/p");
        // A chain of 2000 levels, so removal has to reach far below the root.
        tree.DeepChain("e", 2000, "ab", 1);
        // inner is locked before its parent, since once locked has mode 0, nothing inside it can
        // be reached to change.
        tree.Mode("locked/inner", 0);
        tree.Mode("locked", 0);
        // A tmpfs mount is tried but not required; when it fails, the rest of the removal is still
        // checked.
        if (tree.MountTmpfs("m"))
            tree.File("m/inside", 1);
    }
    struct stat status {};
    // lstat must fail with ENOENT: the root must be gone, not merely unreadable.
    EXPECT_NE(::lstat(root.c_str(), &status), 0) << root << " is still there";
    EXPECT_EQ(errno, ENOENT);
}

TEST(WalkerAgreementTest, AllWalkersGiveTheSameTotalsAndListingsAndChangeNothing) {
    constexpr std::int64_t k = 1000;
    CTempTree tree;
    const std::vector<SSizeCase> cases = BuildMixedTree(tree, k);
    // Gives one folder a set time, so the time column of the sorted rows is compared on a known
    // value.
    tree.Modified("A", 1234567890);
    // Taken before any walk; the same snapshot after every walk shows that the walks left the tree
    // as it was.
    const std::vector<std::string> before = SnapshotTree(tree.Root());
    ASSERT_FALSE(before.empty());

    std::vector<std::int64_t> totals;
    // decltype names the row vector type that Sorted returns, so each walker's sorted listing can
    // be kept.
    std::vector<decltype(Sorted(SFolderListing{}))> listings;
    for (const SWalkerKind& kind : kWalkers) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind);
        totals.push_back(walker->FolderSizeOnDisk(tree.Root(), Control(k)));
        const SFolderListing listing = walker->ListFolder(tree.Root(), Control(k));
        EXPECT_TRUE(listing.listed);
        listings.push_back(Sorted(listing));
        // Each walker is compared with the first one, the sequential walker.
        EXPECT_EQ(totals.back(), totals.front());
        EXPECT_EQ(listings.back(), listings.front());
    }
    EXPECT_EQ(totals.front(), cases.back().expected);
    // Rebuilds the root total from the listing alone: the root's dots plus each row's size and
    // cluster, which must match the hand-worked total.
    std::int64_t listedTotal = 2 * k;
    for (const auto& row : listings.front())
        listedTotal += std::get<2>(row) + k;
    EXPECT_EQ(listedTotal, cases.back().expected);
    EXPECT_EQ(SnapshotTree(tree.Root()), before);
}

// Each level of the chain holds "." and ".." and its child, whose entry
// costs one cluster more: 3k a level, plus the leaf and its cluster.
constexpr int kDeepLevels = 3000;
constexpr std::int64_t kLeafLength = 12345;

std::int64_t DeepChainTotal(std::int64_t k) {
    // Also counts the folder holding the chain: its dots and the chain's cluster give the extra 3k
    // beyond 3k per level. With k = 4096 this is 12288 · 3001 + 12345 = 36,888,633.
    return 3 * k * (kDeepLevels + 1) + kLeafLength;
}

TEST(WalkerDepthTest, ChainFarBeyondPathMaxIsCountedExactlyAndLeavesNoDescriptorOpen) {
    constexpr std::int64_t k = 4096;
    CTempTree tree;
    tree.Folder("small");
    // The chain starts in the root, beside small.
    tree.DeepChain("", kDeepLevels, "ab", kLeafLength);
    // Each level adds at least three characters to the path, ab and a slash, so the deepest path
    // is longer than PATH_MAX.
    static_assert(kDeepLevels * 3 > PATH_MAX);

    // The walkers are kept alive across the checks, so the pools they made during warm-up are
    // already included in descriptors.
    std::vector<std::unique_ptr<IFolderWalker>> walkers;
    for (const SWalkerKind& kind : kWalkers) {
        walkers.push_back(MakeWalker(kind));
        // The pools and any lazily opened files of the libraries settle here.
        walkers.back()->FolderSizeOnDisk(tree.Path("small"), Control(k));
        walkers.back()->ListFolder(tree.Root(), Control(k));
    }
    const int descriptors = OpenDescriptorCount();
    ASSERT_GT(descriptors, 0);
    for (std::size_t i = 0; i < walkers.size(); ++i) {
        SCOPED_TRACE(kWalkers[i].name);
        // The root holds its dots, small (2k + k) and the chain's row with its cluster: 2k + 3k +
        // (D - 3k) + k = D + 3k.
        EXPECT_EQ(walkers[i]->FolderSizeOnDisk(tree.Root(), Control(k)), DeepChainTotal(k) + 3 * k);
        const SFolderListing listing = walkers[i]->ListFolder(tree.Root(), Control(k));
        ASSERT_TRUE(listing.listed);
        const SFolderEntry* chain = FindEntry(listing, "ab");
        ASSERT_NE(chain, nullptr);
        EXPECT_TRUE(chain->isFolder);
        // The chain's own total, without the holding folder's dots and cluster that DeepChainTotal
        // includes.
        EXPECT_EQ(chain->size, DeepChainTotal(k) - 3 * k);
        // Checked after each walker, so a descriptor left open points to the walker that left it.
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

// A tree both deep and bushy: kBushyChains chains of kBushyLevels folders,
// each level with two side folders of one 1-byte file beside the next level.
constexpr int kBushyChains = 8;
constexpr int kBushyLevels = 100;

// Each level of a chain holds s1 and s2, each with a 1-byte file, and s0, which is the next level;
// the last s0 is left empty.
void BuildBushyTree(CTempTree& tree, const std::string& top) {
    tree.Folder(top);
    for (int chain = 0; chain < kBushyChains; ++chain) {
        std::string level = top + "/c" + std::to_string(chain);
        tree.Folder(level);
        for (int depth = 0; depth < kBushyLevels; ++depth) {
            for (const char* side : {"/s1", "/s2"}) {
                tree.Folder(level + side);
                tree.File(level + side + "/f", 1);
            }
            level += "/s0";
            tree.Folder(level);
        }
    }
}

// One chain's total: each level holds its dots, two sides of 3k + 1 and the
// next level, each with its cluster; the last level is empty.
std::int64_t BushyChainTotal(std::int64_t k) {
    // With k = 1000 a level costs 2000 + 2 · 4001 + 1000 = 11002, so one chain totals 100 · 11002
    // + 2000 = 1,102,200.
    return kBushyLevels * (2 * k + 2 * (3 * k + 1 + k) + k) + 2 * k;
}

int WalkWithFewDescriptors(const std::string& root) {
    // A small fraction of what a walk keeping one descriptor per level would
    // need, and still several times what a bounded walk needs. A walk that
    // runs short must not count what it could not open as empty.
    const struct rlimit limit { 128, 128 };
    // Lowers both the soft and the hard limit to 128 for the rest of this child; a result of 100
    // tells the parent that the limit could not be set.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 100;
    constexpr std::int64_t k = 1000;
    // With k = 1000: 2000 + 8 · (1,102,200 + 1000) = 8,827,600.
    const std::int64_t bushy = 2 * k + kBushyChains * (BushyChainTotal(k) + k);
    int failed = 0;
    // bit doubles for each walker, so the result shows which walkers miscounted, in kWalkers
    // order.
    int bit = 1;
    // The child cannot report through GoogleTest; what it writes to standard
    // error shows in the test's output.
    const auto check = [&](const char* walker, const char* what, std::int64_t got, std::int64_t want) {
        if (got == want)
            return;
        std::fprintf(stderr, "%s: %s is %lld, expected %lld\n", walker, what, static_cast<long long>(got),
                     static_cast<long long>(want));
        failed |= bit;
    };
    for (const SWalkerKind& kind : kWalkers) {
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind);
        check(kind.name, "the chain's total", walker->FolderSizeOnDisk(root + "/chain", Control(k)),
              DeepChainTotal(k));
        check(kind.name, "the bushy tree's total", walker->FolderSizeOnDisk(root + "/bushy", Control(k)),
              bushy);
        const SFolderListing listing = walker->ListFolder(root + "/bushy", Control(k));
        std::int64_t listed = 2 * k;
        // Rebuilds the total from the listing: the dots plus each row's size and cluster.
        for (const SFolderEntry& entry : listing.entries)
            listed += entry.size + k;
        check(kind.name, "the bushy tree's listed total", listed, bushy);
        bit <<= 1;
    }
    return failed;
}

TEST(WalkerDepthTest, DeepTreesAreCountedExactlyWithFewDescriptors) {
    CTempTree tree;
    tree.Folder("chain");
    // The chain sits inside chain, so its total is exactly DeepChainTotal, which counts the
    // holding folder.
    tree.DeepChain("chain", kDeepLevels, "ab", kLeafLength);
    BuildBushyTree(tree, "bushy");
    // Runs in a child, so the lowered descriptor limit does not hold for the tests that follow.
    EXPECT_EQ(RunInChild(tree.Root(), WalkWithFewDescriptors), 0)
        << "a bit for each walker that miscounted under a limit of 128 descriptors: 1 sequential, 2/4/8 "
           "parallel with 1/2/8 threads; 100: the limit could not be set";
}

TEST(WalkerWidthTest, FolderOfHundredThousandFilesIsCountedAndListedWhole) {
    constexpr std::int64_t k = 1000;
    constexpr int kFiles = 100000;
    CTempTree tree;
    tree.Folder("many");
    std::vector<std::string> names;
    names.reserve(kFiles);
    std::int64_t lengths = 0;
    char name[16];
    for (int i = 0; i < kFiles; ++i) {
        // Zero-padded to six digits, so sorting the names as text keeps their numeric order and
        // the sorted listing can be compared with names directly.
        std::snprintf(name, sizeof name, "f%06d", i);
        names.emplace_back(name);
        tree.File("many/" + names.back(), i % 3);
        // Lengths cycle 0, 1, 2; over 100,000 files they sum to 99,999.
        lengths += i % 3;
    }
    // many holds its dots and each file with its cluster.
    const std::int64_t many = 2 * k + kFiles * k + lengths;

    for (const SWalkerKind& kind : kWalkers) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind);
        // The root holds its dots and many with its cluster.
        EXPECT_EQ(walker->FolderSizeOnDisk(tree.Root(), Control(k)), 2 * k + many + k);
        const SFolderListing listing = walker->ListFolder(tree.Path("many"), Control(k));
        ASSERT_TRUE(listing.listed);
        ASSERT_EQ(listing.entries.size(), static_cast<std::size_t>(kFiles));
        std::vector<std::string> listed;
        listed.reserve(kFiles);
        std::int64_t sum = 0;
        for (const SFolderEntry& entry : listing.entries) {
            listed.emplace_back(listing.Name(entry));
            sum += entry.size;
            EXPECT_FALSE(entry.isFolder);
        }
        // Rows may come in any order, so they are sorted before the comparison.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, names);
        EXPECT_EQ(sum, lengths);
    }
}

// Progress comes every 16,384 entries; this tree has about three times as
// many, spread over folders that several threads walk at once.
constexpr int kProgressFolders = 48;
constexpr int kProgressFiles = 1000;

// Folders d00 to d47, each with 1000 empty files, so only clusters add up.
void BuildProgressTree(CTempTree& tree) {
    char name[32];
    for (int folder = 0; folder < kProgressFolders; ++folder) {
        std::snprintf(name, sizeof name, "d%02d", folder);
        tree.Folder(name);
        for (int file = 0; file < kProgressFiles; ++file)
            tree.File(std::string(name) + "/f" + std::to_string(file), 0);
    }
}

TEST(WalkerProgressTest, ReportsComeOneAtATimeAndCancelStopsTheWalk) {
    constexpr std::int64_t k = 1000;
    // A folder is its two dots and 1000 files, each costing a cluster and no length.
    constexpr std::int64_t folderTotal = (2 + kProgressFiles) * k;
    CTempTree tree;
    BuildProgressTree(tree);
    // The pools and any lazily opened files of the libraries settle here.
    for (const SWalkerKind& kind : kWalkers)
        MakeWalker(kind)->FolderSizeOnDisk(tree.Path("d00"), Control(k));
    // Taken after warm-up, so the pools set up by the first walks are not taken for leaks.
    const int descriptors = OpenDescriptorCount();

    for (const SWalkerKind& kind : kWalkers) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind);

        // Reports: never two at once, counts that only grow.
        std::mutex lock;
        std::vector<std::uint64_t> reports;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        SWalkControl control = Control(k);
        // inside counts the callers present at once; a second caller arriving while one is inside
        // sets overlapped.
        control.progress = [&](std::uint64_t entries) {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            for (int i = 0; i < 1000; ++i)
                std::this_thread::yield(); // widen the window for a second caller
            {
                const std::lock_guard<std::mutex> guard(lock);
                reports.push_back(entries);
            }
            inside.fetch_sub(1);
        };
        // The root: its dots plus 48 folders, each with its total and a cluster.
        EXPECT_EQ(walker->FolderSizeOnDisk(tree.Root(), control),
                  2 * k + kProgressFolders * (folderTotal + k));
        EXPECT_FALSE(overlapped);
        ASSERT_FALSE(reports.empty());
        // The first report comes only once 16,384 entries have been passed.
        EXPECT_GE(reports.front(), 16384u);
        // Reports from several threads must still rise in order. The ceiling below is 48 · 1002
        // entries inside the folders plus 48 folder rows plus the root's 2 dots: 48,146.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        // Every listed entry of every folder, dots included, and no more.
        EXPECT_LE(reports.back(),
                  static_cast<std::uint64_t>(kProgressFolders * (kProgressFiles + 2) + kProgressFolders + 2));

        // Cancel while the walk waits inside its first report.
        std::atomic<bool> cancel{false};
        // reached carries the first report's count to the test; release holds the walk inside that
        // report until cancel is set, so the stop arrives while the walk is still under way.
        std::promise<std::uint64_t> reached;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Only the first report blocks; later reports from other threads return at once.
        std::atomic<bool> first{true};
        SWalkControl cancelled = Control(k);
        cancelled.cancel = &cancel;
        cancelled.progress = [&](std::uint64_t entries) {
            if (first.exchange(false)) {
                reached.set_value(entries);
                released.wait();
            }
        };
        // The listing runs on another thread, since its first report blocks until this thread
        // releases it.
        std::future<SFolderListing> walk =
            std::async(std::launch::async, [&] { return walker->ListFolder(tree.Root(), cancelled); });
        std::future<std::uint64_t> report = reached.get_future();
        // Polls for the first report but stops waiting if the walk ends without one, so a walk
        // that never reports cannot hang the test.
        while (report.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            if (walk.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                break;
        }
        const bool reported = report.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        // Cancel is set before the release, so the walk sees it as soon as it leaves the report.
        cancel = true;
        release.set_value();
        const SFolderListing listing = walk.get();
        ASSERT_TRUE(reported) << "the walk ended without a progress report";
        EXPECT_GE(report.get(), 16384u);
        // A cancelled listing still counts as listed; as the flat-folder test shows, its rows
        // remain, some of them left incomplete.
        EXPECT_TRUE(listing.listed);
        EXPECT_TRUE(listing.cancelled);

        // No state survives a cancelled call, descriptors included.
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        // A fresh listing with the same walker must come out whole, so nothing from the cancelled
        // walk carries over.
        const SFolderListing again = walker->ListFolder(tree.Root(), Control(k));
        EXPECT_FALSE(again.cancelled);
        ASSERT_EQ(again.entries.size(), static_cast<std::size_t>(kProgressFolders));
        for (const SFolderEntry& entry : again.entries)
            EXPECT_EQ(static_cast<std::int64_t>(entry.size), folderTotal) << again.Name(entry);
    }
}

} // namespace

namespace {

// What a listing row should hold, worked out with lstat and readdir alone.
struct SExpectedRow {
    bool isFolder;
    std::int64_t size;
    std::int64_t modified;

    // The defaulted == lets whole maps of rows be compared with EXPECT_EQ.
    bool operator==(const SExpectedRow&) const = default;
};

// Lets failure messages print a row as its type, size and time.
void PrintTo(const SExpectedRow& row, std::ostream* out) {
    *out << (row.isFolder ? "folder " : "file ") << row.size << " @" << row.modified;
}

// A folder's total by the rules: each entry, dots included, costs its length
// (a sub-folder its own total) plus one cluster.
std::int64_t IndependentTotal(const std::string& folder, std::int64_t k) {
    // A folder that cannot be opened totals 0, as the walkers' totals do.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::int64_t total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat status {};
        // The dots cost only a cluster, never a length of their own.
        if (name == "." || name == "..") {
            total += k;
        } else if (::lstat((folder + "/" + name).c_str(), &status) == 0) {
            // Only real folders are recursed into; files, links and FIFOs count their st_size.
            total +=
                (S_ISDIR(status.st_mode) ? IndependentTotal(folder + "/" + name, k) : status.st_size) + k;
        }
    }
    ::closedir(dir);
    return total;
}

std::map<std::string, SExpectedRow> IndependentListing(const std::string& folder, std::int64_t k) {
    // Keyed by name, so the map's order makes the comparison independent of the walker's row
    // order.
    std::map<std::string, SExpectedRow> rows;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened is a failure here, unlike in IndependentTotal.
    EXPECT_NE(dir, nullptr) << folder;
    if (!dir)
        return rows;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        EXPECT_EQ(::lstat((folder + "/" + name).c_str(), &status), 0) << name;
        const bool isFolder = S_ISDIR(status.st_mode);
        // Folder rows carry their independent total, as the walkers' listings do; other rows carry
        // their length. The time is st_mtime in whole seconds.
        rows[name] = {isFolder, isFolder ? IndependentTotal(folder + "/" + name, k) : status.st_size,
                      status.st_mtime};
    }
    ::closedir(dir);
    return rows;
}

// Asked which folder it reads, a walk answers once, with the path of a
// folder below the listed one that it was reading; not asked, it says
// nothing, however many folders it reads.
TEST_P(WalkerTest, SaysWhichFolderItReadsOnlyWhenAsked) {
    CTempTree first;
    first.Folder("a");
    first.Folder("a/b");
    first.File("a/b/f", 10);
    CTempTree second;
    second.Folder("d");
    second.Folder("d/e");
    // Resolves the expected paths, so a temporary root reached through a link still compares
    // equal; if realpath fails, the path is kept as given.
    const auto real = [](const std::string& path) {
        char resolved[PATH_MAX];
        return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    };
    CFolderBeingRead reading; // asked from the start
    SWalkControl control = Control(1000);
    control.reading = &reading;
    EXPECT_TRUE(m_pWalker->ListFolder(first.Path(""), control).listed);
    // Take returns the answer and, as the next part shows, asks the question again.
    const std::string answered = reading.Take();
    // Either folder below the listed one may be the one being read when the question is seen.
    EXPECT_TRUE(answered == real(first.Path("a")) || answered == real(first.Path("a/b"))) << answered;

    // Asked again by Take: answered by the next walk, but not once more.
    reading.Answer("given");
    // The answer put in by hand is replaced by this walk's, since Take below returns a folder of
    // second; the walk of first that follows adds nothing.
    EXPECT_TRUE(m_pWalker->ListFolder(second.Path(""), control).listed);
    EXPECT_TRUE(m_pWalker->ListFolder(first.Path(""), control).listed);
    const std::string again = reading.Take();
    EXPECT_TRUE(again == real(second.Path("d")) || again == real(second.Path("d/e"))) << again;
}

// Status is taken in chunks of 4,096 entries; these folders span several.
constexpr int kWideFiles = 5000;
constexpr int kFlatFiles = 40000;

TEST_P(WalkerTest, WideFolderIsListedExactlyAsAnIndependentReadingGivesIt) {
    constexpr std::int64_t k = 1000;
    CTempTree tree;
    tree.Folder("wide");
    // Lengths (i · 37) mod 5000 spread the sizes over the range, and every 97th file gets a time
    // of its own.
    for (int i = 0; i < kWideFiles; ++i) {
        const std::string name = "wide/f" + std::to_string(i);
        tree.File(name, (i * 37) % 5000);
        if (i % 97 == 0)
            tree.Modified(name, 1000000000 + i);
    }
    for (const char* folder : {"wide/sub1", "wide/sub2", "wide/sub3"}) {
        tree.Folder(folder);
        tree.File(std::string(folder) + "/inner", 777);
        tree.Folder(std::string(folder) + "/deeper");
        tree.File(std::string(folder) + "/deeper/leaf", 12345);
    }
    tree.Modified("wide/sub2", 1234567890);
    tree.Link("wide/link", "sub1");
    tree.Fifo("wide/fifo");
    // Worked out before the walk: kWideFiles files plus the three subs, the link and the FIFO.
    const std::map<std::string, SExpectedRow> expected = IndependentListing(tree.Path("wide"), k);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWideFiles + 5));

    std::atomic<std::uint64_t> counted{0};
    SWalkControl control = Control(k);
    // counted is raised as statuses are taken, across all threads.
    control.counted = &counted;
    const SFolderListing listing = m_pWalker->ListFolder(tree.Path("wide"), control);
    EXPECT_TRUE(listing.listed);
    EXPECT_FALSE(listing.cancelled);
    std::map<std::string, SExpectedRow> listed;
    for (const SFolderEntry& entry : listing.entries) {
        const std::string name(listing.Name(entry));
        // A finished walk leaves every row complete, with a time, not a mount point, and with no
        // unreadable count.
        EXPECT_TRUE(entry.complete) << name;
        EXPECT_TRUE(entry.hasModified) << name;
        EXPECT_FALSE(entry.mountPoint) << name;
        EXPECT_EQ(entry.unreadable, 0u) << name;
        EXPECT_TRUE(listed
                        .emplace(name, SExpectedRow{entry.isFolder, static_cast<std::int64_t>(entry.size),
                                                    entry.modified})
                        .second)
            << "listed twice: " << name;
    }
    // The counted sum below: 5005 rows, plus 7 in each sub (its dots, inner, deeper, deeper's dots
    // and leaf), which gives 5026.
    EXPECT_EQ(listed, expected);
    // Every row, and every entry of the three sub-trees (dots included).
    EXPECT_EQ(counted.load(), static_cast<std::uint64_t>(kWideFiles + 5 + 3 * (2 + 2 + 2 + 1)));
}

// Builds one flat folder of 40,000 files once for the whole suite, shared by every walker kind;
// each test makes its own walker.
class CFlatFolderTest : public ::testing::TestWithParam<SWalkerKind> {
  protected:
    static void SetUpTestSuite() {
        s_pTree = new CTempTree;
        s_pTree->Folder("flat");
        // Lengths are i mod 10, so a row's size can be checked from its name.
        for (int i = 0; i < kFlatFiles; ++i)
            s_pTree->File("flat/f" + std::to_string(i), i % 10);
    }
    static void TearDownTestSuite() {
        delete s_pTree;
        s_pTree = nullptr;
    }

    static CTempTree* s_pTree;
};

CTempTree* CFlatFolderTest::s_pTree = nullptr;

INSTANTIATE_TEST_SUITE_P(Walkers, CFlatFolderTest, ::testing::ValuesIn(kWalkers), WalkerName);

TEST_P(CFlatFolderTest, ProgressCountsTheRowsAsTheirStatusIsTaken) {
    const std::unique_ptr<IFolderWalker> walker = MakeWalker(GetParam());
    std::atomic<std::uint64_t> counted{0};
    std::vector<std::uint64_t> reports;
    SWalkControl control = Control(1000);
    control.counted = &counted;
    // Appends without a lock, relying on reports never overlapping, as WalkerProgressTest checks.
    control.progress = [&](std::uint64_t entries) { reports.push_back(entries); };
    const SFolderListing listing = walker->ListFolder(s_pTree->Path("flat"), control);
    ASSERT_EQ(listing.entries.size(), static_cast<std::size_t>(kFlatFiles));
    EXPECT_EQ(counted.load(), static_cast<std::uint64_t>(kFlatFiles));
    // A report at each 16,384 entries passed, never beyond the count.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_GE(reports.front(), 16384u);
    EXPECT_GE(reports.back(), 32768u);
    EXPECT_LE(reports.back(), static_cast<std::uint64_t>(kFlatFiles));
}

TEST_P(CFlatFolderTest, StopFromTheFirstReportLeavesTheRowsNotReachedIncomplete) {
    const std::unique_ptr<IFolderWalker> walker = MakeWalker(GetParam());
    std::atomic<bool> cancel{false};
    std::atomic<std::uint64_t> counted{0};
    std::uint64_t first = 0;
    SWalkControl control = Control(1000);
    control.cancel = &cancel;
    control.counted = &counted;
    // exchange sets cancel on the first report and returns false only that once, so first keeps
    // the count of that report.
    control.progress = [&](std::uint64_t entries) {
        if (!cancel.exchange(true))
            first = entries;
    };
    const SFolderListing listing = walker->ListFolder(s_pTree->Path("flat"), control);
    EXPECT_TRUE(listing.listed);
    EXPECT_TRUE(listing.cancelled);
    ASSERT_EQ(listing.entries.size(), static_cast<std::size_t>(kFlatFiles));
    EXPECT_GE(first, 16384u);
    std::uint64_t complete = 0;
    for (const SFolderEntry& entry : listing.entries) {
        if (entry.complete) {
            ++complete;
            EXPECT_TRUE(entry.hasModified) << listing.Name(entry);
            // A complete row's size must be its file's length: i mod 10, with i read from the name
            // after the f.
            EXPECT_EQ(static_cast<std::int64_t>(entry.size),
                      std::stoll(std::string(listing.Name(entry)).substr(1)) % 10);
        } else {
            // Never looked at: no length, no time, not counted unreadable.
            EXPECT_FALSE(entry.hasModified);
            EXPECT_EQ(entry.size, 0u);
            EXPECT_EQ(entry.unreadable, 0u);
        }
    }
    // The stop is seen between chunks of 4,096 statuses: what was done before
    // it is counted, and each thread ends at most the chunk it holds, so with
    // few threads most of the folder is left. (Eight threads on a slow
    // machine may all be holding a chunk when the stop comes.)
    EXPECT_EQ(counted.load(), complete);
    EXPECT_GE(complete, first);
    // The sequential walker has a thread count of 0 but still holds one chunk, hence the max with
    // 1. For Parallel2, a first report at 16,384 allows at most 16,384 + 8,192 complete rows.
    const std::uint64_t inFlight = std::max(1u, GetParam().threads) * 4096u;
    EXPECT_LE(complete, first + inFlight);
    // Only when the chunks in flight cannot reach the end of the folder must some rows be left
    // incomplete.
    if (first + inFlight < static_cast<std::uint64_t>(kFlatFiles)) {
        EXPECT_LT(complete, static_cast<std::uint64_t>(kFlatFiles));
    }
}

} // namespace

namespace {

// Records what a walk tells of its rows, from whichever threads tell it.
class CRowRecorder : public IRowObserver {
  public:
    // Records how often the listing is told and its row count, and whether any row was told before
    // it.
    void Listed(const SFolderListing& listing) override {
        const std::lock_guard<std::mutex> guard(m_lock);
        ++m_nListed;
        m_nListedRows = listing.entries.size();
        m_bWalkedFirst = m_bWalkedFirst || !m_walked.empty();
    }
    // The row is recorded under the lock, and the hook runs after the lock is released, so a hook
    // that sets cancel does not run while holding it.
    void RowWalked(std::size_t index, const SFolderEntry& entry) override {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_walked.emplace_back(index, entry);
        }
        if (m_fnWalked)
            m_fnWalked();
    }

    std::mutex m_lock;
    int m_nListed = 0;
    std::size_t m_nListedRows = 0;
    bool m_bWalkedFirst = false; // a row was told before the listing
    std::vector<std::pair<std::size_t, SFolderEntry>> m_walked;
    // Runs after each row is recorded; the stopped case uses it to set cancel.
    std::function<void()> m_fnWalked;
};

// A listing tells its observer of itself once, then of each folder it walks
// once, from whichever thread ends that folder's walk, with the row exactly
// as the listing gives it in the end; a stopped walk too, the folders it cut
// short or never began told incomplete. Files, links and empty folders are
// whole in the listing told; a folder whose sub-folders are spread over the
// threads is told only once the last of them is summed.
TEST_P(WalkerTest, TellsEachWalkedRowOnceAsTheListingGivesIt) {
    constexpr std::int64_t k = 4096;
    CTempTree tree;
    tree.File("loose", 5000);
    tree.Folder("empty");
    tree.Folder("small");
    tree.File("small/f", 10);
    tree.Folder("big");
    // 24 parts in big, each with a nested folder of three files, so that big's sub-folders can
    // spread over several threads.
    for (int i = 0; i < 24; ++i) {
        const std::string folder = "big/part" + std::to_string(i);
        tree.Folder(folder);
        tree.Folder(folder + "/deeper");
        for (int j = 0; j < 3; ++j)
            tree.File(folder + "/deeper/f" + std::to_string(j), 1000 * (i + 1));
    }
    for (int i = 0; i < 6; ++i) {
        tree.Folder("row" + std::to_string(i));
        tree.Folder("row" + std::to_string(i) + "/inner");
        tree.File("row" + std::to_string(i) + "/inner/f", 100 * i);
    }
    tree.Link("link", "big");
    // A plain listing with no observer; in the whole walk, each told row's size must match it.
    const SFolderListing plain = m_pWalker->ListFolder(tree.Root(), Control(k));

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped after the first row" : "whole");
        CRowRecorder rows;
        std::atomic<bool> cancel{false};
        // The first row told sets cancel, which stops the rest of the walk.
        if (stop)
            rows.m_fnWalked = [&] { cancel = true; };
        SWalkControl control = Control(k);
        control.rows = &rows;
        control.cancel = &cancel;
        const SFolderListing listing = m_pWalker->ListFolder(tree.Root(), control);
        // (A stop may come when every row is summed already.)
        if (!stop) {
            EXPECT_FALSE(listing.cancelled);
        }
        EXPECT_EQ(rows.m_nListed, 1);
        EXPECT_EQ(rows.m_nListedRows, listing.entries.size());
        EXPECT_FALSE(rows.m_bWalkedFirst);
        std::map<std::string, SFolderEntry> told;
        // Each told index must fall inside the final listing and name a row told only once.
        for (const auto& [index, entry] : rows.m_walked) {
            ASSERT_LT(index, listing.entries.size());
            const std::string name(listing.Name(listing.entries[index]));
            EXPECT_TRUE(told.emplace(name, entry).second) << name << " told twice";
        }
        std::vector<std::string> folders;
        for (const SFolderEntry& entry : listing.entries) {
            const std::string name(listing.Name(entry));
            // Files and the link are never told, as they are whole in the listing from the start.
            if (!entry.isFolder) {
                EXPECT_EQ(told.count(name), 0u) << name;
                continue;
            }
            folders.push_back(name);
            const auto at = told.find(name);
            ASSERT_NE(at, told.end()) << name << " never told";
            // Every field of a told row must equal the final row's, so nothing changes after the
            // row is told.
            EXPECT_EQ(at->second.size, entry.size) << name;
            EXPECT_EQ(at->second.complete, entry.complete) << name;
            EXPECT_EQ(at->second.unreadable, entry.unreadable) << name;
            EXPECT_EQ(at->second.mountPoint, entry.mountPoint) << name;
            EXPECT_EQ(at->second.nameOffset, entry.nameOffset) << name;
            EXPECT_FALSE(at->second.counting) << name;
            if (!stop) {
                EXPECT_TRUE(entry.complete) << name;
                EXPECT_EQ(entry.size, FindEntry(plain, name)->size) << name;
            }
        }
        EXPECT_EQ(told.size(), folders.size());
        // empty, small, big and row0 to row5 make nine folders; link is not one of them.
        EXPECT_EQ(folders.size(), 9u);
    }
}

} // namespace
