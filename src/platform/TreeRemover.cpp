#include "platform/TreeRemover.h"

#include "analysis/FileException.h"
#include "analysis/PathRules.h"
#include "platform/internal/DirectoryScan.h"
#include "platform/internal/FileDescriptor.h"
#include "platform/internal/LinuxDirent64.h"
#include "platform/internal/ListedEntry.h"
#include "platform/internal/MountTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Levels of the tree kept open at once; the levels above them are closed
// and found again through "..", so depth costs no descriptors.
constexpr std::size_t kMaxOpenLevels = 16;

// How often one entry may change its kind under the removal (a folder
// swapped for a link and back) before it is given up as fought over.
constexpr int kMaxAttempts = 4;

// How often a folder that could not be removed because it was not empty is
// read again: entries made while it was emptied, or missed by a read that
// ran alongside the removals.
constexpr int kMaxPasses = 4;

// Marks a folder that was opened but is not the one whose status was taken.
constexpr int kChanged = -1;

constexpr std::size_t kReadBufferSize = 32 * 1024;

[[noreturn]] void Fail(int error, std::string path) {
    ThrowFileError(error, std::move(path));
}

bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool IsMountPoint(const SMountNode* mounts, const char* name) {
    if (!mounts)
        return false;
    const SMountNode* node = mounts->Child(name);
    return node && node->mountPoint;
}

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

bool SameFolder(int fd, const struct statx& status) {
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode) && opened.st_ino == status.stx_ino &&
           opened.st_dev == makedev(status.stx_dev_major, status.stx_dev_minor);
}

// One open (or closed) folder on the way down.
struct SLevel {
    CFileDescriptor fd; // not valid while closed to spare descriptors
    dev_t device = 0;   // identity, to find it again through ".."
    ino_t inode = 0;
    std::string name;           // in its parent; empty for the folder the removal starts in
    std::size_t pathLength = 0; // of the removal's path up to this folder's trailing separator
    const SMountNode* mounts = nullptr;
    scan::CNameList folders; // sub-folders still to remove, once read
    std::size_t next = 0;
    int passes = 0;
};

// One call of Remove: the stack of folders from the start folder down to
// the one being emptied, and the full path of the deepest of them.
class CRemoval {
  public:
    CRemoval(const CTreeRemover::BeforeOpen& beforeOpen, const std::atomic<bool>* stop)
        : m_beforeOpen(beforeOpen), m_pStop(stop),
          m_buffer(std::make_unique<std::uint64_t[]>(kReadBufferSize / sizeof(std::uint64_t))) {}

    bool Run(const SRemoveTarget& target);

  private:
    bool Stopped() const { return m_pStop && m_pStop->load(std::memory_order_relaxed); }
    std::string EntryPath(const SLevel& level, const char* name) const {
        return m_path.substr(0, level.pathLength) + name;
    }
    std::string LevelPath(std::size_t index) const {
        return index == 0 ? m_strFolder : m_path.substr(0, m_levels[index].pathLength - 1);
    }
    bool OnOtherFilesystem(const struct statx& status) const;
    void CheckSelected(const struct statx& status, const std::string& name) const;
    void EnterOrRemove(const std::string& name);
    CFileDescriptor OpenFolder(int parentFd, const std::string& name, const struct statx& status, int& error);
    int OpenAt(int dirFd, const char* name, int flags, int& error);
    void Push(CFileDescriptor fd, const struct statx& status, const std::string& name);
    void ReadFolder(SLevel& level);
    bool RemoveEmptied();
    void ReopenParent();
    bool CloseAncestors();

    const CTreeRemover::BeforeOpen& m_beforeOpen;
    const std::atomic<bool>* m_pStop;
    std::unique_ptr<std::uint64_t[]> m_buffer;
    std::string m_strFolder;
    std::string m_path;
    const SRemoveTarget* m_target = nullptr; // the identities the selected entry was listed with
    std::vector<SLevel> m_levels;
    std::size_t m_nFirstOpen = 0; // the open levels are m_nFirstOpen to the top
    std::optional<SMountNode> m_mounts;
    dev_t m_device = 0;
    std::uint64_t m_nMountId = 0;
    bool m_bHasMountId = false;
    bool m_bStopped = false;
};

