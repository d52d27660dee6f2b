#include "platform/Trash.h"

#include "analysis/Errors.h"
#include "analysis/FileException.h"
#include "analysis/NameText.h"
#include "analysis/PathRules.h"
#include "platform/internal/FileDescriptor.h"
#include "platform/internal/ListedEntry.h"
#include "platform/internal/MountTable.h"
#include "platform/internal/SystemText.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr const char* kInfoSuffix = ".trashinfo";
// Room kept in a name for ".NNNNN" when the entry's own name is taken.
constexpr std::size_t kNumberRoom = 8;
constexpr unsigned kMaxNameTries = 100000;
// The size cache is read whole; one larger than this is not a cache any
// file manager wrote, and is left alone.
constexpr off_t kMaxSizesFile = 64 << 20;

// Every byte but the unreserved ones and "/" escaped: what file managers
// write, and read back byte for byte whatever the name's encoding.
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The trash a move goes to: the folder holding files/, info/ and the size
// cache, open, and where it is for messages.
struct STrashPlace {
    CFileDescriptor trash;
    CFileDescriptor files;
    CFileDescriptor info;
    std::string where;
    // The top folder of the filesystem for a trash there (info paths are
    // relative to it); empty for the home trash (info paths are absolute).
    std::string topdir;
};

// Why a trash could not be had, for the message that refuses the move.
struct STrashRefusal {
    std::string text; // a cause with %1 for the entry's path
};

bool IsMountRoot(const struct statx& status) {
    return (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// The kernel's name of the open folder, checked to lead to that very folder
// now (a folder removed, or out of this process's reach, has none).
std::optional<std::string> KernelPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return std::nullopt;
    path.resize(static_cast<std::size_t>(length));
    struct stat named {};
    struct stat opened {};
    if (path.front() != '/' || ::stat(path.c_str(), &named) != 0 || ::fstat(fd, &opened) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return std::nullopt;
    return path;
}

std::string ChildPath(const std::string& folder, const std::string& name) {
    return WithTrailingSeparator(folder, kNativeSeparator) + name;
}

// The home trash's path from the environment; nullopt without a home.
std::optional<std::string> HomeTrashPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return ChildPath(data, "Trash");
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/') {
        home = variable;
    } else {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty())
        return std::nullopt;
    return ChildPath(home, ".local/share/Trash");
}

// The device path is on, or would be on once made: that of its nearest
// ancestor that exists.
std::optional<dev_t> DeviceOf(std::string path) {
    for (;;) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0)
            return status.st_dev;
        if (errno != ENOENT && errno != ENOTDIR)
            return std::nullopt;
        const std::optional<std::string> parent = ParentFolderOf(path, kNativeSeparator);
        if (!parent)
            return std::nullopt;
        path = *parent;
    }
}

// Opens the folder name of at, made 0700 first when it is missing; it must
// be a real folder (no link) of this user. With private, one that others may
// enter is made 0700 through the very folder opened. why says what failed
// otherwise.
CFileDescriptor OpenOwnFolder(int at, const char* name, std::string& why, bool makePrivate = false) {
    if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) {
        why = std::string(name) + " cannot be made: " + SystemErrorText(errno);
        return {};
    }
    CFileDescriptor fd(::openat(at, name, kFolderFlags));
    if (!fd.IsValid()) {
        const int error = errno;
        // The system says ELOOP or ENOTDIR for a link, depending on its
        // version: what is there tells.
        struct stat there {};
        if (::fstatat(at, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(there.st_mode))
            why = std::string(name) + " is a link";
        else if (error == ENOTDIR)
            why = std::string(name) + " is not a folder";
        else
            why = std::string(name) + ": " + SystemErrorText(error);
        return {};
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        why = std::string(name) + ": " + SystemErrorText(errno);
        return {};
    }
    if (status.st_uid != ::geteuid()) {
        why = std::string(name) + " belongs to another user";
        return {};
    }
    // Someone else able to write into the trash could swap its records and
    // entries for their own, and restore them wherever they like.
    if (makePrivate && (status.st_mode & 07077) != 0 && ::fchmod(fd.Get(), status.st_mode & 0700) != 0) {
        why = std::string(name) +
              " is open to other users and cannot be made private: " + SystemErrorText(errno);
        return {};
    }
    return fd;
}

