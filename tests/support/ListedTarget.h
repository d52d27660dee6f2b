#pragma once

// The target a listing of a folder gives for one of its entries, for the
// tests of the commands that act on listed entries.

#include "analysis/TreeRemover.h"

#include <sys/stat.h>

#include <string>

// The target for name in folder with the identities as they are now (none
// for what cannot be read).
inline SRemoveTarget Listed(const std::string& folder, const std::string& name) {
    SRemoveTarget target;
    target.folder = folder;
    target.name = name;
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0)
        target.folderIdentity = {status.st_dev, status.st_ino};
    const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
    if (::lstat(path.c_str(), &status) == 0) {
        target.identity = {status.st_dev, status.st_ino};
        target.isFolder = S_ISDIR(status.st_mode);
    }
    return target;
}
