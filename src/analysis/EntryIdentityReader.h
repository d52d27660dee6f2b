#pragma once

// What a path leads to now, for a command that must act only on the very
// entry a listing showed. The commands talk to this, so that they can be
// tested without touching a disk.

#include "analysis/FolderWalker.h"

#include <optional>
#include <string>

class IEntryIdentityReader {
  public:
    virtual ~IEntryIdentityReader() = default;

    // The device and inode of the entry at path, the last component not
    // followed (a link is itself); nothing when its status cannot be read.
    // May run on any thread.
    virtual std::optional<SEntryIdentity> Read(const std::string& path) const = 0;
};