// files/ and info/ inside the trash folder.
bool OpenInside(STrashPlace& place, std::string& why) {
    place.files = OpenOwnFolder(place.trash.Get(), "files", why);
    if (!place.files.IsValid())
        return false;
    place.info = OpenOwnFolder(place.trash.Get(), "info", why);
    return place.info.IsValid();
}

// Makes the folders of path that are missing, 0700 as the user's data folders are.
void MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

std::optional<STrashPlace> HomeTrash(const std::string& path, STrashRefusal& refusal) {
    MakeFolders(path);
    STrashPlace place;
    place.where = path;
    std::string why;
    // The home trash itself may be a link the user made; what is inside it
    // is never followed.
    place.trash.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!place.trash.IsValid())
        why = SystemErrorText(errno);
    else if (::fstat(place.trash.Get(), &status) != 0 || status.st_uid != ::geteuid())
        why = "it belongs to another user";
    else if (OpenInside(place, why))
        return place;
    refusal.text = "%1 cannot be moved to the trash: the trash in the home folder, " +
                   CFileException::Literal(EscapeName(path)) + ", cannot be used (" + why + ").";
    return std::nullopt;
}

std::optional<STrashPlace> TopdirTrash(const std::string& realFolder, const struct statx& folderStatus,
                                       STrashRefusal& refusal) {
    const auto refuse = [&](const std::string& where, const std::string& why) {
        refusal.text = "%1 cannot be moved to the trash: no trash can be made on " +
                       CFileException::Literal(EscapeName(where)) + " (" + why +
                       "); use Delete to remove it for good.";
        return std::nullopt;
    };
    const std::optional<std::string> mountinfo = ReadTextFile("/proc/self/mountinfo");
    std::optional<std::uint64_t> mountId;
    if (folderStatus.stx_mask & STATX_MNT_ID)
        mountId = folderStatus.stx_mnt_id;
    const std::optional<std::string> topdir =
        mountinfo ? MountPointOf(*mountinfo, mountId, realFolder) : std::nullopt;
    if (!topdir)
        return refuse(realFolder, "the mount table does not name its filesystem");
    STrashPlace place;
    place.topdir = *topdir;
    CFileDescriptor top(::open(topdir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!top.IsValid())
        return refuse(*topdir, SystemErrorText(errno));
    // The top folder must be of the entry's filesystem: a path that leads
    // elsewhere now would put the trash where the entry cannot be renamed.
    if (::fstat(top.Get(), &status) != 0 ||
        status.st_dev != makedev(folderStatus.stx_dev_major, folderStatus.stx_dev_minor))
        return refuse(*topdir, "its top folder is not on the same filesystem");

    const std::string uid = std::to_string(::geteuid());
    std::string why;
    // The administrator's shared trash, when it is a real folder with the
    // sticky bit (so users cannot take each other's folders in it).
    struct stat shared {};
    if (::fstatat(top.Get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        CFileDescriptor sharedFd(::openat(top.Get(), ".Trash", kFolderFlags));
        struct stat opened {};
        if (sharedFd.IsValid() && ::fstat(sharedFd.Get(), &opened) == 0 && opened.st_ino == shared.st_ino) {
            place.trash = OpenOwnFolder(sharedFd.Get(), uid.c_str(), why);
            place.where = ChildPath(*topdir, ".Trash/" + uid);
            if (place.trash.IsValid() && OpenInside(place, why))
                return place;
        }
    }
    const std::string own = ".Trash-" + uid;
    place.where = ChildPath(*topdir, own);
    place.trash = OpenOwnFolder(top.Get(), own.c_str(), why, true);
    if (place.trash.IsValid() && OpenInside(place, why))
        return place;
    return refuse(*topdir, why);
}

// A folder open as O_PATH with its identity.
struct SOpenFolder {
    CFileDescriptor fd;
    SEntryIdentity identity;
};

std::optional<SEntryIdentity> IdentityOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return SEntryIdentity{status.st_dev, status.st_ino};
}

// The folder open as fd and every folder above it up to the root, nearest
// first, by way of "..": what the folder really is inside, whatever path,
// link or bind mount led to it.
std::vector<SOpenFolder> Ancestry(int fd) {
    constexpr int kMaxDepth = 4096;
    std::vector<SOpenFolder> chain;
    CFileDescriptor current(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    for (int depth = 0; current.IsValid() && depth < kMaxDepth; ++depth) {
        const std::optional<SEntryIdentity> identity = IdentityOf(current.Get());
        // The root is its own parent.
        if (!identity || (!chain.empty() && chain.back().identity == *identity))
            break;
        CFileDescriptor parent(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        chain.push_back({std::move(current), *identity});
        current = std::move(parent);
    }
    return chain;
}

// A trash folder a move must not touch, and where it is for messages.
struct STrashFolder {
    SEntryIdentity identity;
    std::string where;
};

// The trash folders of the top folder open as fd: the shared .Trash and
// this user's .Trash-$uid, where they are real folders.
void AddTopdirTrashes(int fd, const std::string& topdir, std::vector<STrashFolder>& trashes) {
    const std::string own = ".Trash-" + std::to_string(::geteuid());
    for (const char* name : {".Trash", own.c_str()}) {
        struct stat status {};
        if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
            trashes.push_back({{status.st_dev, status.st_ino}, ChildPath(topdir, name)});
    }
}

// Why the entry may not go to any trash: it is a trash folder, is inside one
// (its move would take records or entries from under the trash that keeps
// them), or holds one. A text with %1 for the entry, or "" when none of these.
// Trash folders are told by identity: the one the move would use, the home
// trash, and those of the top folder of every filesystem on the way from the
// entry up to the root; for a folder also every one at the top of a
// filesystem mounted below it.
std::string TrashClash(int folderFd, const SEntryIdentity& entry, const SRemoveTarget& target,
                       const std::string& realPath, const STrashPlace& place,
                       const std::optional<std::string>& home) {
    std::vector<STrashFolder> trashes;
    std::vector<CFileDescriptor> opened; // the place and the home trash, for their ancestry
    if (const std::optional<SEntryIdentity> identity = IdentityOf(place.trash.Get()))
        trashes.push_back({*identity, place.where});
    if (home) {
        CFileDescriptor fd(::open(home->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (const std::optional<SEntryIdentity> identity =
                fd.IsValid() ? IdentityOf(fd.Get()) : std::nullopt) {
            trashes.push_back({*identity, *home});
            opened.push_back(std::move(fd));
        }
    }
    const std::vector<SOpenFolder> chain = Ancestry(folderFd);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const bool top = i + 1 == chain.size() || chain[i + 1].identity.device != chain[i].identity.device;
        if (!top)
            continue;
        const std::optional<std::string> topdir = KernelPath(chain[i].fd.Get());
        AddTopdirTrashes(chain[i].fd.Get(), topdir.value_or("/"), trashes);
    }
    const auto quoted = [](const std::string& where) { return CFileException::Literal(EscapeName(where)); };
    for (const STrashFolder& trash : trashes)
        if (trash.identity == entry)
            return "%1 cannot be moved to the trash: it is the trash folder " + quoted(trash.where) +
                   " itself; use Delete to remove it for good.";
    for (const SOpenFolder& folder : chain)
        for (const STrashFolder& trash : trashes)
            if (trash.identity == folder.identity)
                return "%1 cannot be moved to the trash: it is inside the trash folder " +
                       quoted(trash.where) +
                       ", whose records would no longer match what it holds; use Delete to remove it for "
                       "good.";
    if (!target.isFolder)
        return {};
    const auto holds = [&](const std::string& where) {
        return "%1 cannot be moved to the trash: the trash folder " + quoted(where) +
               " is inside it, and a trash cannot go into a trash; use Delete to remove it for good.";
    };
    std::vector<int> trashFds{place.trash.Get()};
    for (const CFileDescriptor& fd : opened)
        trashFds.push_back(fd.Get());
    for (std::size_t i = 0; i < trashFds.size(); ++i)
        for (const SOpenFolder& above : Ancestry(trashFds[i]))
            if (above.identity == entry)
                return holds(i == 0 ? place.where : *home);
    // The filesystems mounted below the folder would go with it, trashes and all.
    if (const std::optional<std::string> mountinfo = ReadTextFile("/proc/self/mountinfo")) {
        for (const std::string& below : MountPointsBelow(*mountinfo, realPath)) {
            const std::string topdir = ChildPath(realPath, below);
            const CFileDescriptor fd(::open(topdir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            std::vector<STrashFolder> inside;
            if (fd.IsValid())
                AddTopdirTrashes(fd.Get(), topdir, inside);
            if (!inside.empty())
                return holds(inside.front().where);
        }
    }
    return {};
}

// The entry's name, cut where it would leave no room for a number and the
// info file's suffix; never inside a UTF-8 sequence.
std::string TrashBaseName(const std::string& name) {
    const std::size_t limit = NAME_MAX - std::strlen(kInfoSuffix) - kNumberRoom;
    if (name.size() <= limit)
        return name;
    std::size_t cut = limit;
    while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

std::string LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    if (::localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Writes the info file under a free name; returns that name and the info
// file's time (the size cache's key). Throws when the trash refuses.
struct SReserved {
    std::string name;
    std::int64_t modified = 0;
};

std::optional<SReserved> TryReserve(const STrashPlace& place, const std::string& candidate,
                                    const std::string& content, const std::string& path) {
    struct stat taken {};
    if (::fstatat(place.files.Get(), candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return std::nullopt;
    const std::string infoName = candidate + kInfoSuffix;
    CFileDescriptor fd(::openat(place.info.Get(), infoName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsValid()) {
        if (errno == EEXIST)
            return std::nullopt;
        throw CFileException("%1 cannot be moved to the trash: its record cannot be written in " +
                                 CFileException::Literal(EscapeName(place.where)) + " (" +
                                 SystemErrorText(errno) + ").",
                             path);
    }
    struct stat written {};
    if (!WriteAll(fd.Get(), content) || ::fsync(fd.Get()) != 0 || ::fstat(fd.Get(), &written) != 0) {
        const int error = errno;
        fd.Reset();
        ::unlinkat(place.info.Get(), infoName.c_str(), 0);
        throw CFileException("%1 cannot be moved to the trash: its record cannot be written in " +
                                 CFileException::Literal(EscapeName(place.where)) + " (" +
                                 SystemErrorText(error) + ").",
                             path);
    }
    return SReserved{candidate, written.st_mtime};
}

// Adds the folder's line to the trash's size cache. The cache only spares
// a file manager a walk of the folder; one it cannot read it rebuilds, so a
// failure here loses nothing and the move stands.
void UpdateDirectorySizes(int trashFd, const std::string& trashName, std::uint64_t size,
                          std::int64_t modified) {
    const std::string encoded = TrashEncode(trashName);
    std::string kept;
    CFileDescriptor old(::openat(trashFd, "directorysizes", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (old.IsValid()) {
        if (::fstat(old.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxSizesFile)
            return;
        std::string text(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t read = ::read(old.Get(), text.data() + got, text.size() - got);
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            got += static_cast<std::size_t>(read);
        }
        text.resize(got);
        // Every line but an older one of the same name stays.
        for (std::size_t begin = 0; begin < text.size();) {
            std::size_t end = text.find('\n', begin);
            if (end == std::string::npos)
                end = text.size();
            const std::string_view line(text.data() + begin, end - begin);
            const std::size_t second = line.find(' ', line.find(' ') + 1);
            if (!line.empty() && (second == std::string_view::npos || line.substr(second + 1) != encoded)) {
                kept += line;
                kept += '\n';
            }
            begin = end + 1;
        }
    } else if (errno != ENOENT) {
        return;
    }
    kept += std::to_string(size) + ' ' + std::to_string(modified) + ' ' + encoded + '\n';
    static std::atomic<unsigned> s_counter{0};
    const std::string temporary =
        ".directorysizes-" + std::to_string(::getpid()) + '-' + std::to_string(s_counter.fetch_add(1));
    CFileDescriptor fd(
        ::openat(trashFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsValid())
        return;
    const bool written = WriteAll(fd.Get(), kept) && ::fsync(fd.Get()) == 0;
    fd.Reset();
    if (!written || ::renameat(trashFd, temporary.c_str(), trashFd, "directorysizes") != 0)
        ::unlinkat(trashFd, temporary.c_str(), 0);
}

} // namespace

std::string TrashEncode(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(path.size());
    for (const char byte : path) {
        const auto c = static_cast<unsigned char>(byte);
        if (Unreserved(c) || c == '/') {
            text += byte;
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    return text;
}

bool CTrash::Remove(const SRemoveTarget& target, const std::atomic<bool>* stop) {
    if (stop && stop->load(std::memory_order_relaxed))
        return false;
    struct statx folderStatus {};
    const CFileDescriptor folder = OpenListedFolder(target, folderStatus);
    const std::string path = ChildPath(target.folder, target.name);
    const char* name = target.name.c_str();
    struct statx status {};
    if (::statx(folder.Get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID, &status) != 0)
        ThrowFileError(errno, path);
    CheckListedEntry(target, status, path);
    // A rename cannot take a mount away from where it is mounted; and what
    // is on it belongs to another filesystem's trash.
    if (IsMountRoot(status) || ((status.stx_mask & folderStatus.stx_mask & STATX_MNT_ID) &&
                                status.stx_mnt_id != folderStatus.stx_mnt_id))
        throw CFileException("%1 is a mount point; it cannot be moved to the trash.", path);

    // Where the entry really is, links resolved: the info file's path must
    // lead back to it, and a trash on another filesystem is found by it.
    const std::optional<std::string> realFolder = KernelPath(folder.Get());
    if (!realFolder)
        throw CFileException("%1 cannot be moved to the trash: the path of its folder cannot be told.", path);
    const std::string realPath = ChildPath(*realFolder, target.name);

    STrashRefusal refusal;
    std::optional<STrashPlace> place;
    const std::optional<std::string> home = HomeTrashPath();
    const dev_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
    const std::optional<dev_t> homeDevice = home ? DeviceOf(*home) : std::nullopt;
    if (homeDevice && *homeDevice == device)
        place = HomeTrash(*home, refusal);
    else
        place = TopdirTrash(*realFolder, folderStatus, refusal);
    if (!place)
        throw CFileException(refusal.text, path);

    // Told by identity, so that no link or bind mount on the way hides a trash.
    if (const std::string clash =
            TrashClash(folder.Get(), SEntryIdentity{device, status.stx_ino}, target, realPath, *place, home);
        !clash.empty())
        throw CFileException(clash, path);

    std::string original = realPath;
    if (!place->topdir.empty()) {
        const std::string top = WithTrailingSeparator(place->topdir, kNativeSeparator);
        if (!realPath.starts_with(top))
            throw CFileException("%1 cannot be moved to the trash: it is not below " +
                                     CFileException::Literal(EscapeName(place->topdir)) +
                                     ", the top folder of its filesystem.",
                                 path);
        original = realPath.substr(top.size());
    }
    const std::string content =
        "[Trash Info]\nPath=" + TrashEncode(original) + "\nDeletionDate=" + LocalTimeNow() + "\n";

    const std::string base = TrashBaseName(target.name);
    for (unsigned attempt = 1; attempt <= kMaxNameTries; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + '.' + std::to_string(attempt);
        const std::optional<SReserved> reserved = TryReserve(*place, candidate, content, path);
        if (!reserved)
            continue;
        const std::string infoName = candidate + kInfoSuffix;
        if (m_beforeMove)
            m_beforeMove(folder.Get(), name);
        if (::renameat2(folder.Get(), name, place->files.Get(), candidate.c_str(), RENAME_NOREPLACE) != 0) {
            const int error = errno;
            ::unlinkat(place->info.Get(), infoName.c_str(), 0);
            if (error == EEXIST)
                continue; // made meanwhile under that name in files/
            if (error == EXDEV)
                throw CFileException(
                    "%1 cannot be moved to the trash: " + CFileException::Literal(EscapeName(place->where)) +
                        " is on another filesystem, and nothing is copied there; use "
                        "Delete to remove it for good.",
                    path);
            if (error == EINVAL)
                throw CFileException("%1 cannot be moved to the trash: the filesystem refused the move (" +
                                         SystemErrorText(error) + ").",
                                     path);
            ThrowFileError(error, path);
        }
        // Between the check and the rename the name may have come to stand
        // for another entry: that one goes back where it was.
        struct statx moved {};
        const bool same =
            ::statx(place->files.Get(), candidate.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_TYPE | STATX_INO, &moved) == 0 &&
            SEntryIdentity{makedev(moved.stx_dev_major, moved.stx_dev_minor), moved.stx_ino} ==
                target.identity &&
            S_ISDIR(moved.stx_mode) == target.isFolder;
        if (!same) {
            if (::renameat2(place->files.Get(), candidate.c_str(), folder.Get(), name, RENAME_NOREPLACE) == 0)
                ::unlinkat(place->info.Get(), infoName.c_str(), 0);
            throw CFileException(kChangedSinceListed, path);
        }
        if (target.isFolder && target.allocated)
            UpdateDirectorySizes(place->trash.Get(), candidate, *target.allocated, reserved->modified);
        return true;
    }
    throw CFileException("%1 cannot be moved to the trash: every name for it in " +
                             CFileException::Literal(EscapeName(place->where)) + " is taken.",
                         path);
}
