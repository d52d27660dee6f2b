#include "platform/internal/DirectoryScan.h"

#include "platform/internal/FileDescriptor.h"
#include "platform/internal/MountTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace scan {

namespace {

// The layout of the records getdents64 fills; glibc only declares it for its
// own readdir.
struct SLinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Big enough that a folder of 20,000 names takes a dozen calls, small enough
// to keep one per thread without thinking about it.
constexpr std::size_t kReadBufferSize = 64 * 1024;

// How many entries pass between two progress reports.
constexpr std::uint64_t kProgressStep = 16 * 1024;

// Open descriptors one sub-tree walk keeps at most when descriptors are
// plentiful. Beyond this depth a walk closes its farthest ancestor and finds
// it again through ".." on the way back.
constexpr std::size_t kMaxHeldLevels = 32;
constexpr std::size_t kMinHeldLevels = 2;

// Descriptors left alone for the rest of the process.
constexpr long kReservedDescriptors = 16;

// How many more descriptors this process may open.
long DescriptorRoom() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    long open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr)
            ++open;
        ::closedir(dir);
        open -= 2; // "." and ".."
    } else {
        open = static_cast<long>(limit.rlim_cur) / 2;
    }
    return std::max(0L, static_cast<long>(limit.rlim_cur) - open - kReservedDescriptors);
}

// The longest record a directory read can give: the fixed fields, a name of
// NAME_MAX bytes and its NUL, rounded up to the records' 8-byte alignment.
constexpr std::size_t kLongestRecord = (offsetof(SLinuxDirent64, d_name) + 255 + 1 + 7) / 8 * 8;

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

char* ReadBuffer() {
    // One per thread; aligned for the records' 64-bit fields.
    alignas(8) static thread_local char buffer[kReadBufferSize];
    return buffer;
}

long ReadEntries(int fd, char* buffer) {
    return ::syscall(SYS_getdents64, fd, buffer, kReadBufferSize);
}

bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Asks only for what the caller uses; AT_STATX_DONT_SYNC keeps a network
// filesystem from a round trip for exact attributes.
bool StatEntry(int dirFd, const char* name, unsigned mask, struct statx& status) {
    return ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, mask, &status) == 0;
}

} // namespace

CWalkContext::CWalkContext(const SWalkControl& control, int startFd, const std::string& path,
                           unsigned threads)
    : m_nCluster(control.clusterSize), m_pCancel(control.cancel),
      m_pProgress(control.progress ? &control.progress : nullptr) {
    struct stat status {};
    if (::fstat(startFd, &status) == 0) {
        m_device = status.st_dev;
        m_bCheckDevices = HasMountBelowPath(path);
    }
    TrustShortReads(startFd);
    PlanDescriptors(threads);
}

void CWalkContext::CountEntries(std::uint64_t n) {
    const std::uint64_t before = m_nEntries.fetch_add(n, std::memory_order_relaxed);
    if (!m_pProgress || (before / kProgressStep) == ((before + n) / kProgressStep))
        return;
    // A thread that finds another one reporting skips its turn rather than
    // wait: the next step will report a newer count anyway.
    std::unique_lock<std::mutex> lock(m_progressLock, std::try_to_lock);
    if (lock.owns_lock())
        (*m_pProgress)(m_nEntries.load(std::memory_order_relaxed));
}

void CWalkContext::TrustShortReads(int fd) {
    // These fill a directory read until the buffer is full or the folder
    // ends, so a read with room to spare needs no second one to learn that
    // it was the last. Network and user-space filesystems may hand out one
    // batch at a time, so everywhere else reads go on until one returns 0.
    static constexpr unsigned long kFillingFilesystems[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // xfs
        0x9123683E, // btrfs
        0x01021994, // tmpfs
    };
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return;
    for (const unsigned long type : kFillingFilesystems)
        if (static_cast<unsigned long>(info.f_type) == type)
            m_bShortReadIsEnd = true;
}

