#include "platform/TreeRemover.h"

#include "analysis/FileException.h"
#include "analysis/NameText.h"
#include "analysis/PathRules.h"
#include "platform/internal/DirectoryRead.h"
#include "platform/internal/FileDescriptor.h"
#include "platform/internal/FolderTraversal.h"
#include "platform/internal/LinuxDirent64.h"
#include "platform/internal/ListedEntry.h"
#include "platform/internal/MountTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Levels of the tree kept open below the deepest; the levels above them are
// closed and found again through "..", so depth costs no descriptors.
constexpr std::size_t kMaxHeldLevels = 15;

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

// The selected entry is first given a name of the removal's own in its
// folder; only what then has that name is checked and removed.
constexpr const char* kSetAsidePrefix = ".tavrin-delete-";

// How many random names are tried before the folder is taken to be full of
// them (each try draws 64 bits).
constexpr int kMaxSetAsideNames = 8;

[[noreturn]] void Fail(int error, std::string path) {
    ThrowFileError(error, std::move(path));
}

std::string RandomSuffix() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
        // Not yet seeded: the time and the stack's place still differ
        // between tries, and a taken name is only tried again.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        bits = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^
               reinterpret_cast<std::uintptr_t>(&now) ^ static_cast<std::uint64_t>(::getpid());
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

bool SameFolder(int fd, const struct statx& status) {
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode) && opened.st_ino == status.stx_ino &&
           opened.st_dev == makedev(status.stx_dev_major, status.stx_dev_minor);
}

using scan::IsMountPoint;

// One folder on the way down: its sub-folders are the ones still to
// remove, once it is read.
struct SLevel : scan::STraversalLevel {
    std::string name;           // in its parent; empty for the folder the removal starts in
                                // (the selected folder: the name it was set aside under)
    std::size_t pathLength = 0; // of the removal's path up to this folder's trailing separator
    int passes = 0;
};

// The removal keeps its levels open as far as kMaxHeldLevels lets it and
// closes them only when the system has no descriptor to give.
struct SOwnDescriptors {
    bool ReserveDescriptor() { return true; }
    void ReleaseDescriptor() {}
    void Opened() {}
    void Closed() {}
};

// One call of Remove: the stack of folders from the start folder down to
// the one being emptied, and the full path of the deepest of them.
class CRemoval {
  public:
    CRemoval(const CTreeRemover::BeforeOpen& beforeOpen, const std::atomic<bool>* stop)
        : m_beforeOpen(beforeOpen), m_pStop(stop),
          m_buffer(std::make_unique<std::uint64_t[]>(kReadBufferSize / sizeof(std::uint64_t))) {}

    bool Run(const SRemoveTarget& target);

    // The steps of the traversal (see CFolderTraversal::Run).
    bool Enter(std::size_t at);
    scan::ELeave Leave(bool parentFound, int error);

  private:
    bool Stopped() const { return m_pStop && m_pStop->load(std::memory_order_relaxed); }
    std::string EntryPath(const SLevel& level, const char* name) const {
        return m_path.substr(0, level.pathLength) + name;
    }
    std::string LevelPath(std::size_t index) const {
        return index == 0 ? m_strFolder : m_path.substr(0, m_levels.Level(index).pathLength - 1);
    }
    bool OnOtherFilesystem(const struct statx& status) const;
    void CheckSelected(const struct statx& status, const std::string& name) const;
    void RemoveSelected(const std::string& name);
    std::string SetAside(const std::string& name);
    void PutBack();
    void EnterOrRemove(const std::string& name);
    CFileDescriptor OpenFolder(int parentFd, const std::string& name, const struct statx& status, int& error);
    int OpenAt(int dirFd, const char* name, int flags, int& error);
    void Push(CFileDescriptor fd, const struct statx& status, const std::string& name,
              const std::string& shownName);
    void ReadFolder(SLevel& level);

    const CTreeRemover::BeforeOpen& m_beforeOpen;
    const std::atomic<bool>* m_pStop;
    std::unique_ptr<std::uint64_t[]> m_buffer;
    std::string m_strFolder;
    std::string m_path;
    const SRemoveTarget* m_target = nullptr; // the identities the selected entry was listed with
    SOwnDescriptors m_descriptors;
    // From the folder the removal starts in, which stays open (a selected
    // entry set aside in it must be given its name back there whatever
    // happens below), down to the folder being emptied.
    scan::CFolderTraversal<SLevel, SOwnDescriptors> m_levels{m_descriptors, kMaxHeldLevels, kFolderFlags};
    std::optional<SMountNode> m_mounts;
    dev_t m_device = 0;
    std::uint64_t m_nMountId = 0;
    bool m_bHasMountId = false;
    bool m_bStopped = false;
    // The selected entry's own name and the one it was set aside under,
    // while it has that one.
    std::string m_strSelected;
    std::string m_strSetAside;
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
    first.fd = start.Release();
    first.device = m_device;
    first.inode = status.stx_ino;
    first.identified = true;
    first.pinned = true;
    first.pathLength = m_path.size();
    first.mounts = m_mounts && !m_mounts->children.empty() ? &*m_mounts : nullptr;
    m_levels.Push(std::move(first));

