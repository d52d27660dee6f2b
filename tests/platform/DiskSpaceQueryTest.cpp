/*
 * Checks the query that gives a path's cluster size, free bytes and mount point, and checks the
 * meminfo parser. Expected values come from sources independent of the query: statvfs for sizes,
 * and a parse of /proc/self/mountinfo done here for the mount point. Paths that are missing, that
 * continue under a file, or that pass through links must stand on the nearest existing folder. The
 * tmpfs case skips when mounting is refused. The memory tests parse kibibyte figures from text and
 * then read this machine.
 */
#include "platform/DiskSpaceQuery.h"
#include "TempTree.h"
#include "platform/MemoryQuery.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string RealPath(const std::string& path) {
    // realpath allocates the result when given nullptr, and the unique_ptr frees it; a path that
    // cannot be resolved yields an empty string.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string CurrentFolder() {
    // A current folder longer than the buffer makes getcwd fail, which yields an empty string.
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Mount points in /proc/self/mountinfo write space, tab, newline and
// backslash as a backslash and three octal digits.
std::string UnescapeMountPoint(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 3 < size ensures all three digits exist; for example "a\040b" becomes "a b", since
        // octal 040 is a space.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            // A backslash that is not followed by three octal digits is copied through unchanged.
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// What findmnt -T says: the longest mount point that holds the resolved
// folder, worked out from the mount table rather than from devices.
std::string MountPointFromTable(const std::string& folder) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::string best;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // The first five mountinfo fields are mount ID, parent ID, device, root and mount point; a
        // line with fewer fields is skipped.
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        mountPoint = UnescapeMountPoint(mountPoint);
        // "/" holds every path. Checking for '/' right after the prefix stops /home2 from counting
        // as under /home, and the compare fails first when the folder is shorter than the mount
        // point.
        const bool holds =
            mountPoint == "/" || folder == mountPoint ||
            (folder.compare(0, mountPoint.size(), mountPoint) == 0 && folder[mountPoint.size()] == '/');
        // The longest holder wins, so for /proc/self the entry /proc beats /.
        if (holds && mountPoint.size() >= best.size())
            best = mountPoint;
    }
    return best;
}

