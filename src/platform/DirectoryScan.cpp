#include "platform/internal/DirectoryScan.h"

#include "platform/internal/DirectoryRead.h"
#include "platform/internal/FileDescriptor.h"
#include "platform/internal/LinuxDirent64.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

namespace scan {

namespace {

// Big enough that a folder of 20,000 names takes a dozen calls, small enough
// to keep one per thread without thinking about it.
constexpr std::size_t kReadBufferSize = 64 * 1024;

// How many entries of a listed folder one thread takes the status of at a
// time: the unit of sharing, of counting and of noticing a stop.
constexpr std::size_t kStatChunk = 4096;

// How many entries of one directory read need a status call before the
// walk's idle threads are asked to share them (a 64 KiB read holds about
// 2,000), and how many one of them takes at a time.
constexpr std::size_t kShareStatsFrom = 512;
constexpr std::size_t kSharedStatChunk = 128;

// How many entries pass between two progress reports.
constexpr std::uint64_t kProgressStep = 16 * 1024;

// Levels above the current folder that one sub-tree walk keeps open at most
// when descriptors are plentiful. Beyond this a walk closes its farthest
// ancestor and finds it again through ".." on the way back.
constexpr std::size_t kMaxHeldLevels = 32;

// Descriptors left to the rest of the process (a file the tuner reads, the
// listing's output).
constexpr long kReservedDescriptors = 2;

// How long a thread refused a descriptor waits for the walk to free one
// before the walk is given up, in waits of kDescriptorWait.
constexpr auto kDescriptorWait = std::chrono::milliseconds(10);
constexpr int kDescriptorWaits = 500;
// The same when no other thread of the walk holds one: only a descriptor
// the rest of the process holds for a moment (a file being read) can come.
constexpr int kLoneWaits = 10;

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// How many more descriptors this process may open: the limit less those open
// below it (one inherited above the limit takes no room).
long DescriptorRoom() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    const long cap = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    long open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd != own && fd < cap)
                ++open;
        }
        ::closedir(dir);
    } else {
        open = cap / 2;
    }
    return cap - open - kReservedDescriptors;
}

char* ReadBuffer() {
    // One per thread; aligned for the records' 64-bit fields.
    alignas(8) static thread_local char buffer[kReadBufferSize];
    return buffer;
}

long ReadEntries(int fd, char* buffer) {
    return ReadDirectory(fd, buffer, kReadBufferSize);
}

// Asks only for what the caller uses; AT_STATX_DONT_SYNC keeps a network
// filesystem from a round trip for exact attributes.
// How many entries ahead StatListing asks for the rows and names it will
// need: a status call or two hides the wait for memory.
constexpr std::size_t kPrefetchAhead = 8;

