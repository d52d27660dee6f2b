// The walkers under conditions a hostile user or a busy desktop makes:
// signals, few threads, few descriptors, huge files, mounts of every kind,
// entries without status, a stop, paths longer than the system takes.

#include "ProcessCounts.h"
#include "TempTree.h"
#include "analysis/FolderWalker.h"
#include "platform/ParallelWalker.h"
#include "platform/SequentialWalker.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct SKind {
    const char* name;
    unsigned threads; // 0: the sequential walker
};

constexpr SKind kKinds[] = {{"sequential", 0}, {"parallel 1", 1}, {"parallel 4", 4}};

std::unique_ptr<IFolderWalker> MakeWalker(const SKind& kind, bool startWide = false) {
    if (kind.threads == 0)
        return std::make_unique<CSequentialWalker>();
    return std::make_unique<CParallelWalker>(kind.threads, startWide);
}

SWalkControl Control(std::int32_t clusterSize) {
    SWalkControl control;
    control.clusterSize = clusterSize;
    return control;
}

// A listing reduced to what must agree between walks.
struct SRow {
    std::string name;
    bool isFolder;
    TByteCount size;
    std::uint64_t unreadable;
    bool hasModified;
    bool mountPoint;
    bool complete;
    bool operator==(const SRow&) const = default;
    bool operator<(const SRow& other) const { return name < other.name; }
};

std::vector<SRow> Rows(const SFolderListing& listing) {
    std::vector<SRow> rows;
    for (const SFolderEntry& entry : listing.entries)
        rows.push_back({std::string(listing.Name(entry)), entry.isFolder, entry.size, entry.unreadable,
                        entry.hasModified, entry.mountPoint, entry.complete});
    std::sort(rows.begin(), rows.end());
    return rows;
}

const SRow* FindRow(const std::vector<SRow>& rows, const std::string& name) {
    for (const SRow& row : rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

TByteCount ListedTotal(const SFolderListing& listing, TByteCount k) {
    TByteCount total = 2 * k;
    for (const SFolderEntry& entry : listing.entries)
        total += entry.size + k;
    return total;
}

// folders x files, each file named long enough that one folder takes several
// directory reads.
void BuildWideTree(CTempTree& tree, int folders, int files, const std::string& top = "") {
    const std::string padding(40, 'n');
    for (int folder = 0; folder < folders; ++folder) {
        const std::string name = (top.empty() ? "" : top + "/") + "d" + std::to_string(folder);
        tree.Folder(name);
        for (int file = 0; file < files; ++file)
            tree.File(name + "/" + padding + std::to_string(file), file % 7);
    }
}

// ---------------------------------------------------------------------------
// Signals: a directory read comes back short whenever a signal is pending.

std::atomic<std::uint64_t> g_nSignals{0};

void OnHarmlessSignal(int) {
    g_nSignals.fetch_add(1, std::memory_order_relaxed);
}

// Sends SIGUSR1 to every thread of the process, over and over, until told
// to stop.
class CSignalStorm {
  public:
    explicit CSignalStorm(bool restart) {
        struct sigaction action {};
        action.sa_handler = OnHarmlessSignal;
        action.sa_flags = restart ? SA_RESTART : 0;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &m_before);
        m_thread = std::thread([this] { Run(); });
    }
    ~CSignalStorm() {
        m_bStop = true;
        m_thread.join();
        ::sigaction(SIGUSR1, &m_before, nullptr);
    }
    CSignalStorm(const CSignalStorm&) = delete;
    CSignalStorm& operator=(const CSignalStorm&) = delete;

  private:
    void Run() {
        const pid_t self = ::getpid();
        const pid_t me = static_cast<pid_t>(::syscall(SYS_gettid));
        while (!m_bStop) {
            DIR* tasks = ::opendir("/proc/self/task");
            if (!tasks)
                continue;
            while (const dirent* task = ::readdir(tasks)) {
                const pid_t tid = static_cast<pid_t>(std::atoi(task->d_name));
                if (tid > 0 && tid != me)
                    ::syscall(SYS_tgkill, self, tid, SIGUSR1);
            }
            ::closedir(tasks);
        }
    }

    struct sigaction m_before {};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// Some seconds: the signals must land while directory reads are under way,
// so the tree takes thousands of them.
TEST(WalkerSignalTest, SignalsSentToEveryThreadLoseNoEntry) {
    constexpr std::int64_t k = 1000;
    CTempTree tree;
    BuildWideTree(tree, 40, 1500);
    for (int folder = 0; folder < 300; ++folder)
        tree.Folder("d0/s" + std::to_string(folder));

    for (const SKind& kind : {kKinds[0], kKinds[2]}) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind);
        const TByteCount quiet = walker->FolderSizeOnDisk(tree.Root(), Control(k));
        const std::vector<SRow> quietRows = Rows(walker->ListFolder(tree.Root(), Control(k)));
        for (const bool restart : {false, true}) {
            SCOPED_TRACE(restart ? "SA_RESTART" : "no SA_RESTART");
            const std::uint64_t before = g_nSignals.load();
            const CSignalStorm storm(restart);
            EXPECT_EQ(ToDecimal(walker->FolderSizeOnDisk(tree.Root(), Control(k))), ToDecimal(quiet));
            const SFolderListing listing = walker->ListFolder(tree.Root(), Control(k));
            EXPECT_TRUE(listing.listed);
            EXPECT_TRUE(Rows(listing) == quietRows);
            EXPECT_GT(g_nSignals.load(), before) << "no signal arrived";
        }
    }
}