void CWalkContext::PlanDescriptors(unsigned threads) {
    const long room = DescriptorRoom();
    const long perThread = room / 2 / static_cast<long>(std::max(1u, threads));
    m_nHeldLevels = static_cast<std::size_t>(
        std::clamp(perThread - 1, static_cast<long>(kMinHeldLevels), static_cast<long>(kMaxHeldLevels)));
    m_nSharedBudget = room / 2;
}

bool CWalkContext::ReserveSharedFolder() {
    if (m_nShared.fetch_add(1, std::memory_order_relaxed) < m_nSharedBudget)
        return true;
    m_nShared.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

std::size_t CNameList::Next(std::size_t offset) const {
    return offset + std::strlen(m_chars.data() + offset) + 1;
}

int OpenSubfolder(int parentFd, const char* name, const CWalkContext& context) {
    // O_DIRECTORY and O_NOFOLLOW already refuse anything but a real folder.
    const int fd = ::openat(parentFd, name, kOpenFolderFlags);
    if (fd < 0 || !context.CheckDevices())
        return fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_dev != context.Device()) {
        ::close(fd);
        errno = EXDEV;
        return -1;
    }
    return fd;
}

int OpenWalkStart(const std::string& path, bool followLink, int& error) {
    const int fd = ::open(path.c_str(), kOpenFolderFlags & ~(followLink ? O_NOFOLLOW : 0));
    if (fd < 0)
        error = errno;
    return fd;
}

bool ReadFolder(int fd, CWalkContext& context, std::int64_t& total, CNameList& folders) {
    // The entries of each batch that need a status call are taken in inode
    // order: with a cold cache that turns a random walk over the inode table
    // into a sweep that the disk's read-ahead serves. Sorting within a batch,
    // not the whole folder, keeps the memory per thread fixed however large
    // the folder.
    struct SPending {
        std::uint64_t inode;
        std::uint32_t offset;
    };
    thread_local std::vector<SPending> pending;

    char* buffer = ReadBuffer();
    const std::int64_t cluster = context.Cluster();
    std::uint64_t entries = 0;
    bool complete = true;
    for (;;) {
        const long got = ReadEntries(fd, buffer);
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        pending.clear();
        for (long offset = 0; offset < got;) {
            const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + offset);
            const auto at = static_cast<std::uint32_t>(offset);
            offset += record->d_reclen;
            ++entries;
            if (IsDots(record->d_name)) {
                total += cluster;
            } else if (record->d_type == DT_DIR) {
                folders.Add(record->d_name, std::strlen(record->d_name));
            } else {
                pending.push_back({record->d_ino, at});
            }
        }
        std::sort(pending.begin(), pending.end(),
                  [](const SPending& a, const SPending& b) { return a.inode < b.inode; });
        for (const SPending& entry : pending) {
            const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + entry.offset);
            const bool unknown = record->d_type == DT_UNKNOWN;
            struct statx status {};
            if (!StatEntry(fd, record->d_name, unknown ? (STATX_TYPE | STATX_SIZE) : STATX_SIZE, status)) {
                // Gone since the folder was read, or unreadable: it was in
                // the listing, so it still takes its cluster.
                total += cluster;
            } else if (unknown && S_ISDIR(status.stx_mode)) {
                folders.Add(record->d_name, std::strlen(record->d_name));
            } else {
                total += static_cast<std::int64_t>(status.stx_size) + cluster;
            }
        }
        if (context.ShortReadIsEnd() && static_cast<std::size_t>(got) + kLongestRecord <= kReadBufferSize)
            break;
    }
    context.CountEntries(entries);
    return complete;
}