struct statvfs StatVfs(const std::string& path) {
    struct statvfs info {};
    // EXPECT rather than ASSERT, so a failed call is reported and the zeroed struct is still
    // returned.
    EXPECT_EQ(::statvfs(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return info;
}

// Free space moves while tests run; a tenth of the disk or a gigabyte of
// slack tells a wrong unit or field from ordinary churn.
void ExpectFreeSpaceNear(std::uint64_t actual, const struct statvfs& info) {
    // f_bavail is given in f_frsize units, so the product is in bytes.
    const std::uint64_t expected = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    const std::uint64_t disk = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    // A 50 GB disk gets 5 GB of slack, while a 4 GB disk falls back to the 1 GiB floor.
    const std::uint64_t slack = std::max<std::uint64_t>(disk / 10, std::uint64_t{1} << 30);
    EXPECT_LE(actual, expected + slack);
    // Adding slack to actual, instead of subtracting it from expected, avoids unsigned wraparound
    // below zero.
    EXPECT_GE(actual + slack, expected);
}

TEST(DiskSpaceQueryTest, DescribesTheFilesystemOfAFolder) {
    CTempTree tree;
    const std::optional<SDiskSpace> space = CDiskSpaceQuery().QueryDisk(tree.Root());
    ASSERT_TRUE(space.has_value());
    const struct statvfs info = StatVfs(tree.Root());
    EXPECT_EQ(space->clusterSize, static_cast<std::int32_t>(info.f_frsize));
    ExpectFreeSpaceNear(space->freeBytes, info);
    // The root is resolved first because the mountinfo lines parsed here hold resolved paths.
    EXPECT_EQ(space->mountPoint, MountPointFromTable(RealPath(tree.Root())));
}

TEST(DiskSpaceQueryTest, PathsThatDoNotExistStandOnTheirNearestFolder) {
    CTempTree tree;
    tree.Folder("sub");
    tree.File("file", 10);
    // Every case below must report the root's filesystem, whether it names a missing entry,
    // continues under a file, or passes through the dangling link or the link to "..".
    tree.Link("dangling", "nowhere");
    tree.Link("up", "..");
    const CDiskSpaceQuery query;
    const std::optional<SDiskSpace> root = query.QueryDisk(tree.Root());
    ASSERT_TRUE(root.has_value());
    for (const char* relative : {"sub", "sub/", "missing", "missing/deeper/still", "file", "file/deeper",
                                 "dangling", "dangling/deeper", "up/..", "sub/../missing/"}) {
        SCOPED_TRACE(relative);
        const std::optional<SDiskSpace> space = query.QueryDisk(tree.Path(relative));
        ASSERT_TRUE(space.has_value());
        EXPECT_EQ(space->clusterSize, root->clusterSize);
        EXPECT_EQ(space->mountPoint, root->mountPoint);
    }
}

TEST(DiskSpaceQueryTest, FindsTheMountPointOfEachFilesystem) {
    const CDiskSpaceQuery query;
    // "//proc//self" shows that doubled slashes do not change the answer;
    // "/proc/no-such-entry/deeper" stands on /proc.
    const struct {
        const char* path;
        const char* mountPoint;
    } cases[] = {
        {"/", "/"},
        {"/proc", "/proc"},
        {"/proc/self", "/proc"},
        {"/proc/self/", "/proc"},
        {"/proc/no-such-entry/deeper", "/proc"},
        {"//proc//self", "/proc"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        const std::optional<SDiskSpace> space = query.QueryDisk(item.path);
        ASSERT_TRUE(space.has_value());
        EXPECT_EQ(space->mountPoint, item.mountPoint);
        EXPECT_GT(space->clusterSize, 0);
    }
}

TEST(DiskSpaceQueryTest, MountPointInsideATreeIsFoundWhateverItsName) {
    CTempTree tree;
    tree.Folder("plain");
    tree.Folder("with space\tand\\slash");
    tree.Folder("plain2");
    // The second name holds a space, a tab and a backslash, which mountinfo writes as octal
    // escapes, so the reported mount point must match the name with those escapes undone.
    for (const char* mount : {"plain", "with space\tand\\slash"})
        if (!tree.MountTmpfs(mount))
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    tree.Folder("plain/inside");
    // "tomount" is a link into the mount, so it has to report the mount reached through the link,
    // not the filesystem that holds the link.
    tree.Link("tomount", "plain/inside");

    const CDiskSpaceQuery query;
    const std::optional<SDiskSpace> outside = query.QueryDisk(tree.Root());
    ASSERT_TRUE(outside.has_value());
    const std::string root = RealPath(tree.Root());
    const struct {
        const char* path;
        std::string mountPoint;
    } cases[] = {
        {"plain", root + "/plain"},
        {"plain/inside", root + "/plain"},
        {"plain/missing/deeper", root + "/plain"},
        {"tomount", root + "/plain"},
        {"with space\tand\\slash/missing", root + "/with space\tand\\slash"},
        // A folder whose name begins with a mount point's is not under it.
        {"plain2", outside->mountPoint},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        const std::optional<SDiskSpace> space = query.QueryDisk(tree.Path(item.path));
        ASSERT_TRUE(space.has_value());
        EXPECT_EQ(space->mountPoint, item.mountPoint);
        // Only paths inside the tmpfs mounts check sizes: the cluster size must match the mount's
        // own, and the test expects that mount to report at most 1 MiB free.
        if (item.mountPoint != outside->mountPoint) {
            const struct statvfs info = StatVfs(tree.Path("plain"));
            EXPECT_EQ(space->clusterSize, static_cast<std::int32_t>(info.f_frsize));
            EXPECT_LE(space->freeBytes, 1u << 20);
        }
    }
}

TEST(DiskSpaceQueryTest, RelativePathStandsOnTheCurrentFolder) {
    const CDiskSpaceQuery query;
    const std::string here = CurrentFolder();
    const struct {
        const char* path;
        std::string folder; // the folder it stands on
    } cases[] = {
        {".", here},
        {"./", here},
        {"..", RealPath("..")},
        {"tavrin-no-such-folder", here},
        {"tavrin-no-such-folder/deeper", here},
    };
    // Relative paths resolve against the current folder, so a missing name, even with more levels
    // after it, falls back to that folder.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        const std::optional<SDiskSpace> space = query.QueryDisk(item.path);
        ASSERT_TRUE(space.has_value());
        EXPECT_EQ(space->clusterSize, static_cast<std::int32_t>(StatVfs(item.folder).f_frsize));
        EXPECT_EQ(space->mountPoint, MountPointFromTable(item.folder));
    }
}

// The cluster size is f_frsize, else f_bsize; a filesystem that gives
// neither has no size to count with, and the query fails (the listing then
// counts with 1024 and says so, the summary shows "Unavailable").
TEST(DiskSpaceQueryTest, ClusterSizeComesFromTheFragmentOrTheBlockSize) {
    struct SCase {
        unsigned long frsize, bsize;
        std::optional<std::int32_t> cluster;
    };
    // 1024 shows f_frsize winning over f_bsize; a zero f_frsize falls back to f_bsize; both zero
    // give no result; and 2^40 does not fit an int32 and is clamped to INT_MAX.
    const std::vector<SCase> cases = {
        {1024, 4096, 1024},
        {0, 4096, 4096},
        {0, 0, std::nullopt},
        {1UL << 40, 0, INT_MAX},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.frsize) + " " + std::to_string(c.bsize));
        struct statvfs info {};
        info.f_frsize = c.frsize;
        info.f_bsize = c.bsize;
        info.f_bavail = 10;
        const std::optional<SDiskSpace> space = CDiskSpaceQuery::SpaceOf(info);
        ASSERT_EQ(space.has_value(), c.cluster.has_value());
        if (space) {
            EXPECT_EQ(space->clusterSize, *c.cluster);
            // Free bytes are f_bavail times the chosen size, for example 10 * 4096 = 40960 in the
            // second case; in the last case the product is 10 * 2^40, so the clamp touches only
            // clusterSize.
            EXPECT_EQ(space->freeBytes, 10 * (c.frsize != 0 ? c.frsize : c.bsize));
        }
    }
}

