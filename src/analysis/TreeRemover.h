#pragma once

#include <atomic>
#include <string>

// Removes entries from the disk for good: a file, a link or any other entry
// that is not a folder as itself, a folder together with everything beneath
// it. The delete command talks to this, so that it can be tested without
// touching a disk.
class ITreeRemover {
  public:
    virtual ~ITreeRemover() = default;

    // Removes the entry called name (its exact bytes) in folder (a full path,
    // with or without its trailing separator). A link is removed as a link;
    // nothing it points to is touched. Returns true once the entry is gone;
    // false when stop (may be null) became true first, leaving the rest in
    // place. Throws CFileException, naming the full path of the entry that
    // failed, at the first failure; what was removed before it stays removed.
    // May run on any thread.
    virtual bool Remove(const std::string& folder, const std::string& name,
                        const std::atomic<bool>* stop) = 0;
};
