/*
 * Walks a folder tree depth-first from an opened start folder and streams it in the export format
 * to a descriptor, through COutput, which gathers text and writes it with WriteExportText. Each
 * folder on the current path is an SLevel that holds all its names, read at once, and a cursor
 * into them. Only kHeldLevels descriptors stay open; a closed ancestor is reopened through ".."
 * from its child and kept only if its device and inode still match. Mount points come from the
 * mount table when there is one, else from a change of device. A stop, the depth limit or a write
 * error ends the walk early, as SResult reports.
 */
#include "platform/ExportWalk.h"

#include "analysis/Errors.h"

#include "analysis/ExportFormat.h"
#include "platform/internal/DirectoryRead.h"
#include "platform/internal/DirectoryScan.h"
#include "platform/internal/LinuxDirent64.h"
#include "platform/internal/MountTable.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Large enough that a write costs little beside building what it writes.
constexpr std::size_t kFlushAt = std::size_t{1} << 18;

constexpr std::size_t kReadBufferSize = 64 * 1024;

// Folders held open at once; the rest of the path is found again through "..".
constexpr std::size_t kHeldLevels = 32;

// O_NOFOLLOW with O_DIRECTORY makes a link to a folder fail to open instead of being entered.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Only these fields are asked of statx; InfoOf reads no others.
constexpr unsigned kStatusMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_MTIME |
                                 STATX_INO | STATX_SIZE | STATX_BLOCKS;

// The output: text is gathered and written in large pieces; after the first
// failure nothing more is written.
class COutput {
  public:
    COutput(int fd, const std::atomic<bool>* stop) : m_fd(fd), m_pStop(stop) {
        m_strText.reserve(kFlushAt + 8192);
    }

    std::string& Text() { return m_strText; }
    int Error() const { return m_nError; }
    // Writes only once kFlushAt bytes have gathered, so the walk can call this on every step at
    // little cost.
    void Maybe() {
        if (m_strText.size() >= kFlushAt)
            Flush();
    }
    void Flush() {
        // After an error the text is dropped instead of written, but still cleared, so the buffer
        // does not grow.
        if (m_nError == 0)
            m_nError = WriteExportText(m_fd, m_strText, m_pStop);
        m_strText.clear();
    }

  private:
    int m_fd;
    const std::atomic<bool>* m_pStop;
    std::string m_strText;
    int m_nError = 0;
};

// One folder on the path being walked.
struct SLevel {
    int fd = -1; // -1 while closed to spare descriptors (or lost)
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    const SMountNode* mounts = nullptr;
    std::vector<char> names; // every entry but "." and "..", each NUL-terminated
    std::size_t next = 0;    // offset of the next name to write
};

using scan::IsDots;
using scan::OpenAt;

// Retries on EINTR, never follows a final link, and AT_STATX_DONT_SYNC takes the cached attributes
// without syncing them with a remote server.
bool Status(int dirFd, const char* name, int flags, struct statx& status) {
    for (;;) {
        if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kStatusMask, &status) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

std::uint64_t DeviceOf(const struct statx& status) {
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

// Reads every name of the folder open as fd; false when a read failed (what
// was read is kept).
bool ReadNames(int fd, std::vector<char>& names) {
    // Static thread_local, so each thread reuses one buffer and keeps it off the stack; alignas(8)
    // lets the records be read in place.
    alignas(8) static thread_local char buffer[kReadBufferSize];
    for (;;) {
        const long got = scan::ReadDirectory(fd, buffer, kReadBufferSize);
        // 0 is the end of the folder and counts as success; a negative value is a failed read, and
        // the names gathered so far are kept.
        if (got <= 0)
            return got == 0;
        for (long offset = 0; offset < got;) {
            const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + offset);
            offset += record->d_reclen;
            if (IsDots(record->d_name))
                continue;
            // Copies each name with its NUL, so names stays a run of NUL-terminated strings, e.g.
            // "a\0bc\0".
            names.insert(names.end(), record->d_name, record->d_name + std::strlen(record->d_name) + 1);
        }
    }
}

SExportInfo InfoOf(std::string_view name, const struct statx& status) {
    SExportInfo info;
    info.name = name;
    info.length = status.stx_size;
    info.blocks = status.stx_blocks;
    info.device = DeviceOf(status);
    info.inode = status.stx_ino;
    info.links = status.stx_nlink;
    const bool folder = S_ISDIR(status.stx_mode);
    // Folders always have several links, so only a non-folder is marked as hard-linked, e.g. a
    // file with nlink 2.
    info.hardLinks = !folder && status.stx_nlink > 1;
    info.notRegular = !folder && !S_ISREG(status.stx_mode);
    info.uid = status.stx_uid;
    info.gid = status.stx_gid;
    info.mode = status.stx_mode;
    info.modified = status.stx_mtime.tv_sec;
    return info;
}

// Closes the farthest ancestor still open, keeping the innermost `keep`
// levels open; false when there is none to close.
bool CloseFarthest(std::vector<SLevel>& levels, std::size_t keep) {
    // Scans from the root outward and spares the last keep levels; with five levels and keep 1,
    // only levels 0 to 3 may be closed.
    for (std::size_t i = 0; i + keep < levels.size(); ++i) {
        if (levels[i].fd >= 0) {
            ::close(levels[i].fd);
            levels[i].fd = -1;
            return true;
        }
    }
    return false;
}

std::size_t OpenLevels(const std::vector<SLevel>& levels) {
    std::size_t open = 0;
    for (const SLevel& level : levels)
        open += level.fd >= 0 ? 1 : 0;
    return open;
}

} // namespace