// ---------------------------------------------------------------------------
// Threads that cannot be started.

std::vector<SRow> g_expectedRows;

int WalkWithoutNewThreads(const std::string& root) {
    // No process of this user may be added: every thread start fails.
    const struct rlimit none { 1, 1 };
    if (::setrlimit(RLIMIT_NPROC, &none) != 0)
        return 100;
    bool refused = false;
    try {
        std::thread([] {}).join();
    } catch (const std::system_error&) {
        refused = true;
    }
    if (!refused)
        return 101;
    for (const unsigned threads : {2u, 8u}) {
        CParallelWalker walker(threads, true);
        const SFolderListing listing = walker.ListFolder(root, Control(1000));
        if (!listing.listed || listing.walkError != 0 || !(Rows(listing) == g_expectedRows))
            return static_cast<int>(threads);
    }
    return 0;
}

TEST(WalkerThreadTest, WalkGoesOnWithTheThreadsItCouldStart) {
    CTempTree tree;
    BuildWideTree(tree, 20, 50);
    tree.Folder("d3/deeper");
    tree.File("d3/deeper/f", 77);
    g_expectedRows = Rows(CSequentialWalker().ListFolder(tree.Root(), Control(1000)));
    // Root is not held to the limit of processes: the walk runs as nobody.
    const int result = RunUnprivileged(tree.Root(), WalkWithoutNewThreads);
    if (result == 101)
        GTEST_SKIP() << "threads still start under RLIMIT_NPROC here";
    EXPECT_EQ(result, 0) << "2/8: the walker of that many threads gave another listing; 100: no limit; "
                            "-1: the child died (an abort on a thread that could not start)";
}

TEST(WalkerThreadTest, TwoWalksAtOnceBothGiveTheirOwnResult) {
    CTempTree tree;
    BuildWideTree(tree, 30, 300, "");
    tree.Folder("d1/deeper");
    tree.File("d1/deeper/f", 5);
    const std::vector<SRow> expected = Rows(CSequentialWalker().ListFolder(tree.Root(), Control(1000)));
    const TByteCount d1 = CSequentialWalker().FolderSizeOnDisk(tree.Path("d1"), Control(4096));
    // One walk narrow, one as wide as a cold cache makes it; each its own
    // width, neither changing the other's.
    CParallelWalker narrow(4);
    CParallelWalker wide(8, true);
    for (int round = 0; round < 3; ++round) {
        std::thread other([&] {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(ToDecimal(wide.FolderSizeOnDisk(tree.Path("d1"), Control(4096))), ToDecimal(d1));
        });
        EXPECT_EQ(Rows(narrow.ListFolder(tree.Root(), Control(1000))), expected);
        other.join();
    }
}