bool StatEntry(int dirFd, const char* name, unsigned mask, struct statx& status) {
    for (;;) {
        if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, mask, &status) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// What the tree keeps of an entry's status; one call, as for a bare sum.
constexpr unsigned kTreeMask = STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_INO | STATX_NLINK;
// What a tree that keeps owners asks for besides.
constexpr unsigned kOwnerMask = STATX_UID | STATX_GID | STATX_MODE;

// The owner a status gives, mode 0 (not known) for a field it lacks.
STreeOwner OwnerOf(const struct statx& status) {
    if ((status.stx_mask & kOwnerMask) != kOwnerMask)
        return {};
    return {status.stx_uid, status.stx_gid, status.stx_mode};
}

ETreeKind KindOfMode(std::uint32_t mode) {
    if (S_ISREG(mode))
        return ETreeKind::File;
    if (S_ISDIR(mode))
        return ETreeKind::Folder;
    if (S_ISLNK(mode))
        return ETreeKind::Link;
    return ETreeKind::Other;
}

// The kind a folder's read gives an entry whose status could not be had.
ETreeKind KindOfType(unsigned char type) {
    switch (type) {
    case DT_REG:
        return ETreeKind::File;
    case DT_DIR:
        return ETreeKind::Folder;
    case DT_LNK:
        return ETreeKind::Link;
    default:
        return ETreeKind::Other;
    }
}

std::uint64_t DeviceOf(const struct statx& status) {
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

// The entries of one directory read that need a status call, taken in inode
// order: with a cold cache that turns a random walk over the inode table
// into a sweep that the disk's read-ahead serves. Sorting within a batch,
// not the whole folder, keeps the memory per thread fixed however large the
// folder.
struct SPending {
    std::uint64_t inode;
    std::uint32_t offset;
    std::uint32_t slot; // its place among the read's entries that need a status
};

// The status of one entry of a read, kept until the read's entries are
// written to the tree in the folder's order.
struct SEntryStatus {
    std::uint64_t length;
    std::uint64_t blocks;
    std::uint64_t inode;
    std::uint64_t device;
    std::int64_t modified;
    std::uint32_t links;
    ETreeKind kind;
    bool read; // false: the status could not be had
};

// One listed entry whose status is still to be taken.
struct SListingRow {
    std::uint64_t inode;
    std::size_t index; // in the listing's entries
};

void SortByInode(std::vector<SPending>& pending) {
    std::sort(pending.begin(), pending.end(),
              [](const SPending& a, const SPending& b) { return a.inode < b.inode; });
}

} // namespace

CWalkContext::CWalkContext(const SWalkControl& control, int startFd, unsigned threads)
    : m_nCluster(static_cast<TByteCount>(std::max<std::int32_t>(0, control.clusterSize))),
      m_mounts(MountTreeOfFolder(startFd)), m_pCancel(control.cancel),
      m_pProgress(control.progress ? &control.progress : nullptr), m_pCounted(control.counted),
      m_pReading(control.reading) {
    struct stat status {};
    if (::fstat(startFd, &status) == 0)
        m_device = status.st_dev;
    PlanDescriptors(threads);
}

void CWalkContext::Fail(int error) {
    int none = 0;
    m_nWalkError.compare_exchange_strong(none, error);
}

void CWalkContext::Abort(std::exception_ptr failure) {
    {
        const std::lock_guard<std::mutex> lock(m_abortLock);
        if (!m_abort)
            m_abort = std::move(failure);
    }
    m_bAborted.store(true, std::memory_order_relaxed);
    m_descriptorFreed.notify_all();
}

void CWalkContext::RethrowAbort() {
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> lock(m_abortLock);
        failure = m_abort;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void CWalkContext::CountEntries(std::uint64_t n) {
    const std::uint64_t before = m_nEntries.fetch_add(n, std::memory_order_relaxed);
    if (m_pCounted)
        m_pCounted->fetch_add(n, std::memory_order_relaxed);
    if (!m_pProgress || (before / kProgressStep) == ((before + n) / kProgressStep))
        return;
    // A thread that finds another one reporting skips its turn rather than
    // wait: the next step will report a newer count anyway.
    std::unique_lock<std::mutex> lock(m_progressLock, std::try_to_lock);
    if (lock.owns_lock())
        (*m_pProgress)(m_nEntries.load(std::memory_order_relaxed));
}

void CWalkContext::AnswerFolder(int fd) {
    // The walk keeps no paths; the kernel has the open folder's.
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof path && path[0] == '/')
        m_pReading->Answer(std::string(path, static_cast<std::size_t>(length)));
}

void CWalkContext::PlanDescriptors(unsigned threads) {
    // Each walking thread needs two descriptors of its own; half of what is
    // left goes to them, the rest keeps folders open for their sub-folders.
    const long room = DescriptorRoom();
    if (room < 2) {
        m_nWalkers = 0;
        m_nSpare = 0;
        Fail(EMFILE);
        return;
    }
    m_nWalkers = static_cast<unsigned>(std::clamp(room / 4, 1L, static_cast<long>(std::max(1u, threads))));
    m_nSpare = room - 2 * static_cast<long>(m_nWalkers);
}

bool CWalkContext::ReserveDescriptor() {
    const std::lock_guard<std::mutex> lock(m_descriptorLock);
    if (m_nSpare <= 0)
        return false;
    --m_nSpare;
    return true;
}

void CWalkContext::ReleaseDescriptor() {
    const std::lock_guard<std::mutex> lock(m_descriptorLock);
    ++m_nSpare;
}

void CWalkContext::Closed() {
    m_nOpen.fetch_sub(1, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(m_descriptorLock);
        ++m_nCloses;
    }
    m_descriptorFreed.notify_all();
}

bool CWalkContext::WaitForDescriptor(long mine, int waits) {
    std::unique_lock<std::mutex> lock(m_descriptorLock);
    if (m_nOpen.load(std::memory_order_relaxed) - mine <= 0 && waits >= kLoneWaits) {
        // Nothing of this walk could be given back, and the rest of the
        // process did not give one back for a while either: not even one
        // thread can go on.
        lock.unlock();
        Fail(EMFILE);
        return false;
    }
    const std::uint64_t closes = m_nCloses;
    // Timed: a descriptor freed by the rest of the process wakes no one.
    m_descriptorFreed.wait_for(lock, kDescriptorWait, [&] { return m_nCloses != closes || Stopped(); });
    return !Stopped();
}

namespace {

// One attempt; sets error to EMFILE or ENFILE when the system had no
// descriptor to give.
EOpen OpenSubfolderOnce(int parentFd, const char* name, CWalkContext& context, int& fd, int& error) {
    // O_DIRECTORY and O_NOFOLLOW already refuse anything but a real folder.
    fd = OpenAt(parentFd, name, kOpenFolderFlags);
    if (fd < 0) {
        error = errno;
        return EOpen::Unreadable;
    }
    error = 0;
    context.Opened();
    if (!context.CheckDevices())
        return EOpen::Opened;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_dev == context.Device())
        return EOpen::Opened;
    ::close(fd);
    context.Closed();
    fd = -1;
    return EOpen::Excluded;
}

} // namespace

