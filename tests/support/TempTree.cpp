/*
 * Builds and tears down CTempTree trees and provides the process and file helpers the tests use
 * with them. Builders resolve paths under m_strRoot and report refusals through Fail, which fails
 * the running test and throws. Mounts are recorded in m_mounts so the destructor can undo them
 * newest first; RemoveTree then empties the tree through directory descriptors, opening up modes
 * as it goes. The remaining helpers fork children for work a test must keep out of its own
 * process, snapshot trees for comparison, and read files, streams and folder names.
 */
#include "TempTree.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
    // The message takes strerror first, while errno still holds the failed call's code; the throw
    // stops the builder so the test cannot go on with a tree it did not get.
    const std::string text = what + ": " + std::strerror(errno);
    ADD_FAILURE() << text;
    throw std::runtime_error(text);
}

int OpenFolderForRemoval(int parentFd, const char* name) {
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder without read or search rights gives EACCES; its owner may still chmod it, so the
    // mode is opened up and the open tried once more. Because of O_NOFOLLOW, a link fails to open
    // and is unlinked like a file by the caller.
    if (fd < 0 && errno == EACCES) {
        ::fchmodat(parentFd, name, 0700, 0);
        fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // Opened folders get 0700 as well, because removing their entries needs write and search
    // rights on them.
    if (fd >= 0)
        ::fchmod(fd, 0700);
    return fd;
}

// Removes the files of the folder open as fd and returns the name of one
// sub-folder it still holds ("" when none).
std::string RemoveFilesAndFindFolder(int fd) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and fd stays open for the stack.
    const int copy = ::dup(fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return {};
    }
    // The duplicate shares its reading position with fd, which an earlier
    // pass over this folder left at the end.
    ::rewinddir(dir);
    std::string folder;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // unlinkat without AT_REMOVEDIR fails on a folder, which tells folders from files without
        // a stat; only the first such name is kept, and the others are found on later passes. A
        // file that cannot be unlinked is kept too; opening it as a folder then fails.
        if (::unlinkat(fd, entry->d_name, 0) != 0 && folder.empty())
            folder = entry->d_name;
    }
    ::closedir(dir);
    return folder;
}

// Empties and removes the folder `name` of parentFd through descriptors, so
// depth and path length do not matter, and without recursion on the stack.
void RemoveTree(int parentFd, const char* name) {
    // One open folder and its name in the level above, which the final unlinkat needs.
    struct SLevel {
        int fd;
        std::string name;
    };
    std::vector<SLevel> stack;
    const int rootFd = OpenFolderForRemoval(parentFd, name);
    // Not an openable folder, as for a file or link: it is removed as a file.
    if (rootFd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    stack.push_back({rootFd, name});
    while (!stack.empty()) {
        // Each pass works on the deepest open folder: it removes its files and descends into one
        // sub-folder. A folder with none left is closed and removed from its parent, and the
        // parent's next pass finds its next sub-folder.
        const std::string folder = RemoveFilesAndFindFolder(stack.back().fd);
        if (!folder.empty()) {
            const int fd = OpenFolderForRemoval(stack.back().fd, folder.c_str());
            if (fd >= 0) {
                stack.push_back({fd, folder});
                continue;
            }
        }
        const SLevel done = stack.back();
        stack.pop_back();
        ::close(done.fd);
        ::unlinkat(stack.empty() ? parentFd : stack.back().fd, done.name.c_str(), AT_REMOVEDIR);
        // Without this, the parent's next pass would find this non-empty folder again and descend
        // into it forever; the remaining levels are left in place.
        if (!folder.empty() && !stack.empty())
            break; // a folder that cannot be opened cannot be emptied either
    }
    // Closes the levels still open after that break.
    for (const SLevel& level : stack)
        ::close(level.fd);
}

} // namespace

CTempTree::CTempTree() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavrin-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it is given a writable, terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        Fail("mkdtemp " + pattern);
    m_strRoot = buffer.data();
    // Readable by the unprivileged user that permission tests run as.
    ::chmod(m_strRoot.c_str(), 0755);
}