// ---------------------------------------------------------------------------
// Sums beyond 64 bits.

TEST(WalkerSumTest, FilesOfTheLargestLengthAddUpExactly) {
    constexpr std::int64_t k = 4096;
    constexpr TByteCount kMax = INT64_MAX;
    CTempTree tree;
    tree.Folder("big");
    if (!tree.TryFile("big/probe", INT64_MAX)) {
        // Most disk filesystems stop at 16 TiB or so; tmpfs takes it.
        if (!tree.MountTmpfs("big") || !tree.TryFile("big/probe", INT64_MAX))
            GTEST_SKIP() << "no filesystem here takes a file of 2^63-1 bytes";
    }
    tree.Folder("big/sub");
    tree.Folder("big/sub/deeper");
    for (const char* file : {"big/b", "big/sub/c", "big/sub/d", "big/sub/deeper/e", "big/sub/deeper/f"})
        ASSERT_TRUE(tree.TryFile(file, INT64_MAX));
    const TByteCount deeper = 2 * k + 2 * (kMax + k);
    const TByteCount sub = 2 * k + 2 * (kMax + k) + deeper + k;
    const TByteCount big = 2 * k + 2 * (kMax + k) + sub + k;
    static_assert(std::numeric_limits<std::uint64_t>::max() < 6 * kMax);

    for (const SKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind);
        EXPECT_EQ(ToDecimal(walker->FolderSizeOnDisk(tree.Path("big"), Control(k))), ToDecimal(big));
        EXPECT_EQ(ToDecimal(walker->FolderSizeOnDisk(tree.Path("big/sub"), Control(k))), ToDecimal(sub));
        const SFolderListing listing = walker->ListFolder(tree.Path("big"), Control(k));
        const std::vector<SRow> rows = Rows(listing);
        ASSERT_NE(FindRow(rows, "sub"), nullptr);
        EXPECT_EQ(ToDecimal(FindRow(rows, "sub")->size), ToDecimal(sub));
        EXPECT_EQ(ToDecimal(ListedTotal(listing, k)), ToDecimal(big));
    }
}

// ---------------------------------------------------------------------------
// Few descriptors: never a different sum.

constexpr int kChainLevels = 60;

// 10 x 10 folders of a few hundred files, and a chain of kChainLevels folders
// with a side folder at each level: walked without a budget, every level of
// the chain would wait open for its side folder.
void BuildDescriptorTree(CTempTree& tree, int files = 200) {
    for (int top = 0; top < 10; ++top) {
        const std::string name = "t" + std::to_string(top);
        tree.Folder(name);
        BuildWideTree(tree, 10, files, name);
    }
    std::string level = "chain";
    tree.Folder(level);
    for (int depth = 0; depth < kChainLevels; ++depth) {
        tree.Folder(level + "/side");
        tree.File(level + "/side/f", depth);
        level += "/next";
        tree.Folder(level);
    }
}

int g_nExtraDescriptors = 0;

int WalkWithADescriptorLimit(const std::string& root) {
    const long limit = DescriptorLimitLeaving(g_nExtraDescriptors);
    const struct rlimit tight { static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
    if (limit < 0 || ::setrlimit(RLIMIT_NOFILE, &tight) != 0)
        return 100;
    int failed = 0;
    int bit = 1;
    for (const SKind& kind : {SKind{"sequential", 0}, SKind{"parallel 8", 8}}) {
        // As wide as a cold cache makes it from the start.
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind, true);
        const SFolderListing listing = walker->ListFolder(root, Control(1000));
        const bool right = listing.listed && listing.walkError == 0 && Rows(listing) == g_expectedRows;
        if (!right) {
            std::fprintf(stderr, "%s: walkError %d, %s\n", kind.name, listing.walkError,
                         Rows(listing) == g_expectedRows ? "same rows" : "other rows");
            failed |= bit;
        }
        bit <<= 1;
    }
    return failed;
}