EOpen OpenSubfolder(int parentFd, const char* name, CWalkContext& context, int& fd, long mine) {
    for (int waits = 0;; ++waits) {
        int error = 0;
        const EOpen result = OpenSubfolderOnce(parentFd, name, context, fd, error);
        if (!OutOfDescriptors(error))
            return result;
        if (waits == kDescriptorWaits) {
            context.Fail(error);
            return EOpen::Stopped;
        }
        if (!context.WaitForDescriptor(mine, waits))
            return EOpen::Stopped;
    }
}

int OpenWalkStart(const std::string& path, bool followLink, int& error) {
    const int flags = kOpenFolderFlags & ~(followLink ? O_NOFOLLOW : 0);
    int fd = OpenAt(AT_FDCWD, path.c_str(), flags);
    if (fd >= 0 || errno != ENAMETOOLONG) {
        error = fd < 0 ? errno : 0;
        return fd;
    }
    // Longer than the system takes in one call: one part at a time, each
    // relative to the last, the way the kernel itself would resolve it.
    CFileDescriptor at(OpenAt(AT_FDCWD, path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::size_t begin = 0;
    while (at.IsValid()) {
        while (begin < path.size() && path[begin] == '/')
            ++begin;
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        std::size_t next = end;
        while (next < path.size() && path[next] == '/')
            ++next;
        const bool last = next >= path.size();
        const std::string part = begin < end ? path.substr(begin, end - begin) : std::string(".");
        if (last) {
            fd = OpenAt(at.Get(), part.c_str(), flags);
            error = fd < 0 ? errno : 0;
            return fd;
        }
        at.Reset(OpenAt(at.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        begin = next;
    }
    error = errno;
    return -1;
}

namespace {

// Writes one read's entries to the tree in the order the folder gave them
// (their status was taken in inode order) and lists its sub-folders, each
// with its place among the folder's sub-folders so far (ordinal).
// owners: one an entry as statuses, for a tree that keeps them.
void WriteRead(const char* buffer, long got, SOpenFolder& folder, const std::vector<SEntryStatus>& statuses,
               const std::vector<STreeOwner>* owners, std::uint32_t& ordinal,
               CTreeBuilder::CFolderWriter& writer) {
    std::size_t slot = 0;
    for (long offset = 0; offset < got;) {
        const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + offset);
        offset += record->d_reclen;
        const char* name = record->d_name;
        if (IsDots(name))
            continue;
        const std::string_view view(name);
        if (IsMountPoint(folder.mounts, name)) {
            writer.AddFolder(view, true);
            ++ordinal;
        } else if (record->d_type == DT_DIR) {
            folder.folders.Add(name, view.size(), ordinal++);
            writer.AddFolder(view);
        } else {
            const STreeOwner* owner = owners ? &(*owners)[slot] : nullptr;
            const SEntryStatus& status = statuses[slot++];
            if (!status.read) {
                // Never a folder: a read that says folder is never asked for a status.
                writer.AddUnread(view, KindOfType(record->d_type));
                continue;
            }
            if (status.kind == ETreeKind::Folder)
                folder.folders.Add(name, view.size(), ordinal++);
            writer.AddStatus(view, status.kind, status.length, status.blocks, status.modified, status.inode,
                             status.links, status.device, true, owner);
        }
    }
}

} // namespace

void SetTreeFolderStatus(int fd, CTreeBuilder& tree, std::uint32_t index) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return;
    tree.SetFolderStatus(index, status.st_mtime, status.st_ino, static_cast<std::uint64_t>(status.st_blocks));
    tree.SetFolderOwner(index, {status.st_uid, status.st_gid, status.st_mode},
                        static_cast<std::uint64_t>(status.st_size));
    // A folder on another device that is not a mount point (a subvolume)
    // keeps its own: its identity is made of it.
    tree.SetFolderDevice(index, status.st_dev);
}

namespace {

// Takes the status of pending[begin, end) of one read into their slots.
void StatPending(int fd, const char* buffer, const std::vector<SPending>& pending, std::size_t begin,
                 std::size_t end, unsigned mask, SEntryStatus* statuses, STreeOwner* owners) {
    for (std::size_t i = begin; i < end; ++i) {
        const SPending& entry = pending[i];
        const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + entry.offset);
        // Not zeroed: statx fills what is read on success, and nothing of it
        // is read on failure; clearing its 256 bytes for every entry was a
        // third of the read loop's own time.
        struct statx status;
        if (!StatEntry(fd, record->d_name, mask, status)) {
            statuses[entry.slot] = {};
            if (owners)
                owners[entry.slot] = {};
            continue;
        }
        statuses[entry.slot] = {status.stx_size,
                                status.stx_blocks,
                                status.stx_ino,
                                DeviceOf(status),
                                status.stx_mtime.tv_sec,
                                status.stx_nlink,
                                KindOfMode(status.stx_mode),
                                true};
        if (owners)
            owners[entry.slot] = OwnerOf(status);
    }
}

} // namespace

// The status calls of one large read, shared with the walk's idle threads:
// chunks taken in turn, each written to its own slots, so that only the
// count of those still at work needs a lock.
struct SStatJob {
    SStatJob(int folderFd, const char* readBuffer, const std::vector<SPending>& readPending,
             unsigned statMask, SEntryStatus* statusSlots, STreeOwner* ownerSlots)
        : fd(folderFd), buffer(readBuffer), pending(readPending), mask(statMask), statuses(statusSlots),
          owners(ownerSlots) {}

    int fd;
    const char* buffer;
    const std::vector<SPending>& pending;
    unsigned mask;
    SEntryStatus* statuses;
    STreeOwner* owners;
    std::atomic<std::size_t> nextChunk{0};
    std::mutex lock;
    std::condition_variable left;
    unsigned helpers = 0; // under lock: threads joined and not yet gone

    std::size_t Chunks() const { return (pending.size() + kSharedStatChunk - 1) / kSharedStatChunk; }

    // Takes chunks until none is left.
    void Work() {
        const std::size_t chunks = Chunks();
        for (;;) {
            const std::size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks)
                return;
            StatPending(fd, buffer, pending, chunk * kSharedStatChunk,
                        std::min(pending.size(), (chunk + 1) * kSharedStatChunk), mask, statuses, owners);
        }
    }
};

