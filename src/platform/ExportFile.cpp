#include "platform/ExportFile.h"

#include "analysis/Errors.h"

#include "analysis/TreeExport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr int kNameTries = 100;

// Room for the ".~" and "-<pid>-<n>.tmp" around the name.
constexpr std::size_t kTemporaryRoom = 40;

std::string TemporaryName(const std::string& name, unsigned attempt) {
    static std::atomic<unsigned> s_counter{0};
    const std::string base =
        name.size() > NAME_MAX - kTemporaryRoom ? name.substr(0, NAME_MAX - kTemporaryRoom) : name;
    return ".~" + base + '-' + std::to_string(::getpid()) + '-' + std::to_string(s_counter.fetch_add(1)) +
           '-' + std::to_string(attempt) + ".tmp";
}

// What is at name in folder now: 0 when nothing or a regular file (filling
// status, with exists), else the errno an export there fails with; ENXIO
// stands for "not a regular file".
int CheckTarget(int folder, const std::string& name, struct stat& status, bool& exists) {
    exists = false;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    exists = true;
    if (S_ISLNK(status.st_mode))
        return ELOOP;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    return S_ISREG(status.st_mode) ? 0 : ENXIO;
}

} // namespace

std::string ExportFileFailure(EExportFile result, int error) {
    if (result == EExportFile::NotRegular)
        return "not a regular file";
    if (error == ELOOP)
        return "it is a symbolic link";
    return SystemErrorText(error);
}

int WriteExportText(int fd, std::string_view text, const std::atomic<bool>* stop) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A reader that takes nothing must not hold a stop. A signal ends a
        // write that waits either with EINTR or with the part it wrote (a
        // pipe takes a large write piece by piece), and a poll with EINTR:
        // the stop is looked at before every try.
        if (stop && stop->load(std::memory_order_relaxed))
            return EINTR;
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno == EAGAIN) {
            // Standard output may have been left non-blocking by whoever
            // opened it: wait until it takes more.
            pollfd waitFor{fd, POLLOUT, 0};
            ::poll(&waitFor, 1, -1);
        } else if (wrote == 0 || errno != EINTR) {
            return wrote == 0 ? EIO : errno;
        }
    }
    return 0;
}

CExportFile::~CExportFile() {
    Discard();
}

EExportFile CExportFile::Open(const std::string& path, int& error) {
    Discard();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (m_name.empty() || m_name == "." || m_name == "..") {
        error = EISDIR;
        return EExportFile::Failed;
    }
    m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        error = errno;
        return EExportFile::Failed;
    }
    struct stat old {};
    bool exists = false;
    if (const int refused = CheckTarget(m_folder, m_name, old, exists); refused != 0) {
        Discard();
        if (refused == ENXIO)
            return EExportFile::NotRegular;
        error = refused;
        return EExportFile::Failed;
    }
    for (unsigned attempt = 0; attempt < kNameTries && m_fd < 0; ++attempt) {
        const std::string name = TemporaryName(m_name, attempt);
        // The umask applies to a new export, as it does to any file made.
        m_fd =
            ::openat(m_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                     exists ? 0600 : 0666);
        if (m_fd >= 0)
            m_temporary = name;
        else if (errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        error = errno;
        Discard();
        return EExportFile::Failed;
    }
    if (exists) {
        // The replacement is the file the user had, with new content: its
        // owner where this process may give it, and its mode in any case.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)!::fchown(m_fd, old.st_uid, old.st_gid);
        if (::fchmod(m_fd, old.st_mode & 07777) != 0) {
            error = errno;
            Discard();
            return EExportFile::Failed;
        }
    }
    return EExportFile::Opened;
}

bool CExportFile::Commit(int& error) {
    if (m_fd < 0) {
        error = EBADF;
        return false;
    }
    int failed = ::fsync(m_fd) != 0 ? errno : 0;
    if (::close(m_fd) != 0 && errno != EINTR && failed == 0)
        failed = errno;
    m_fd = -1;
    if (failed == 0) {
        struct stat now {};
        bool exists = false;
        failed = CheckTarget(m_folder, m_name, now, exists);
        if (failed == ENXIO)
            failed = EEXIST;
    }
    if (failed == 0 && ::renameat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str()) != 0)
        failed = errno;
    if (failed != 0) {
        error = failed;
        Discard();
        return false;
    }
    m_temporary.clear();
    Discard();
    return true;
}

void CExportFile::Discard() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_folder >= 0) {
        if (!m_temporary.empty())
            ::unlinkat(m_folder, m_temporary.c_str(), 0);
        ::close(m_folder);
    }
    m_folder = -1;
    m_temporary.clear();
}

std::string SaveTreeExportFile(const std::string& path, const CFolderTree& tree, std::uint32_t folder,
                               std::string_view rootName, std::string_view version, const CStopSignal* stop,
                               bool* stopped) {
    const auto isStopped = [stop, stopped] {
        const bool requested = stop && stop->Requested();
        if (requested && stopped)
            *stopped = true;
        return requested;
    };
    if (isStopped())
        return {};
    CExportFile file;
    int error = 0;
    const EExportFile opened = file.Open(path, error);
    if (opened != EExportFile::Opened)
        return ExportFileFailure(opened, error);
    // Anything thrown leaves with the file, which removes what it wrote.
    WriteTreeExport(tree, folder, rootName, version, [&](std::string_view piece) {
        if (isStopped())
            return false;
        error = WriteExportText(file.Fd(), piece, stop ? stop->Flag() : nullptr);
        return error == 0;
    });
    if (isStopped())
        return {}; // the file goes with what it holds
    if (error != 0 || !file.Commit(error))
        return SystemErrorText(error);
    return {};
}