int WalkWithNoDescriptorToSpare(const std::string& root) {
    const long limit = DescriptorLimitLeaving(1);
    const struct rlimit tight { static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
    if (limit < 0 || ::setrlimit(RLIMIT_NOFILE, &tight) != 0)
        return 100;
    int failed = 0;
    int bit = 1;
    for (const SKind& kind : {SKind{"sequential", 0}, SKind{"parallel 8", 8}}) {
        const SFolderListing listing = MakeWalker(kind, true)->ListFolder(root, Control(1000));
        // The folder itself could be read; its sub-folders could not be
        // walked, and the walk says so instead of giving 0 for them.
        if (!listing.listed || listing.walkError != EMFILE)
            failed |= bit;
        bit <<= 1;
    }
    return failed;
}

TEST(WalkerDescriptorTest, FewDescriptorsGiveTheSameListingOnAnyNumberOfThreads) {
    CTempTree tree;
    BuildDescriptorTree(tree);
    g_expectedRows = Rows(CSequentialWalker().ListFolder(tree.Root(), Control(1000)));
    for (const SRow& row : g_expectedRows)
        ASSERT_TRUE(row.complete && row.unreadable == 0) << row.name;
    g_nExtraDescriptors = 12;
    EXPECT_EQ(RunInChild(tree.Root(), WalkWithADescriptorLimit), 0)
        << "1: the sequential walker, 2: the parallel one gave other rows with 12 descriptors to spare; "
           "100: the limit could not be set";
}

TEST(WalkerDescriptorTest, WalkWithoutADescriptorToSpareFailsInsteadOfCountingZero) {
    CTempTree tree;
    BuildWideTree(tree, 3, 5);
    EXPECT_EQ(RunInChild(tree.Root(), WalkWithNoDescriptorToSpare), 0)
        << "1: the sequential walker, 2: the parallel one did not report EMFILE";
}

// Other work of the process takes all descriptors but two in the middle of a
// walk. The walk goes on within what is left (closing the levels it keeps
// open and finding them again) and never counts a folder it could not open
// as empty: here the folder being read when it happens holds a chain of
// folders deeper than the walk had open.
int WalkWhileDescriptorsAreTaken(const std::string& root) {
    const struct rlimit limit { 256, 256 };
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 100;
    int failed = 0;
    int bit = 1;
    for (const SKind& kind : {SKind{"sequential", 0}, SKind{"parallel 8", 8}}) {
        std::vector<int> taken;
        SWalkControl control = Control(1000);
        control.progress = [&](std::uint64_t) {
            if (!taken.empty())
                return;
            // Time for every thread of the walk to run: a sanitizer checking
            // a thread as it starts needs descriptors.
            while (ThreadCount() < static_cast<int>(std::max(1u, kind.threads)))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (int fd; (fd = ::dup(0)) >= 0;)
                taken.push_back(fd);
            // Two left: the walk can go on with them, as can a sanitizer
            // that checks a thread as it ends.
            for (int left = 0; left < 2; ++left) {
                ::close(taken.back());
                taken.pop_back();
            }
        };
        const SFolderListing listing = MakeWalker(kind, true)->ListFolder(root, control);
        for (const int fd : taken)
            ::close(fd);
        const bool same = Rows(listing) == g_expectedRows;
        if (taken.empty() || listing.walkError != 0 || !same) {
            std::fprintf(stderr, "%s: %zu taken, walkError %d, %s\n", kind.name, taken.size(),
                         listing.walkError, same ? "same rows" : "other rows");
            failed |= bit;
        }
        bit <<= 1;
    }
    return failed;
}

TEST(WalkerDescriptorTest, DescriptorsTakenDuringAWalkNeverChangeASum) {
    CTempTree tree;
    tree.Folder("a");
    for (int file = 0; file < 35000; ++file)
        tree.File("a/" + std::to_string(file), 1);
    std::string level = "a";
    for (int depth = 0; depth < 20; ++depth) {
        level += "/c";
        tree.Folder(level);
    }
    g_expectedRows = Rows(CSequentialWalker().ListFolder(tree.Root(), Control(1000)));
    EXPECT_EQ(RunInChild(tree.Root(), WalkWhileDescriptorsAreTaken), 0)
        << "1: the sequential walker, 2: the parallel one gave other rows or failed";
}

// ---------------------------------------------------------------------------
// Mount points below: never opened or looked at, whatever they mount.

TEST(WalkerMountTest, EveryKindOfMountPointCountsZeroAndIsMarked) {
    constexpr std::int64_t k = 1000;
    CTempTree tree;
    tree.Folder("m");
    tree.Folder("m/keep");
    tree.File("m/keep/seven", 7);
    tree.Folder("m/tmp");
    tree.Folder("m/bind");
    tree.Folder("m/loop");
    tree.File("m/file", 0);
    tree.Folder("src");
    tree.File("src/fifty", 50);
    tree.File("bigfile", 12345);
    tree.Folder("elsewhere");
    if (!tree.MountTmpfs("m/tmp"))
        GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    tree.File("m/tmp/inside", 100);
    // A folder of the same filesystem, the tree's own top (a loop), a file.
    ASSERT_TRUE(tree.BindMount("src", "m/bind"));
    ASSERT_TRUE(tree.BindMount("m", "m/loop"));
    ASSERT_TRUE(tree.BindMount("bigfile", "m/file"));

    const TByteCount keep = 3 * k + 7;
    const TByteCount total = 2 * k + (keep + k) + 4 * (0 + k);
    const std::vector<SRow> want = {
        {"bind", true, 0, 0, false, true, true},    {"file", false, 0, 0, false, true, true},
        {"keep", true, keep, 0, true, false, true}, {"loop", true, 0, 0, false, true, true},
        {"tmp", true, 0, 0, false, true, true},
    };
    for (const SKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind);
        for (const bool unrelated : {false, true}) {
            SCOPED_TRACE(unrelated ? "with an unrelated tmpfs elsewhere" : "alone");
            if (unrelated && !tree.MountTmpfs("elsewhere"))
                FAIL() << "a second tmpfs could not be mounted";
            EXPECT_EQ(ToDecimal(walker->FolderSizeOnDisk(tree.Path("m"), Control(k))), ToDecimal(total));
            EXPECT_EQ(Rows(walker->ListFolder(tree.Path("m"), Control(k))), want);
            // From above, the same rule: m's row is its total.
            const std::vector<SRow> top = Rows(walker->ListFolder(tree.Root(), Control(k)));
            ASSERT_NE(FindRow(top, "m"), nullptr);
            EXPECT_EQ(ToDecimal(FindRow(top, "m")->size), ToDecimal(total));
            if (unrelated)
                tree.Unmount("elsewhere");
        }
        // Started on a mounted filesystem, the walk lists that one.
        const std::vector<SRow> inside = Rows(walker->ListFolder(tree.Path("m/bind"), Control(k)));
        ASSERT_EQ(inside.size(), 1u);
        EXPECT_EQ(inside[0].size, 50u);
    }
}