bool CRemoval::Run(const SRemoveTarget& target) {
    const std::string& name = target.name;
    m_target = &target;
    m_strFolder = target.folder;
    m_path = WithTrailingSeparator(target.folder, kNativeSeparator);
    struct statx status {};
    CFileDescriptor start = OpenListedFolder(target, status);
    m_device = makedev(status.stx_dev_major, status.stx_dev_minor);
    m_bHasMountId = (status.stx_mask & STATX_MNT_ID) != 0;
    m_nMountId = status.stx_mnt_id;
    m_mounts = MountTreeOfFolder(start.Get());

    SLevel first;
    first.fd = std::move(start);
    first.device = m_device;
    first.inode = status.stx_ino;
    first.pathLength = m_path.size();
    first.mounts = m_mounts && !m_mounts->children.empty() ? &*m_mounts : nullptr;
    first.folders.Add(name.data(), name.size());
    m_levels.push_back(std::move(first));

    // Depth first without recursion, so that any depth fits the stack.
    for (;;) {
        if (m_bStopped || Stopped())
            return false;
        SLevel& top = m_levels.back();
        if (top.next < top.folders.End()) {
            const std::string entry = top.folders.At(top.next);
            top.next = top.folders.Next(top.next);
            EnterOrRemove(entry);
        } else if (m_levels.size() == 1) {
            return true;
        } else if (RemoveEmptied()) {
            m_levels.pop_back();
            m_nFirstOpen = std::min(m_nFirstOpen, m_levels.size() - 1);
        }
    }
}

bool CRemoval::OnOtherFilesystem(const struct statx& status) const {
    // A mount of the same filesystem (a bind mount) has the same device:
    // the kernel's mount-root mark and the mount id tell it.
    if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (status.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    if (makedev(status.stx_dev_major, status.stx_dev_minor) != m_device)
        return true;
    return m_bHasMountId && (status.stx_mask & STATX_MNT_ID) && status.stx_mnt_id != m_nMountId;
}

void CRemoval::CheckSelected(const struct statx& status, const std::string& name) const {
    // Below the selected entry any entry goes; the entry itself only when it
    // is the one listed.
    CheckListedEntry(*m_target, status, EntryPath(m_levels.front(), name.c_str()));
}

void CRemoval::EnterOrRemove(const std::string& name) {
    const bool selected = m_levels.size() == 1;
    const int parentFd = m_levels.back().fd.Get();
    if (IsMountPoint(m_levels.back().mounts, name.c_str()))
        Fail(EBUSY, EntryPath(m_levels.back(), name.c_str()));
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        struct statx status {};
        if (::statx(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID, &status) != 0) {
            // Inside a tree, an entry someone else removed meanwhile is what
            // was wanted; a selected row that is gone was never deleted.
            if (errno == ENOENT && !selected)
                return;
            Fail(errno, EntryPath(m_levels.back(), name.c_str()));
        }
        if (selected)
            CheckSelected(status, name);
        if (!S_ISDIR(status.stx_mode)) {
            if (::unlinkat(parentFd, name.c_str(), 0) == 0 || (errno == ENOENT && !selected))
                return;
            if (errno == EISDIR)
                continue; // it became a folder since its status was taken
            Fail(errno, EntryPath(m_levels.back(), name.c_str()));
        }
        if (OnOtherFilesystem(status))
            Fail(EBUSY, EntryPath(m_levels.back(), name.c_str()));
        if (m_beforeOpen)
            m_beforeOpen(parentFd, name.c_str());
        int error = 0;
        CFileDescriptor fd = OpenFolder(parentFd, name, status, error);
        if (fd.IsValid()) {
            Push(std::move(fd), status, name);
            ReadFolder(m_levels.back());
            return;
        }
        // Not the folder whose status was taken (a link now, or another
        // folder moved in): look again, never follow.
        if (error == kChanged || error == ELOOP || error == ENOTDIR)
            continue;
        if (error == ENOENT && !selected)
            return;
        Fail(error, EntryPath(m_levels.back(), name.c_str()));
    }
    Fail(EBUSY, EntryPath(m_levels.back(), name.c_str()));
}

CFileDescriptor CRemoval::OpenFolder(int parentFd, const std::string& name, const struct statx& status,
                                     int& error) {
    const mode_t mode = status.stx_mode & 07777;
    CFileDescriptor fd;
    if ((mode & S_IRWXU) == S_IRWXU) {
        fd.Reset(OpenAt(parentFd, name.c_str(), kFolderFlags, error));
    } else {
        // The owner is given what emptying the folder takes. chmod by name
        // would follow a link put there meanwhile, so the mode is changed
        // through a handle that cannot be one, checked to be this folder.
        CFileDescriptor handle(
            OpenAt(parentFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, error));
        if (!handle.IsValid())
            return {};
        if (!SameFolder(handle.Get(), status)) {
            error = kChanged;
            return {};
        }
        const std::string byHandle = "/proc/self/fd/" + std::to_string(handle.Get());
        if (::chmod(byHandle.c_str(), mode | S_IRWXU) != 0) {
            error = errno;
            return {};
        }
        fd.Reset(OpenAt(handle.Get(), ".", kFolderFlags, error));
    }
    if (!fd.IsValid())
        return {};
    if (!SameFolder(fd.Get(), status)) {
        error = kChanged;
        return {};
    }
    return fd;
}