    if (Stopped())
        return false;
    RemoveSelected(name);
    try {
        return m_levels.Run(*this);
    } catch (const CFileException&) {
        PutBack();
        throw;
    }
}

bool CRemoval::Enter(std::size_t at) {
    if (m_bStopped || Stopped()) {
        // What is left keeps its own name.
        PutBack();
        return false;
    }
    EnterOrRemove(m_levels.Top().folders.At(at));
    return true;
}

scan::ELeave CRemoval::Leave(bool parentFound, int error) {
    if (m_bStopped || Stopped()) {
        PutBack();
        return scan::ELeave::End;
    }
    // The folder is emptied: it goes from its parent, the folder it was
    // opened from (".." is found again only when it is that very folder:
    // one moved meanwhile leads somewhere else).
    const std::size_t index = m_levels.Depth() - 1;
    if (!parentFound)
        Fail(error != 0 ? error : EBUSY, LevelPath(index - 1));
    SLevel& top = m_levels.Top();
    if (::unlinkat(m_levels.Parent().fd, top.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        if (index == 1)
            m_strSetAside.clear(); // gone with everything below it
        return scan::ELeave::Pop;
    }
    const int failure = errno;
    if ((failure == ENOTEMPTY || failure == EEXIST) && top.passes < kMaxPasses) {
        ++top.passes;
        top.folders = scan::CNameList();
        top.next = 0;
        if (::lseek(top.fd, 0, SEEK_SET) != 0)
            Fail(errno, LevelPath(index));
        ReadFolder(top);
        return scan::ELeave::Stay;
    }
    Fail(failure, LevelPath(index));
}

std::string CRemoval::SetAside(const std::string& name) {
    const int folderFd = m_levels.Level(0).fd;
    for (int attempt = 0; attempt < kMaxSetAsideNames; ++attempt) {
        std::string aside = kSetAsidePrefix + RandomSuffix();
        if (::renameat2(folderFd, name.c_str(), folderFd, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            Fail(errno, EntryPath(m_levels.Level(0), name.c_str()));
    }
    Fail(EEXIST, EntryPath(m_levels.Level(0), name.c_str()));
}

void CRemoval::PutBack() {
    if (m_strSetAside.empty())
        return;
    const std::string aside = std::exchange(m_strSetAside, std::string());
    const int folderFd = m_levels.Level(0).fd;
    if (::renameat2(folderFd, aside.c_str(), folderFd, m_strSelected.c_str(), RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    throw CFileException(
        "%1 was renamed to " +
            CFileException::Literal(EscapeName(EntryPath(m_levels.Level(0), aside.c_str()))) +
            " to be deleted, and could not be given its name back: " +
            CFileException::Literal(SystemErrorText(error)) + ".",
        EntryPath(m_levels.Level(0), m_strSelected.c_str()));
}

void CRemoval::RemoveSelected(const std::string& name) {
    SLevel& start = m_levels.Level(0);
    const int folderFd = start.fd;
    const std::string path = EntryPath(start, name.c_str());
    if (IsMountPoint(start.mounts, name.c_str()))
        Fail(EBUSY, path);
    struct statx status {};
    constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID;
    constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    if (::statx(folderFd, name.c_str(), kFlags, kMask, &status) != 0)
        Fail(errno, path); // a selected row that is gone was never deleted
    // Refused at once when the name already leads elsewhere; but the name
    // may change hands between any check and a removal by name, so the
    // check that counts is the one made after the entry was set aside
    // under a name of the removal's own: what has that name stays put.
    CheckSelected(status, name);
    m_strSelected = name;
    m_strSetAside = SetAside(name);
    try {
        if (::statx(folderFd, m_strSetAside.c_str(), kFlags, kMask, &status) != 0)
            Fail(errno, path);
        CheckSelected(status, name);
    } catch (const CFileException&) {
        PutBack();
        throw;
    }
    try {
        const char* aside = m_strSetAside.c_str();
        if (!S_ISDIR(status.stx_mode)) {
            if (::unlinkat(folderFd, aside, 0) != 0)
                Fail(errno, path);
            m_strSetAside.clear();
            return;
        }
        if (OnOtherFilesystem(status))
            Fail(EBUSY, path);
        if (m_beforeOpen)
            m_beforeOpen(folderFd, aside);
        int error = 0;
        CFileDescriptor fd = OpenFolder(folderFd, m_strSetAside, status, error);
        if (!fd.IsValid()) {
            // It is the listed folder by its identity: only another one
            // opened under the removal's own name is not.
            if (error == kChanged || error == ELOOP || error == ENOTDIR)
                throw CFileException(kChangedSinceListed, path);
            Fail(error, path);
        }
        Push(std::move(fd), status, m_strSetAside, name);
        ReadFolder(m_levels.Top());
    } catch (const CFileException&) {
        PutBack();
        throw;
    }
}

bool CRemoval::OnOtherFilesystem(const struct statx& status) const {
    // A mount of the same filesystem (a bind mount) has the same device:
    // the kernel's mount-root mark and the mount id tell it.
    if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (status.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    // A folder of another device on the same mount is no mount point but a
    // part of the filesystem with a device of its own (a btrfs subvolume):
    // the walk counted it, and it goes with the tree. Only where mount ids
    // cannot be had does the device decide.
    if (m_bHasMountId && (status.stx_mask & STATX_MNT_ID))
        return status.stx_mnt_id != m_nMountId;
    return makedev(status.stx_dev_major, status.stx_dev_minor) != m_device;
}

void CRemoval::CheckSelected(const struct statx& status, const std::string& name) const {
    // Below the selected entry any entry goes; the entry itself only when it
    // is the one listed.
    CheckListedEntry(*m_target, status, EntryPath(m_levels.Level(0), name.c_str()));
}

void CRemoval::EnterOrRemove(const std::string& name) {
    const int parentFd = m_levels.Top().fd;
    if (IsMountPoint(m_levels.Top().mounts, name.c_str()))
        Fail(EBUSY, EntryPath(m_levels.Top(), name.c_str()));
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        struct statx status {};
        if (::statx(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID, &status) != 0) {
            // Inside a tree, an entry someone else removed meanwhile is what
            // was wanted.
            if (errno == ENOENT)
                return;
            Fail(errno, EntryPath(m_levels.Top(), name.c_str()));
        }
        if (!S_ISDIR(status.stx_mode)) {
            if (::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT)
                return;
            if (errno == EISDIR)
                continue; // it became a folder since its status was taken
            Fail(errno, EntryPath(m_levels.Top(), name.c_str()));
        }
        if (OnOtherFilesystem(status))
            Fail(EBUSY, EntryPath(m_levels.Top(), name.c_str()));
        if (m_beforeOpen)
            m_beforeOpen(parentFd, name.c_str());
        int error = 0;
        CFileDescriptor fd = OpenFolder(parentFd, name, status, error);
        if (fd.IsValid()) {
            Push(std::move(fd), status, name, name);
            ReadFolder(m_levels.Top());
            return;
        }
        // Not the folder whose status was taken (a link now, or another
        // folder moved in): look again, never follow.
        if (error == kChanged || error == ELOOP || error == ENOTDIR)
            continue;
        if (error == ENOENT)
            return;
        Fail(error, EntryPath(m_levels.Top(), name.c_str()));
    }
    Fail(EBUSY, EntryPath(m_levels.Top(), name.c_str()));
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
    // The process holds more than was thought: let go of the levels above
    // and try again.
    const int fd = scan::OpenAtReleasing(dirFd, name, flags, [this] { return m_levels.CloseAncestors(); });
    error = fd < 0 ? errno : 0;
    return fd;
}

void CRemoval::Push(CFileDescriptor fd, const struct statx& status, const std::string& name,
                    const std::string& shownName) {
    SLevel child;
    const SLevel& parent = m_levels.Top();
    child.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    child.inode = status.stx_ino;
    child.identified = true;
    child.name = name;
    child.mounts = parent.MountsOf(shownName.c_str());
    m_path.resize(parent.pathLength);
    m_path += shownName; // paths in messages name the entry as it was listed
    m_path += '/';
    child.pathLength = m_path.size();
    child.fd = fd.Release();
    m_levels.Push(std::move(child));
}

void CRemoval::ReadFolder(SLevel& level) {
    char* buffer = reinterpret_cast<char*>(m_buffer.get());
    for (;;) {
        if (Stopped()) {
            m_bStopped = true;
            return;
        }
        const long got = scan::ReadDirectory(level.fd, buffer, kReadBufferSize);
        if (got < 0)
            Fail(errno, LevelPath(m_levels.Depth() - 1));
        if (got == 0)
            return;
        // What is not a folder goes at once; folders wait until the read
        // is done, so that one folder's read is never held open across
        // another's.
        for (long offset = 0; offset < got;) {
            const auto* record = reinterpret_cast<const SLinuxDirent64*>(buffer + offset);
            offset += record->d_reclen;
            const char* name = record->d_name;
            if (scan::IsDots(name))
                continue;
            if (IsMountPoint(level.mounts, name))
                Fail(EBUSY, EntryPath(level, name));
            if (record->d_type == DT_DIR || record->d_type == DT_UNKNOWN) {
                level.folders.Add(name, std::strlen(name));
            } else if (::unlinkat(level.fd, name, 0) != 0 && errno != ENOENT) {
                if (errno != EISDIR)
                    Fail(errno, EntryPath(level, name));
                level.folders.Add(name, std::strlen(name)); // a folder now: looked at as one
            }
        }
    }
}

} // namespace

bool CTreeRemover::Remove(const SRemoveTarget& target, const std::atomic<bool>* stop) {
    CRemoval removal(m_beforeOpen, stop);
    return removal.Run(target);
}