TEST(DiskSpaceQueryTest, EmptyPathHasNoFilesystem) {
    // An empty path gives no result instead of standing on the current folder.
    EXPECT_FALSE(CDiskSpaceQuery().QueryDisk("").has_value());
}

TEST(MemoryQueryTest, ParsesKernelFiguresInKibibytes) {
    const std::string sample = "MemTotal:       16318496 kB\n"
                               "MemFree:         1234567 kB\n"
                               "MemAvailable:    9876543 kB\n"
                               "Buffers:          345678 kB\n"
                               "HugePages_Total:       0\n";
    // Figures in kB are multiplied by 1024; the MemFree, Buffers and HugePages_Total lines are
    // ignored.
    const std::optional<SMemoryStatus> status = ParseMemInfo(sample);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->totalBytes, 16318496ull * 1024);
    EXPECT_EQ(status->availableBytes, 9876543ull * 1024);

    // The order of the lines is the kernel's business.
    const std::optional<SMemoryStatus> swapped =
        ParseMemInfo("MemAvailable: 2 kB\nSwapTotal: 0 kB\nMemTotal: 3 kB\n");
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(swapped->totalBytes, 3u * 1024);
    EXPECT_EQ(swapped->availableBytes, 2u * 1024);
}

TEST(MemoryQueryTest, MissingFigureGivesNothing) {
    // The first two texts lack MemAvailable and MemTotal respectively, the third is empty, and the
    // fourth has MemTotal present but not numeric; each must give no result.
    for (const char* text : {"MemTotal: 16318496 kB\nMemFree: 1234567 kB\n", "MemAvailable: 9876543 kB\n", "",
                             "MemTotal: lots kB\nMemAvailable: 1 kB\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseMemInfo(text).has_value());
    }
}

TEST(MemoryQueryTest, ReadsThisMachine) {
    const std::optional<SMemoryStatus> status = QueryMemory();
    ASSERT_TRUE(status.has_value());
    EXPECT_GT(status->totalBytes, 0u);
    // Available memory can never exceed total memory on a live machine, so this bound catches a
    // swapped pair of fields.
    EXPECT_LE(status->availableBytes, status->totalBytes);
}

} // namespace