// ---------------------------------------------------------------------------
// Entries whose status cannot be read.

int ListUnreadableAsNobody(const std::string& root) {
    constexpr std::int64_t k = 1000;
    for (const SKind& kind : kKinds) {
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind);
        // A folder that can be read but not searched: names, and nothing else.
        const std::vector<SRow> blind = Rows(walker->ListFolder(root + "/top/blind", Control(k)));
        const std::vector<SRow> blindWant = {
            {"a", false, 0, 1, false, false, true},
            {"b", false, 0, 1, false, false, true},
            {"c", true, 0, 1, false, false, true},
        };
        if (!(blind == blindWant))
            return 1;
        // Nor can their identity be known.
        const SFolderListing blindListing = walker->ListFolder(root + "/top/blind", Control(k));
        for (const SFolderEntry& entry : blindListing.entries)
            if (entry.hasIdentity)
                return 7;
        const std::vector<SRow> top = Rows(walker->ListFolder(root + "/top", Control(k)));
        if (top.size() != 3)
            return 2;
        const SRow* blindRow = FindRow(top, "blind");
        const SRow* closed = FindRow(top, "closed");
        const SRow* open = FindRow(top, "open");
        if (!blindRow || blindRow->size != 5 * k || blindRow->unreadable != 3 || !blindRow->hasModified)
            return 3;
        if (!closed || closed->size != 0 || closed->unreadable != 1)
            return 4;
        // Below open: one closed folder, and the readable rest counted.
        if (!open || open->size != 2 * k + (10 + k) + (2 * k + (0 + k) + k) || open->unreadable != 1)
            return 5;
        if (walker->FolderSizeOnDisk(root + "/top", Control(k)) !=
            2 * k + (5 * k + k) + (0 + k) + open->size + k)
            return 6;
    }
    return 0;
}