bool StatJobOpen(const SStatJob& job) {
    return job.nextChunk.load(std::memory_order_relaxed) < job.Chunks();
}

void JoinStatJob(SStatJob& job) {
    const std::lock_guard<std::mutex> guard(job.lock);
    ++job.helpers;
}

void HelpStatJob(SStatJob& job) {
    job.Work();
    // Told under the lock: the reader may end the job the moment it sees
    // no helper left, and the job is gone once it does.
    const std::lock_guard<std::mutex> guard(job.lock);
    --job.helpers;
    job.left.notify_all();
}

void ReadFolder(SOpenFolder& folder, CWalkContext& context, CTreeBuilder::CFolderWriter* writer) {
    thread_local std::vector<SPending> pending;
    thread_local std::vector<SEntryStatus> statuses;
    // Apart from statuses, so that a walk that keeps no owners holds no room for them.
    thread_local std::vector<STreeOwner> owners;

    char* buffer = ReadBuffer();
    const TByteCount cluster = context.Cluster();
    SSubtotal& subtotal = folder.subtotal;
    // The type comes with any status for nothing; the rest only the tree uses.
    const bool keepOwners = writer && context.Tree()->KeepsOwners();
    const unsigned mask = !writer ? STATX_TYPE | STATX_SIZE : keepOwners ? kTreeMask | kOwnerMask : kTreeMask;
    if (writer) {
        SetTreeFolderStatus(folder.fd, *context.Tree(), folder.treeIndex);
        writer->Begin(folder.treeIndex);
    }
    std::uint32_t dots = 0;
    std::uint32_t ordinal = 0;
    bool read = true;
    for (;;) {
        if (context.Stopped()) {
            // Cut short, not unreadable: the tree marks it incomplete below,
            // as the walk's rows do.
            subtotal.finished = false;
            break;
        }
        context.OfferFolder(folder.fd);
        const long got = ReadEntries(folder.fd, buffer);
        if (got <= 0) {
            if (got < 0) {
                ++subtotal.unreadable;
                read = false;
            }
            break;
        }
        std::uint64_t entries = 0;
        pending.clear();
        for (long offset = 0; offset < got;) {
            const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + offset);
            const auto at = static_cast<std::uint32_t>(offset);
            offset += record->d_reclen;
            ++entries;
            if (IsDots(record->d_name)) {
                subtotal.size += cluster;
                ++dots;
            } else if (IsMountPoint(folder.mounts, record->d_name)) {
                // A mount point is never looked at: a dead network mount
                // must not stall the walk.
                subtotal.size += cluster;
            } else if (record->d_type == DT_DIR) {
                // With a tree, sub-folders are listed as they are written.
                if (!writer)
                    folder.folders.Add(record->d_name, std::strlen(record->d_name));
            } else {
                pending.push_back({record->d_ino, at, static_cast<std::uint32_t>(pending.size())});
            }
        }
        statuses.resize(pending.size());
        if (keepOwners)
            owners.resize(pending.size());
        SortByInode(pending);
        STreeOwner* ownerSlots = keepOwners ? owners.data() : nullptr;
        IStatHelpers* helpers = pending.size() >= kShareStatsFrom ? context.StatHelpers() : nullptr;
        if (helpers) {
            // A read this large comes from a large folder: the walk's idle
            // threads take part, or a folder of 20,000 files deep in the tree
            // is the one thread's alone.
            SStatJob job(folder.fd, buffer, pending, mask, statuses.data(), ownerSlots);
            helpers->Offer(job);
            job.Work();
            helpers->Withdraw(job);
            std::unique_lock<std::mutex> guard(job.lock);
            job.left.wait(guard, [&] { return job.helpers == 0; });
        } else {
            StatPending(folder.fd, buffer, pending, 0, pending.size(), mask, statuses.data(), ownerSlots);
        }
        for (const SPending& entry : pending) {
            const SEntryStatus& status = statuses[entry.slot];
            if (!status.read) {
                // Gone since the folder was read, or not searchable: it was
                // in the listing, so it still takes its cluster.
                subtotal.size += cluster;
                ++subtotal.unreadable;
            } else if (status.kind == ETreeKind::Folder) {
                if (!writer) {
                    const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + entry.offset);
                    folder.folders.Add(record->d_name, std::strlen(record->d_name));
                }
            } else {
                subtotal.size += static_cast<TByteCount>(status.length) + cluster;
            }
        }
        if (writer)
            WriteRead(buffer, got, folder, statuses, keepOwners ? &owners : nullptr, ordinal, *writer);
        context.CountEntries(entries);
    }
    if (writer) {
        writer->AddDots(dots);
        folder.firstChild = writer->End(read);
        if (!subtotal.finished)
            context.Tree()->MarkIncomplete(folder.treeIndex);
    }
}