CExportWalk::~CExportWalk() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CExportWalk::Open(const std::string& path, int& error) {
    // m_fd holds the start folder until Write takes it over; OpenWalkStart sets error when it
    // fails.
    m_fd = scan::OpenWalkStart(path, true, error);
    return m_fd >= 0;
}

CExportWalk::SResult CExportWalk::Write(std::string_view rootName, std::string_view header, int out,
                                        const std::atomic<bool>* stop) {
    SResult result;
    COutput output(out, stop);
    std::string& text = output.Text();
    text += header;

    const std::optional<SMountNode> mountTree = MountTreeOfFolder(m_fd);
    // Without the mount table, a folder on another device than the walked
    // one stands for a mount point.
    const bool checkDevices = !mountTree.has_value();
    struct statx status {};
    SLevel root;
    root.fd = m_fd;
    m_fd = -1; // the walk closes it
    // The root's status may fail; the root is then still written, as a folder, with readError set.
    const bool rootKnown = Status(root.fd, "", AT_EMPTY_PATH, status);
    if (!rootKnown)
        status.stx_mode = S_IFDIR; // it was opened as a folder
    root.device = DeviceOf(status);
    root.inode = status.stx_ino;
    // The root's mount node is kept only when some mount lies below it, so Child lookups are
    // skipped otherwise.
    root.mounts = mountTree && !mountTree->children.empty() ? &*mountTree : nullptr;
    // The walk's own device, which each opened folder is compared against when there is no mount
    // table.
    const std::uint64_t walkDevice = root.device;
    const bool rootRead = ReadNames(root.fd, root.names);
    {
        SExportInfo info = InfoOf(rootName, status);
        // The root always carries its device; below it, a folder writes its device only when it
        // differs from its parent's.
        info.writeDevice = true;
        info.readError = !rootRead || !rootKnown;
        result.unreadable += info.readError ? 1 : 0;
        text += '[';
        AppendExportInfo(text, info);
    }
    std::vector<SLevel> levels;
    levels.push_back(std::move(root));

    // Each pass writes one entry of the innermost folder or closes that folder; a write error ends
    // the loop.
    while (!levels.empty() && output.Error() == 0) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            result.stopped = true;
            break;
        }
        output.Maybe();
        SLevel& level = levels.back();
        // All names are written: the folder's bracket closes, and a parent whose descriptor was
        // closed is reopened before the folder is left.
        if (level.next >= level.names.size()) {
            text += ']';
            if (levels.size() >= 2) {
                SLevel& parent = levels[levels.size() - 2];
                if (parent.fd < 0 && level.fd >= 0) {
                    // Found again through "..": only the very folder left
                    // will do, else the rest of it is not written.
                    parent.fd = OpenAt(level.fd, "..", kFolderFlags);
                    struct statx found {};
                    if (parent.fd >= 0 &&
                        (!Status(parent.fd, "", AT_EMPTY_PATH, found) || DeviceOf(found) != parent.device ||
                         found.stx_ino != parent.inode)) {
                        ::close(parent.fd);
                        parent.fd = -1;
                    }
                }
                // A parent that cannot be regained has the rest of its names skipped and counts
                // once as unreadable.
                if (parent.fd < 0 && parent.next < parent.names.size()) {
                    parent.next = parent.names.size();
                    ++result.unreadable;
                }
            }
            if (level.fd >= 0)
                ::close(level.fd);
            levels.pop_back();
            continue;
        }
        const char* name = level.names.data() + level.next;
        const std::size_t length = std::strlen(name);
        // The cursor moves past the name and its NUL before any branch below can continue the
        // loop.
        level.next += length + 1;
        const std::string_view entryName(name, length);
        text += ",\n";
        // A mount point is written as such and never entered.
        const SMountNode* node = level.mounts ? level.mounts->Child(entryName) : nullptr;
        if (node && node->mountPoint) {
            AppendExportMountPoint(text, entryName);
            continue;
        }
        if (!Status(level.fd, name, 0, status)) {
            AppendExportUnreadable(text, entryName);
            ++result.unreadable;
            continue;
        }
        SExportInfo info = InfoOf(entryName, status);
        if (!S_ISDIR(status.stx_mode)) {
            AppendExportInfo(text, info);
            continue;
        }
        // Reaching m_maxDepth ends the whole walk, not just this branch, and Write then returns
        // without the closing bracket.
        if (levels.size() >= m_maxDepth) {
            result.tooDeep = true;
            break;
        }
        // The callback lets the open free a descriptor by closing the farthest open ancestor,
        // sparing the current folder; it reports false once none is left.
        int fd =
            scan::OpenAtReleasing(level.fd, name, kFolderFlags, [&] { return CloseFarthest(levels, 1); });
        struct statx opened {};
        if (fd >= 0 && Status(fd, "", AT_EMPTY_PATH, opened)) {
            info = InfoOf(entryName, opened); // what is read is what was opened
        } else if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        // Without a mount table, a folder on another device is written as a mount point and not
        // entered.
        if (fd >= 0 && checkDevices && DeviceOf(opened) != walkDevice) {
            ::close(fd);
            AppendExportMountPoint(text, entryName);
            continue;
        }
        // Writing the device only where it changes lets the export record each change of device
        // once.
        info.writeDevice = info.device != level.device;
        SLevel child;
        child.fd = fd;
        child.device = info.device;
        child.inode = info.inode;
        child.mounts = node;
        // A folder that could not be opened or fully read is still written, with readError set,
        // and as empty when it could not be opened.
        info.readError = fd < 0 || !ReadNames(fd, child.names);
        result.unreadable += info.readError ? 1 : 0;
        text += '[';
        AppendExportInfo(text, info);
        if (fd < 0) {
            text += ']';
            continue;
        }
        levels.push_back(std::move(child));
        // Past kHeldLevels open descriptors, the farthest ancestor is closed, sparing the new
        // folder and its parent.
        if (OpenLevels(levels) > kHeldLevels)
            CloseFarthest(levels, 2);
    }
    // Any levels left open by a stop, the depth limit or a write error are closed here.
    for (SLevel& level : levels) {
        if (level.fd >= 0)
            ::close(level.fd);
    }
    // A stop set after the loop ended also counts, and then no closing text is written.
    if (result.stopped || (stop && stop->load(std::memory_order_relaxed))) {
        result.stopped = true;
        return result;
    }
    if (result.tooDeep)
        return result;
    // The final bracket and flush happen only after a full walk; writeError is then the first
    // failed write, or 0.
    text += "]\n";
    output.Flush();
    result.writeError = output.Error();
    return result;
}

// NotRegular and ELOOP get fixed wording; any other error gets the system's own text.
std::string ExportFileFailure(EExportFile result, int error) {
    if (result == EExportFile::NotRegular)
        return "not a regular file";
    if (error == ELOOP)
        return "it is a symbolic link";
    return SystemErrorText(error);
}

// Here the stop is looked at only after a write fails with EINTR, and then EINTR is returned; an
// interrupted write is retried otherwise.
int WriteExportText(int fd, std::string_view text, const std::atomic<bool>* stop) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno == EAGAIN) {
            // Standard output may have been left non-blocking by whoever
            // opened it: wait until it takes more.
            pollfd waitFor{fd, POLLOUT, 0};
            ::poll(&waitFor, 1, -1);
        } else if (wrote == 0 || errno != EINTR) {
            // A write that takes 0 bytes is reported as EIO.
            return wrote == 0 ? EIO : errno;
        } else if (stop && stop->load(std::memory_order_relaxed)) {
            return EINTR; // a reader that takes nothing must not hold a stop
        }
    }
    return 0;
}