TEST(WalkerUnreadableTest, EachRowCountsWhatCouldNotBeRead) {
    CTempTree tree;
    tree.Folder("top");
    tree.Folder("top/blind");
    tree.File("top/blind/a", 100);
    tree.File("top/blind/b", 200);
    tree.Folder("top/blind/c");
    tree.Folder("top/closed");
    tree.File("top/closed/secret", 1000);
    tree.Folder("top/open");
    tree.File("top/open/ten", 10);
    tree.Folder("top/open/inner");
    tree.Folder("top/open/inner/shut");
    tree.File("top/open/inner/shut/x", 5);
    tree.Mode("top/blind", 0444);
    tree.Mode("top/closed", 0);
    tree.Mode("top/open/inner/shut", 0);
    EXPECT_EQ(RunUnprivileged(tree.Root(), ListUnreadableAsNobody), 0)
        << "1: the unsearchable folder's listing, 2-5: the rows of the parent, 6: the total, 7: an identity "
           "without a status; "
           "126/-1: the unprivileged child could not run";
}

// ---------------------------------------------------------------------------
// Something thrown inside the walk.

// Thrown by the progress report below, as anything a caller's report (or an
// allocation of the walk) may throw.
struct SReportFailed {};

// Throws from the first report past `after` entries.
SWalkControl ThrowingControl(std::uint64_t after) {
    SWalkControl control = Control(1000);
    control.progress = [after](std::uint64_t entries) {
        if (entries > after)
            throw SReportFailed{};
    };
    return control;
}

constexpr int kThrowTopFiles = 20000;

// In a child: a throw on any of the walk's threads used to end the whole
// process (a thread may not let an exception out, and unwinding past one
// not yet joined aborts). It must reach the caller instead, with every
// descriptor of the walk closed.
int ThrowInsideTheWalk(const std::string& root) {
    const std::string wide = root + "/wide";
    const int descriptors = OpenDescriptorCount();
    int leaked = 0;
    const struct {
        bool list;
        std::uint64_t after; // entries before the throwing report
    } phases[] = {
        {true, 0},              // while the listed entries' statuses are taken
        {true, kThrowTopFiles}, // while the sub-folders are walked
        {false, 0},
    };
    for (int kind = 0; kind < static_cast<int>(std::size(kKinds)); ++kind) {
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kKinds[kind]);
        for (int phase = 0; phase < static_cast<int>(std::size(phases)); ++phase) {
            const int code = 10 * (phase + 1) + kind + 1;
            try {
                if (phases[phase].list)
                    walker->ListFolder(wide, ThrowingControl(phases[phase].after));
                else
                    walker->FolderSizeOnDisk(wide, ThrowingControl(phases[phase].after));
                return code;
            } catch (const SReportFailed&) {
            }
            if (OpenDescriptorCount() != descriptors && leaked == 0)
                leaked = 100 + code;
        }
    }
    return leaked;
}

TEST(WalkerThrowTest, AThrowOnAnyThreadReachesTheCallerAndClosesEverything) {
    CTempTree tree;
    tree.Folder("wide");
    tree.Folder("wide/deeper"); // the throw comes a level below a listed folder
    BuildWideTree(tree, 4, 8000, "wide/deeper");
    for (int file = 0; file < kThrowTopFiles; ++file)
        tree.File("wide/" + std::to_string(file));
    EXPECT_EQ(RunInChild(tree.Root(), ThrowInsideTheWalk), 0)
        << "-1: the walk ended the process; 11-33: nothing reached the caller (tens: the phase, ones: the "
           "walker); 100 and more: a descriptor was left open";
}