void IdentifyListed(int fd, SFolderListing& listing) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return;
    listing.identity = {status.st_dev, status.st_ino};
    listing.hasIdentity = true;
}

bool ReadListing(int fd, const SMountNode* mounts, SFolderListing& listing, int& error, std::uint32_t& dots) {
    char* buffer = ReadBuffer();
    dots = 0;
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
            if (IsDots(record->d_name)) {
                ++dots;
                continue;
            }
            SFolderEntry& entry = listing.Add(record->d_name);
            entry.isFolder = record->d_type == DT_DIR;
            entry.isLink = record->d_type == DT_LNK;
            if (IsMountPoint(mounts, record->d_name)) {
                entry.mountPoint = true;
                continue;
            }
            // Until its status is taken: kept here rather than in a list
            // of its own, which would be growing while the entries do.
            entry.complete = false;
            entry.size = record->d_ino;
        }
    }
}

void StatListing(int fd, SFolderListing& listing, CWalkContext& context, unsigned threads,
                 SRowStatuses* statuses, std::vector<SFolderOwner>* owners) {
    if (statuses) {
        statuses->rows.assign(listing.entries.size(), SRowStatus{});
        statuses->rare.clear();
        statuses->device = listing.hasIdentity ? listing.identity.device : context.Device();
    }
    if (owners)
        owners->assign(listing.entries.size(), SFolderOwner{});
    const unsigned mask = owners ? kTreeMask | kOwnerMask : kTreeMask;
    // The entries to look at, by inode; built once the listing has stopped
    // growing, so that its one allocation is all it adds.
    std::vector<SListingRow> rows;
    rows.reserve(
        static_cast<std::size_t>(std::count_if(listing.entries.begin(), listing.entries.end(),
                                               [](const SFolderEntry& entry) { return !entry.complete; })));
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        SFolderEntry& entry = listing.entries[i];
        if (!entry.complete) {
            rows.push_back({static_cast<std::uint64_t>(entry.size), i});
            entry.size = 0;
        }
    }
    // Mount points were never to be looked at: they are done already.
    context.CountEntries(listing.entries.size() - rows.size());
    std::sort(rows.begin(), rows.end(),
              [](const SListingRow& a, const SListingRow& b) { return a.inode < b.inode; });
    const std::size_t chunks = (rows.size() + kStatChunk - 1) / kStatChunk;
    std::atomic<std::size_t> nextChunk{0};
    std::mutex devicesLock; // for the rare entry on another device
    // Each entry belongs to one chunk and each chunk to one thread, so no
    // entry is written by two; the listing's names are only read.
    const auto work = [&] {
        char name[NAME_MAX + 1];
        for (;;) {
            if (context.Stopped())
                return;
            const std::size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks)
                return;
            const std::size_t end = std::min(rows.size(), (chunk + 1) * kStatChunk);
            for (std::size_t i = chunk * kStatChunk; i < end; ++i) {
                // In inode order the rows and their names are met at random:
                // asked for a few entries ahead, they are in the cache by
                // the time their status call has returned.
                if (i + kPrefetchAhead < end) {
                    __builtin_prefetch(&listing.entries[rows[i + kPrefetchAhead].index], 1);
                    if (statuses)
                        __builtin_prefetch(&statuses->rows[rows[i + kPrefetchAhead].index], 1);
                }
                if (i + kPrefetchAhead / 2 < end)
                    __builtin_prefetch(listing.names.data() +
                                       listing.entries[rows[i + kPrefetchAhead / 2].index].nameOffset);
                SFolderEntry& entry = listing.entries[rows[i].index];
                const std::string_view stored = listing.Name(entry);
                const std::size_t length = std::min(stored.size(), sizeof name - 1);
                std::memcpy(name, stored.data(), length);
                name[length] = '\0';
                struct statx status; // filled on success, unread otherwise
                // The inode comes with every status for free; it and the
                // device tell later whether a name still means this entry.
                if (StatEntry(fd, name, mask, status)) {
                    entry.isFolder = S_ISDIR(status.stx_mode);
                    entry.isLink = S_ISLNK(status.stx_mode);
                    entry.multiLink = !entry.isFolder && status.stx_nlink > 1;
                    // Rows keep an inode; the device is the folder's, or
                    // one of the listing's few others for an entry on
                    // another (a subvolume).
                    entry.inode = status.stx_ino;
                    entry.hasIdentity = listing.hasIdentity;
                    if (listing.hasIdentity && DeviceOf(status) != listing.identity.device) {
                        const std::lock_guard<std::mutex> guard(devicesLock);
                        entry.hasIdentity =
                            listing.devices.Give(entry, DeviceOf(status), listing.identity.device);
                    }
                    entry.size = entry.isFolder ? 0 : status.stx_size;
                    entry.modified = status.stx_mtime.tv_sec;
                    entry.hasModified = true;
                    if (statuses) {
                        SRowStatus& kept = statuses->rows[rows[i].index];
                        kept.kind = KindOfMode(status.stx_mode);
                        if (status.stx_blocks <= UINT32_MAX && status.stx_nlink <= UINT16_MAX &&
                            DeviceOf(status) == statuses->device) {
                            kept.blocks = static_cast<std::uint32_t>(status.stx_blocks);
                            kept.links = static_cast<std::uint16_t>(status.stx_nlink);
                        } else {
                            const std::lock_guard<std::mutex> guard(devicesLock);
                            kept.rare = true;
                            kept.blocks = static_cast<std::uint32_t>(statuses->rare.size());
                            statuses->rare.push_back({status.stx_blocks, DeviceOf(status), status.stx_nlink});
                        }
                    }
                    if (owners)
                        (*owners)[rows[i].index] = {OwnerOf(status), status.stx_size};
                } else {
                    // Gone since the folder was read, or not searchable: no
                    // time is known, and the type is what the folder said.
                    entry.unreadable = 1;
                }
                entry.complete = true;
            }
            context.CountEntries(end - chunk * kStatChunk);
        }
    };
    // Nothing may leave a thread: on a helper it would end the program, on
    // the caller it would unwind past helpers not yet joined, which does too.
    const auto guarded = [&] {
        try {
            work();
        } catch (...) {
            context.Abort(std::current_exception());
        }
    };
    // Threads that would find no chunk are not started.
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), chunks));
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < wanted; ++i) {
        // A thread the system will not start means fewer threads, down to
        // the caller alone, never a failed listing.
        try {
            helpers.emplace_back(guarded);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    guarded();
    for (std::thread& helper : helpers)
        helper.join();
    context.RethrowAbort();
}

std::uint32_t WriteListedFolder(int fd, const SFolderListing& listing, const SRowStatuses& statuses,
                                std::uint32_t dots, CTreeBuilder& tree, CTreeBuilder::CFolderWriter& writer,
                                const std::vector<SFolderOwner>* owners) {
    SetTreeFolderStatus(fd, tree, 0);
    // Each record holds its name and, at most, 40 bytes besides; an owner
    // item at most 15.
    writer.Begin(0, listing.names.size() + (owners ? 55 : 40) * listing.entries.size());
    bool cut = false;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const SFolderEntry& entry = listing.entries[i];
        const std::string_view name = listing.Name(entry);
        if (entry.mountPoint) {
            writer.AddFolder(name, true);
        } else if (entry.hasModified) {
            // Only an entry whose status was read has a time.
            std::uint64_t blocks = 0;
            std::uint64_t device = 0;
            std::uint32_t links = 1;
            statuses.Get(i, blocks, device, links);
            // A folder's own length is kept only with its owner.
            const SFolderOwner* owner = owners ? &(*owners)[i] : nullptr;
            const std::uint64_t length = !entry.isFolder ? static_cast<std::uint64_t>(entry.size)
                                         : owner         ? owner->length
                                                         : 0;
            writer.AddStatus(name, statuses.rows[i].kind, length, blocks, entry.modified, entry.inode, links,
                             device, true, owner ? &owner->owner : nullptr);
        } else {
            cut = cut || !entry.complete;
            writer.AddUnread(name, entry.isFolder ? ETreeKind::Folder
                                   : entry.isLink ? ETreeKind::Link
                                                  : ETreeKind::File);
        }
    }
    writer.AddDots(dots);
    const std::uint32_t firstChild = writer.End(listing.listed);
    if (cut) {
        // A stop came before some statuses were taken: those folders were
        // never looked into.
        tree.MarkIncomplete(0);
        std::uint32_t index = firstChild;
        for (const SFolderEntry& entry : listing.entries) {
            if (!entry.isFolder && !entry.mountPoint)
                continue;
            if (!entry.complete)
                tree.MarkIncomplete(index);
            ++index;
        }
    }
    return firstChild;
}