CTempTree::~CTempTree() {
    // A folder with something mounted on it cannot be removed, and removing
    // through it would empty the mounted filesystem instead.
    for (auto mount = m_mounts.rbegin(); mount != m_mounts.rend(); ++mount)
        ::umount2(mount->c_str(), MNT_DETACH);
    // The tree is removed by its name relative to its parent's descriptor; for a root directly
    // under /, slash is 0 and the parent is "/".
    const std::string::size_type slash = m_strRoot.rfind('/');
    const std::string parent = slash == 0 ? "/" : m_strRoot.substr(0, slash);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without a descriptor for the parent, nothing is removed.
    if (parentFd < 0)
        return;
    RemoveTree(parentFd, m_strRoot.c_str() + slash + 1);
    ::close(parentFd);
}

std::string CTempTree::Path(std::string_view relative) const {
    std::string path = m_strRoot;
    if (!relative.empty()) {
        path += '/';
        path += relative;
    }
    return path;
}

void CTempTree::File(std::string_view relative, std::int64_t length) {
    const std::string path = Path(relative);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("create " + path);
    // ftruncate extends the empty file to length without writing data, which makes it sparse; a
    // length the filesystem refuses fails here.
    const bool sized = ::ftruncate(fd, length) == 0;
    ::close(fd);
    if (!sized)
        Fail("ftruncate " + path);
}

bool CTempTree::TryFile(std::string_view relative, std::int64_t length) {
    const std::string path = Path(relative);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("create " + path);
    const bool sized = ::ftruncate(fd, length) == 0;
    ::close(fd);
    // A refused length would leave an empty file behind, so it is unlinked and the caller finds
    // nothing; failing to create the file still fails the test.
    if (!sized)
        ::unlink(path.c_str());
    return sized;
}

void CTempTree::Folder(std::string_view relative) {
    const std::string path = Path(relative);
    if (::mkdir(path.c_str(), 0755) != 0)
        Fail("mkdir " + path);
}

void CTempTree::Link(std::string_view relative, std::string_view target) {
    const std::string path = Path(relative);
    // The target is stored as given, unresolved, so it may be relative or dangling.
    if (::symlink(std::string(target).c_str(), path.c_str()) != 0)
        Fail("symlink " + path);
}

void CTempTree::Fifo(std::string_view relative) {
    const std::string path = Path(relative);
    if (::mkfifo(path.c_str(), 0644) != 0)
        Fail("mkfifo " + path);
}

void CTempTree::Mode(std::string_view relative, mode_t mode) {
    const std::string path = Path(relative);
    if (::chmod(path.c_str(), mode) != 0)
        Fail("chmod " + path);
}

void CTempTree::Modified(std::string_view relative, std::time_t when) {
    const std::string path = Path(relative);
    // Access and modification times are both set to when, with no nanoseconds; AT_SYMLINK_NOFOLLOW
    // sets a link's own times, not its target's.
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        Fail("utimensat " + path);
}

void CTempTree::DeepChain(std::string_view relative, int levels, std::string_view name,
                          std::int64_t fileLength) {
    const std::string start = Path(relative);
    // Each level is made and opened relative to the previous descriptor, which is closed once the
    // next one is open. Only one folder descriptor is held at a time, and no path longer than name
    // is ever passed. With levels 0, leaf goes directly into relative.
    int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail("open " + start);
    const std::string component(name);
    for (int level = 0; level < levels; ++level) {
        if (::mkdirat(fd, component.c_str(), 0755) != 0) {
            ::close(fd);
            Fail("mkdirat in deep chain");
        }
        const int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (next < 0)
            Fail("openat in deep chain");
        fd = next;
    }
    const int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0)
        Fail("create deep leaf");
    const bool sized = ::ftruncate(file, fileLength) == 0;
    ::close(file);
    if (!sized)
        Fail("ftruncate deep leaf");
}

bool CTempTree::MountTmpfs(std::string_view relative) {
    const std::string path = Path(relative);
    // tmpfs limited to 1 MiB with mode 0755; the path is recorded only on success, so the
    // destructor unmounts only what this tree mounted.
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
        return false;
    m_mounts.push_back(path);
    return true;
}

