#pragma once

// What every command that takes a listed entry out of its folder shares:
// reaching the folder the listing read and the entry it showed, and
// refusing both when their paths now lead to something else. Internal to
// the platform layer.

#include "analysis/Errors.h"
#include "analysis/TreeRemover.h"
#include "platform/internal/FileDescriptor.h"

#include <sys/stat.h>

#include <string>

// Throws the CFileException users know for error on path: access refused
// (EACCES, EPERM, EROFS), not found (ENOENT), an invalid path
// (ENAMETOOLONG, EINVAL), a sharing violation (EBUSY, ETXTBSY), else "%1: "
// and the system's own text.
[[noreturn]] void ThrowFileError(int error, std::string path);

// Opens target.folder as the listing opened it (a link named as the folder
// itself followed) and fills status (STATX_INO | STATX_MNT_ID) from the open
// folder. Throws: an invalid path when target.name is not one entry of a
// folder (empty, ".", "..", a separator or a NUL in it), the error's text
// when the folder cannot be opened, and kChangedSinceListed naming the folder
// with its trailing separator when the folder opened is not the one listed
// (or the listing had no identity for it).
CFileDescriptor OpenListedFolder(const SRemoveTarget& target, struct statx& status);

// Whether status, taken without following a link of what target.name names
// now, is the very entry that was listed (identity and kind); otherwise
// throws kChangedSinceListed naming path. An entry listed without an
// identity is refused the same way.
void CheckListedEntry(const SRemoveTarget& target, const struct statx& status, const std::string& path);