namespace {

// The sub-folder of level at offset at, which will not be walked: it still
// costs its cluster (it is an entry of level), and the tree is told why.
void Skip(SOpenFolder& level, std::size_t at, CWalkContext& context, bool stopped) {
    level.subtotal.size += context.Cluster();
    if (stopped)
        level.subtotal.finished = false;
    else
        ++level.subtotal.unreadable;
    CTreeBuilder* tree = context.Tree();
    if (!tree)
        return;
    const std::uint32_t index = level.firstChild + level.folders.Ordinal(at);
    if (stopped)
        tree->MarkIncomplete(index);
    else
        tree->MarkUnreadable(index);
}

} // namespace

void MarkNotOpened(CTreeBuilder* tree, std::uint32_t index, EOpen opened) {
    if (!tree)
        return;
    switch (opened) {
    case EOpen::Opened:
        break;
    case EOpen::Excluded:
        tree->MarkMountPoint(index);
        break;
    case EOpen::Unreadable:
        tree->MarkUnreadable(index);
        break;
    case EOpen::Stopped:
        tree->MarkIncomplete(index);
        break;
    }
}

namespace {

// What one sub-tree walk does at each level of its traversal: opens the
// sub-folder, reads it (counting, and writing it to the tree), and hands
// its subtotal to its parent once everything below it is done.
class CTreeWalk {
  public:
    using CTraversal = CFolderTraversal<SOpenFolder, CWalkContext>;

