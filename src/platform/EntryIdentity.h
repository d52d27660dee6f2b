#pragma once

// What a path leads to now, for a command that must act only on the very
// entry a listing showed.

#include "analysis/EntryIdentityReader.h"
#include "analysis/FolderWalker.h"

#include <optional>
#include <string>

// The device and inode of the entry at path, the last component not
// followed (a link is itself); nothing when its status cannot be read.
std::optional<SEntryIdentity> ReadEntryIdentity(const std::string& path);

// Reads identities from the file system (lstat).
class CEntryIdentityReader : public IEntryIdentityReader {
  public:
    std::optional<SEntryIdentity> Read(const std::string& path) const override {
        return ReadEntryIdentity(path);
    }
};