bool CTempTree::BindMount(std::string_view source, std::string_view target) {
    const std::string from = Path(source);
    const std::string path = Path(target);
    if (::mount(from.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    m_mounts.push_back(path);
    return true;
}

void CTempTree::Unmount(std::string_view relative) {
    const std::string path = Path(relative);
    const auto mount = std::find(m_mounts.begin(), m_mounts.end(), path);
    if (mount == m_mounts.end()) {
        // Set so that Fail's message names EINVAL rather than whatever errno last held.
        errno = EINVAL;
        Fail("not mounted by this tree: " + path);
    }
    if (::umount2(path.c_str(), MNT_DETACH) != 0)
        Fail("umount " + path);
    // Removed from m_mounts so the destructor does not unmount it a second time.
    m_mounts.erase(mount);
}

std::int32_t CTempTree::ClusterSize() const {
    struct statvfs info {};
    if (::statvfs(m_strRoot.c_str(), &info) != 0)
        Fail("statvfs " + m_strRoot);
    // f_frsize is the fundamental block size; when a filesystem reports 0 there, f_bsize is used
    // instead.
    return static_cast<std::int32_t>(info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
}

bool CTempTree::BypassesPermissions() {
    return ::geteuid() == 0;
}

namespace {

// Runs body in a forked child, after dropping to "nobody" when asked, and
// returns its result; -1 when the child could not run or died.
int RunForked(const std::string& tree, int (*body)(const std::string& tree), bool unprivileged) {
    const passwd* nobody = unprivileged ? ::getpwnam("nobody") : nullptr;
    // Without a passwd entry for nobody, 65534 is used for both user and group.
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Supplementary groups are dropped first and the group before the user, since once
        // setresuid succeeds the process can no longer change its group; exit code 126 means the
        // drop failed.
        if (unprivileged && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                             ::setresuid(uid, uid, uid) != 0))
            ::_exit(126);
        // Nothing may leave the child but its status: an exception would
        // run the rest of the test program a second time.
        int result = 125;
        try {
            // The mask keeps results within 0 to 127, so 300 comes back as 44; 125 remains if body
            // throws.
            result = body(tree) & 0x7F;
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    // -1 also when waitpid fails or the child was ended by a signal.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

int RunInChild(const std::string& tree, int (*body)(const std::string& tree)) {
    return RunForked(tree, body, false);
}

int RunUnprivileged(const std::string& tree, int (*body)(const std::string& tree)) {
    // When not running as root, permission checks already apply, so body runs in this process.
    if (!CTempTree::BypassesPermissions())
        return body(tree);
    return RunForked(tree, body, true);
}

namespace {

// Uses lstat, so links are listed with their target but never followed; recursion goes only into
// real folders.
void SnapshotFolder(const std::string& folder, const std::string& prefix, std::vector<std::string>& lines) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            lines.push_back(prefix + name + " (no status)");
            continue;
        }
        char text[256];
        // Both times are written to nanoseconds, so a rewrite within the same second still changes
        // the line.
        std::snprintf(text, sizeof text, " mode=%o size=%lld ino=%llu mtime=%lld.%09ld", status.st_mode,
                      static_cast<long long>(status.st_size), static_cast<unsigned long long>(status.st_ino),
                      static_cast<long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec);
        std::string line = prefix + name + text;
        if (S_ISLNK(status.st_mode)) {
            char target[PATH_MAX];
            // readlink does not add a terminator, so only length bytes are used; a target that
            // cannot be read shows as "?".
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
            line += " -> " + (length >= 0 ? std::string(target, length) : std::string("?"));
        }
        lines.push_back(std::move(line));
        if (S_ISDIR(status.st_mode))
            SnapshotFolder(path, prefix + name + "/", lines);
    }
    ::closedir(dir);
}

} // namespace

std::vector<std::string> SnapshotTree(const std::string& root) {
    std::vector<std::string> lines;
    SnapshotFolder(root, "", lines);
    // Sorting makes equal trees give equal snapshots whatever order readdir returns entries in.
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool PathExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that fails to open reads as empty, because the stream iterator starts at its end.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string ReadStream(std::FILE* stream) {
    // Flushing first makes everything written visible to the read, and rewinding starts it at byte
    // 0; the stream is left at its end.
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, got);
    return text;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // Sorted so the result does not depend on readdir order.
    std::sort(names.begin(), names.end());
    return names;
}