    CTreeWalk(CTraversal& traversal, CWalkContext& context, CTreeBuilder::CFolderWriter* writer)
        : m_traversal(traversal), m_context(context), m_pWriter(writer) {}

    bool Enter(std::size_t at) {
        SOpenFolder& top = m_traversal.Top();
        if (m_context.Stopped()) {
            Skip(top, at, m_context, true);
            return true;
        }
        const char* name = top.folders.At(at);
        SOpenFolder child;
        child.mounts = top.MountsOf(name);
        child.treeIndex = top.firstChild + top.folders.Ordinal(at);
        const EOpen opened = Open(top.fd, name, child.fd);
        top.subtotal.size += m_context.Cluster();
        if (opened == EOpen::Unreadable)
            ++top.subtotal.unreadable;
        if (opened == EOpen::Stopped)
            top.subtotal.finished = false;
        if (opened != EOpen::Opened) {
            MarkNotOpened(m_context.Tree(), child.treeIndex, opened);
            return true;
        }
        m_traversal.Push(std::move(child));
        ReadFolder(m_traversal.Top(), m_context, m_pWriter);
        return true;
    }

    ELeave Leave(bool parentFound, int) {
        SOpenFolder& parent = m_traversal.Parent();
        if (!parentFound) {
            // What is left below it can no longer be reached.
            for (; parent.next < parent.folders.End(); parent.next = parent.folders.Next(parent.next))
                Skip(parent, parent.next, m_context, false);
        }
        const SSubtotal& sum = m_traversal.Top().subtotal;
        parent.subtotal.size += sum.size;
        parent.subtotal.unreadable += sum.unreadable;
        parent.subtotal.finished = parent.subtotal.finished && sum.finished;
        return ELeave::Pop;
    }