// ---------------------------------------------------------------------------
// Stop.

constexpr int kStopFolders = 60;
constexpr int kStopFiles = 1000;

TEST(WalkerStopTest, StopFromTheFirstReportLeavesTheRestUnwalkedAndMarked) {
    constexpr std::int64_t k = 1000;
    CTempTree tree;
    BuildWideTree(tree, kStopFolders, kStopFiles);
    std::int64_t lengths = 0;
    for (int file = 0; file < kStopFiles; ++file)
        lengths += file % 7;
    const TByteCount folderTotal = (2 + kStopFiles) * k + lengths;
    constexpr std::uint64_t kEntries = kStopFolders * (kStopFiles + 2) + kStopFolders;

    for (const SKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind, true);
        std::atomic<bool> cancel{false};
        std::atomic<std::uint64_t> counted{0};
        SWalkControl control = Control(k);
        control.cancel = &cancel;
        control.counted = &counted;
        control.progress = [&](std::uint64_t) { cancel = true; };
        const SFolderListing listing = walker->ListFolder(tree.Root(), control);
        EXPECT_TRUE(listing.listed);
        EXPECT_TRUE(listing.cancelled);
        // The first report comes after 16,384 entries; each thread may finish
        // the directory read it is in, no more.
        EXPECT_GE(counted.load(), 16384u);
        EXPECT_LT(counted.load(), 16384u + 8 * (kStopFiles + 2) + kStopFolders) << "of " << kEntries;
        int complete = 0;
        for (const SFolderEntry& entry : listing.entries) {
            if (!entry.complete)
                continue;
            ++complete;
            EXPECT_EQ(ToDecimal(entry.size), ToDecimal(folderTotal))
                << listing.Name(entry) << " marked complete";
        }
        EXPECT_GT(complete, 0);
        EXPECT_LT(complete, kStopFolders / 2);

        // Stopped before it starts: nothing walked, nothing complete.
        cancel = true;
        const SFolderListing stopped = walker->ListFolder(tree.Root(), control);
        EXPECT_TRUE(stopped.cancelled);
        for (const SFolderEntry& entry : stopped.entries)
            EXPECT_FALSE(entry.complete) << stopped.Name(entry);
    }
}

// ---------------------------------------------------------------------------
// Paths longer than the system takes in one call.

constexpr int kLongLevels = 3000;
constexpr std::int64_t kLongLeaf = 777;

TEST(WalkerPathTest, StartFolderBeyondPathMaxStillOpens) {
    constexpr std::int64_t k = 1000;
    CTempTree tree;
    tree.DeepChain("", kLongLevels, "ab", kLongLeaf);
    // The folder at depth d holds the one below it, or the leaf at the
    // bottom: 3k a level.
    const auto total = [&](int depth) {
        return static_cast<TByteCount>(3 * k * (kLongLevels - depth + 1) + kLongLeaf);
    };
    std::string relative;
    for (int level = 0; level < 1400; ++level)
        relative += "ab/";
    static_assert(1400 * 3 > PATH_MAX);

    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(::chdir(tree.Root().c_str()), 0);
    // Deep enough that the current folder's own path is beyond PATH_MAX.
    int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 1500 && here >= 0; ++level) {
        const int next = ::openat(here, "ab", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(here);
        here = next;
    }
    ASSERT_GE(here, 0);
    ASSERT_EQ(::fchdir(here), 0);
    ::close(here);
    for (const SKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<IFolderWalker> walker = MakeWalker(kind);
        EXPECT_EQ(ToDecimal(walker->FolderSizeOnDisk(relative, Control(k))), ToDecimal(total(2900)));
        const SFolderListing listing = walker->ListFolder(relative, Control(k));
        EXPECT_TRUE(listing.listed) << std::strerror(listing.error);
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(ToDecimal(listing.entries[0].size), ToDecimal(total(2901)));
        EXPECT_EQ(ToDecimal(walker->FolderSizeOnDisk(".", Control(k))), ToDecimal(total(1500)));
    }
    EXPECT_EQ(::fchdir(back), 0);
    ::close(back);
}

} // namespace
