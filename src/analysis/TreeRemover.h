#pragma once

#include "analysis/FolderWalker.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// One entry to remove, as a listing showed it: the listed folder by its path
// and the identity the walk read when it opened it, the entry by its exact
// name bytes and the identity and kind its status had then.
struct SRemoveTarget {
    std::string folder; // full path, with or without its trailing separator
    SEntryIdentity folderIdentity;
    std::string name; // one entry of folder: no separator, not "." or ".."
    SEntryIdentity identity;
    bool isFolder = false;
    // For a folder whose walk was complete: what it and everything below it
    // take on disk in bytes (allocated blocks, hard links shared among their names), for the
    // trash's cache of folder sizes. Never used to find or check the entry.
    std::optional<std::uint64_t> allocated;
};

// The text of a removal refused because the path no longer leads to what was
// listed: the folder or the entry was replaced, moved or swapped for a link
// since. Nothing is removed then.
inline constexpr const char* kChangedSinceListed = "%1 has changed since it was listed; rescan first.";

// Takes listed entries out of their folder: a file, a link or any other
// entry that is not a folder as itself, a folder together with everything
// beneath it. The delete removes them for good (CTreeRemover), Move to Trash
// moves them into the desktop's trash (CTrash). The command talks to this,
// so that it can be tested without touching a disk.
class ITreeRemover {
  public:
    virtual ~ITreeRemover() = default;

    // Removes target.name in target.folder (for good, or into the trash), but only when the folder reached
    // by its path is the very folder that was listed (its identity) and the
    // entry now called name is the very entry that was listed (identity and
    // kind); otherwise throws CFileException with kChangedSinceListed naming
    // the path that changed, and removes nothing. A link is removed as a
    // link; nothing it points to is touched. Returns true once the entry is
    // gone; false when stop (may be null) became true first, leaving the rest
    // in place. Throws CFileException, naming the full path of the entry that
    // failed, at the first failure; what was removed before it stays removed.
    // May run on any thread.
    virtual bool Remove(const SRemoveTarget& target, const std::atomic<bool>* stop) = 0;
};
