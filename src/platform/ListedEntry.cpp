#include "platform/internal/ListedEntry.h"

#include "analysis/FileException.h"
#include "analysis/PathRules.h"
#include "platform/internal/DirectoryScan.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace {

// All zeros: the listing could not read the entry's status, so nothing can
// tell whether what has its name now is what was listed.
bool Known(const SEntryIdentity& identity) {
    return identity != SEntryIdentity{};
}

} // namespace

void ThrowFileError(int error, std::string path) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        throw CFileException("Access to %1 was denied.", std::move(path));
    case ENOENT:
        throw CFileException("%1 was not found.", std::move(path));
    case ENAMETOOLONG:
    case EINVAL:
        throw CFileException("%1 contains an invalid path.", std::move(path));
    case EBUSY:
    case ETXTBSY:
        throw CFileException("A sharing violation occurred while accessing %1.", std::move(path));
    default:
        throw CFileException("%1: " + CFileException::Literal(SystemErrorText(error)), std::move(path));
    }
}

CFileDescriptor OpenListedFolder(const SRemoveTarget& target, struct statx& status) {
    const std::string folder = WithTrailingSeparator(target.folder, kNativeSeparator);
    const std::string& name = target.name;
    // The name is one entry of the folder: anything that would lead elsewhere
    // (a separator, a dot folder) or be cut short (a NUL) is refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        ThrowFileError(EINVAL, folder + name);
    int error = 0;
    // The folder itself is opened as the listing opened it, a link to it
    // followed; below it nothing is.
    CFileDescriptor fd(scan::OpenWalkStart(target.folder, true, error));
    if (!fd.IsValid())
        ThrowFileError(error, folder + name);
    status = {};
    if (::statx(fd.Get(), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &status) != 0)
        ThrowFileError(errno, folder + name);
    // The path may lead elsewhere by now: the folder, or one above it, moved
    // away and a link or another folder put in its place. Only the folder
    // that was listed is worked in.
    const SEntryIdentity now{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    if (!Known(target.folderIdentity) || target.folderIdentity != now)
        throw CFileException(kChangedSinceListed, folder);
    return fd;
}

void CheckListedEntry(const SRemoveTarget& target, const struct statx& status, const std::string& path) {
    // What has the selected name now must be the very entry the user saw
    // listed: one renamed meanwhile and another made under its name, or a
    // file and a folder swapped, is not touched.
    const SEntryIdentity now{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    if (!Known(target.identity) || now != target.identity || S_ISDIR(status.stx_mode) != target.isFolder)
        throw CFileException(kChangedSinceListed, path);
}