  private:
    EOpen Open(int parentFd, const char* name, int& fd) {
        for (int waits = 0;; ++waits) {
            int error = 0;
            const EOpen opened = OpenSubfolderOnce(parentFd, name, m_context, fd, error);
            if (!OutOfDescriptors(error))
                return opened;
            // The process holds more descriptors than planned (another
            // walk, other work): let go of every level above this one and
            // try again; failing that, wait for another thread of the walk
            // to close one.
            if (m_traversal.CloseAncestors())
                continue;
            if (waits == kDescriptorWaits) {
                m_context.Fail(error);
                return EOpen::Stopped;
            }
            if (!m_context.WaitForDescriptor(m_traversal.OpenCount(), waits))
                return EOpen::Stopped;
        }
    }

    CTraversal& m_traversal;
    CWalkContext& m_context;
    CTreeBuilder::CFolderWriter* m_pWriter;
};

} // namespace

SSubtotal WalkTree(SOpenFolder&& start, CWalkContext& context, CTreeBuilder::CFolderWriter* writer) {
    // The top level and the sub-folder being opened use the thread's own two
    // descriptors; a level above stays open only with a descriptor the
    // context spares. Whatever is thrown out of the walk leaves no level
    // open behind it.
    CTreeWalk::CTraversal traversal(context, kMaxHeldLevels, kOpenFolderFlags);
    traversal.Push(std::move(start));
    CTreeWalk walk(traversal, context, writer);
    traversal.Run(walk);
    return traversal.Top().subtotal;
}

SSubtotal WalkSubfolder(int parentFd, const char* name, const SMountNode* mounts, CWalkContext& context,
                        long mine, CTreeBuilder::CFolderWriter* writer, std::uint32_t treeIndex) {
    SOpenFolder folder;
    folder.mounts = mounts;
    folder.treeIndex = treeIndex;
    const EOpen opened = OpenSubfolder(parentFd, name, context, folder.fd, mine);
    MarkNotOpened(writer ? context.Tree() : nullptr, treeIndex, opened);
    switch (opened) {
    case EOpen::Opened:
        break;
    case EOpen::Excluded:
        return {0, 0, true, true};
    case EOpen::Unreadable:
        return {0, 1, true};
    case EOpen::Stopped:
        return {0, 0, false};
    }
    try {
        ReadFolder(folder, context, writer);
    } catch (...) {
        ::close(folder.fd);
        throw;
    }
    return WalkTree(std::move(folder), context, writer);
}

} // namespace scan