int CRemoval::OpenAt(int dirFd, const char* name, int flags, int& error) {
    for (;;) {
        const int fd = ::openat(dirFd, name, flags);
        if (fd >= 0) {
            error = 0;
            return fd;
        }
        error = errno;
        if (error == EINTR)
            continue;
        // The process holds more than was thought: let go of the levels
        // above and try again.
        if (OutOfDescriptors(error) && CloseAncestors())
            continue;
        return -1;
    }
}

bool CRemoval::CloseAncestors() {
    bool closed = false;
    for (std::size_t level = m_nFirstOpen; level + 1 < m_levels.size(); ++level) {
        closed = closed || m_levels[level].fd.IsValid();
        m_levels[level].fd.Reset();
    }
    m_nFirstOpen = m_levels.size() - 1;
    return closed;
}

void CRemoval::Push(CFileDescriptor fd, const struct statx& status, const std::string& name) {
    SLevel child;
    const SLevel& parent = m_levels.back();
    child.fd = std::move(fd);
    child.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    child.inode = status.stx_ino;
    child.name = name;
    child.mounts = parent.mounts ? parent.mounts->Child(name) : nullptr;
    m_path.resize(parent.pathLength);
    m_path += name;
    m_path += '/';
    child.pathLength = m_path.size();
    m_levels.push_back(std::move(child));
    if (m_levels.size() - m_nFirstOpen > kMaxOpenLevels)
        m_levels[m_nFirstOpen++].fd.Reset();
}

void CRemoval::ReadFolder(SLevel& level) {
    char* buffer = reinterpret_cast<char*>(m_buffer.get());
    for (;;) {
        if (Stopped()) {
            m_bStopped = true;
            return;
        }
        long got = 0;
        do {
            got = ::syscall(SYS_getdents64, level.fd.Get(), buffer, kReadBufferSize);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            Fail(errno, LevelPath(m_levels.size() - 1));
        if (got == 0)
            return;
        // What is not a folder goes at once; folders wait until the read
        // is done, so that one folder's read is never held open across
        // another's.
        for (long offset = 0; offset < got;) {
            const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + offset);
            offset += record->d_reclen;
            const char* name = record->d_name;
            if (IsDots(name))
                continue;
            if (IsMountPoint(level.mounts, name))
                Fail(EBUSY, EntryPath(level, name));
            if (record->d_type == DT_DIR || record->d_type == DT_UNKNOWN) {
                level.folders.Add(name, std::strlen(name));
            } else if (::unlinkat(level.fd.Get(), name, 0) != 0 && errno != ENOENT) {
                if (errno != EISDIR)
                    Fail(errno, EntryPath(level, name));
                level.folders.Add(name, std::strlen(name)); // a folder now: looked at as one
            }
        }
    }
}

bool CRemoval::RemoveEmptied() {
    const std::size_t index = m_levels.size() - 1;
    if (m_nFirstOpen == index)
        ReopenParent();
    SLevel& top = m_levels[index];
    if (::unlinkat(m_levels[index - 1].fd.Get(), top.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    const int error = errno;
    if ((error == ENOTEMPTY || error == EEXIST) && top.passes < kMaxPasses) {
        ++top.passes;
        top.folders = scan::CNameList();
        top.next = 0;
        if (::lseek(top.fd.Get(), 0, SEEK_SET) != 0)
            Fail(errno, LevelPath(index));
        ReadFolder(top);
        return false;
    }
    Fail(error, LevelPath(index));
}

void CRemoval::ReopenParent() {
    const std::size_t index = m_levels.size() - 1;
    SLevel& parent = m_levels[index - 1];
    int error = 0;
    CFileDescriptor again(OpenAt(m_levels[index].fd.Get(), "..", kFolderFlags, error));
    if (!again.IsValid())
        Fail(error, LevelPath(index - 1));
    struct stat status {};
    // ".." is only trusted when it is the very folder that was left: one
    // moved meanwhile leads somewhere else.
    if (::fstat(again.Get(), &status) != 0 || status.st_dev != parent.device || status.st_ino != parent.inode)
        Fail(EBUSY, LevelPath(index - 1));
    parent.fd = std::move(again);
    m_nFirstOpen = index - 1;
}

} // namespace

bool CTreeRemover::Remove(const SRemoveTarget& target, const std::atomic<bool>* stop) {
    CRemoval removal(m_beforeOpen, stop);
    return removal.Run(target);
}