bool ReadListing(int fd, SFolderListing& listing, int& error) {
    char* buffer = ReadBuffer();
    for (;;) {
        const long got = ReadEntries(fd, buffer);
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0)
            return true;
        for (long offset = 0; offset < got;) {
            const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + offset);
            offset += record->d_reclen;
            if (IsDots(record->d_name))
                continue;
            SFolderEntry& entry = listing.Add(record->d_name);
            struct statx status {};
            if (StatEntry(fd, record->d_name, STATX_TYPE | STATX_SIZE | STATX_MTIME, status)) {
                entry.isFolder = S_ISDIR(status.stx_mode);
                entry.size = entry.isFolder ? 0 : status.stx_size;
                entry.modified = status.stx_mtime.tv_sec;
                entry.hasModified = true;
            } else {
                entry.isFolder = record->d_type == DT_DIR;
            }
        }
    }
}

namespace {

struct SLevel {
    int fd = -1;        // -1 while closed to spare descriptors
    dev_t device = 0;   // identity, taken when the descriptor is closed
    ino_t inode = 0;
    std::int64_t total = 0;
    CNameList folders;
    std::size_t next = 0; // offset of the next sub-folder to walk
    bool lost = false;    // could not be found again: walk no more below it
};

// Closes a level's descriptor, keeping its identity so that it can be found
// again through ".." and checked.
void CloseLevel(SLevel& level) {
    struct stat status {};
    if (level.fd >= 0 && ::fstat(level.fd, &status) == 0) {
        level.device = status.st_dev;
        level.inode = status.st_ino;
        ::close(level.fd);
        level.fd = -1;
    }
}

} // namespace

std::int64_t WalkTree(int fd, CWalkContext& context) {
    const std::int64_t cluster = context.Cluster();
    std::vector<SLevel> stack;
    stack.reserve(64);
    {
        SLevel root;
        root.fd = fd;
        stack.push_back(std::move(root));
        ReadFolder(fd, context, stack.back().total, stack.back().folders);
    }
    // The stack is kept in a vector (not the call stack) so that a tree deeper
    // than any path limit walks as well as a shallow one.
    for (;;) {
        SLevel& top = stack.back();
        if (!top.lost && top.next < top.folders.End() && !context.Cancelled()) {
            const char* name = top.folders.At(top.next);
            top.next = top.folders.Next(top.next);
            SLevel child;
            child.fd = OpenSubfolder(top.fd, name, context);
            if (child.fd < 0 && (errno == EMFILE || errno == ENFILE)) {
                // Other work of the process holds more descriptors than
                // planned: let go of every ancestor and try once more.
                for (std::size_t level = 0; level + 1 < stack.size(); ++level)
                    CloseLevel(stack[level]);
                child.fd = OpenSubfolder(top.fd, name, context);
            }
            if (child.fd < 0) {
                top.total += cluster;
                continue;
            }
            if (stack.size() >= context.HeldLevels())
                CloseLevel(stack[stack.size() - context.HeldLevels()]);
            stack.push_back(std::move(child));
            SLevel& added = stack.back();
            ReadFolder(added.fd, context, added.total, added.folders);
            continue;
        }
        // This level is done: hand its total to its parent.
        const std::int64_t sum = top.total;
        if (stack.size() == 1) {
            if (top.fd >= 0)
                ::close(top.fd);
            return sum;
        }
        SLevel& parent = stack[stack.size() - 2];
        if (parent.fd < 0 && !parent.lost) {
            // Found again through "..", which is only trusted when it is the
            // very folder that was left (a rename meanwhile would move it).
            parent.lost = true;
            if (top.fd >= 0) {
                const int again = ::openat(top.fd, "..", kOpenFolderFlags);
                struct stat status {};
                if (again >= 0 && ::fstat(again, &status) == 0 && status.st_dev == parent.device &&
                    status.st_ino == parent.inode) {
                    parent.fd = again;
                    parent.lost = false;
                } else if (again >= 0) {
                    ::close(again);
                }
            }
        }
        if (top.fd >= 0)
            ::close(top.fd);
        stack.pop_back();
        stack.back().total += sum + cluster;
    }
}

void RaiseDescriptorLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
}

} // namespace scan
