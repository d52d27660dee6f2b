#pragma once

// The calls every traversal of a folder on disk is built from: reading a
// folder's entries through its descriptor, and opening relative to a
// folder, both carried through the signals that interrupt them, and an open
// that frees descriptors of its own when the process has none to spare.
// Internal to the platform layer.

#include "platform/internal/LinuxDirent64.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace scan {

// "." or "..".
inline bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The system had no descriptor to give: the process's limit or the system's.
inline bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

// One read of the entries of the folder open as fd into buffer (aligned for
// the records' 64-bit fields): the bytes read, 0 at the folder's end, -1
// with errno set when the read failed. A folder ends only where a read
// returns 0: the kernel cuts a read short whenever the thread has a signal
// pending (which a blocked signal, the freezer or an io_uring notification
// also make true), so a short read says nothing. An interrupted read is
// made again.
inline long ReadDirectory(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// openat, made again when a signal interrupts it.
inline int OpenAt(int dirFd, const char* name, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::openat(dirFd, name, flags, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// OpenAt that, when the system has no descriptor to give, asks the caller
// to let go of some of its own (release() returns whether it closed any)
// and tries again; -1 with errno set when it fails otherwise, or when
// nothing more could be let go (errno EMFILE or ENFILE then).
template <class FRelease> int OpenAtReleasing(int dirFd, const char* name, int flags, FRelease&& release) {
    for (;;) {
        const int fd = OpenAt(dirFd, name, flags);
        if (fd >= 0 || !OutOfDescriptors(errno))
            return fd;
        const int error = errno;
        if (!release()) {
            errno = error;
            return -1;
        }
    }
}

} // namespace scan
