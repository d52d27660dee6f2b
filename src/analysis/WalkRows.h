#pragma once

// The rows of a listing whose walk still runs, as far as they are known, for
// a window that shows the big ones long before the end. The walk writes
// (IRowObserver) from its threads; the window's thread reads a snapshot at
// any time, without a lock on either side.

#include "analysis/FolderWalker.h"
#include "analysis/Listing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A folder of more rows than this is not shown before its walk ends: the
// copy of its rows and each snapshot (48 bytes a row and its name, while
// the list holds the one before) would cost more than they show.
inline constexpr std::size_t kMaxRowsSoFar = 200'000;

class CWalkRows : public IRowObserver {
  public:
    CWalkRows() = default;
    CWalkRows(const CWalkRows&) = delete;
    CWalkRows& operator=(const CWalkRows&) = delete;

    void Listed(const SFolderListing& listing) override;
    void RowWalked(std::size_t index, const SFolderEntry& entry) override;

    // Changes whenever more is known: 0 until the folder is listed (or when
    // it is not to be shown: no folder to walk, too many rows), then one
    // more for each row walked.
    std::uint64_t Version() const;

    // The rows known so far as a listing of path, marked provisional: every
    // row by name; files, and folders whose walk is over, with their sizes,
    // largest first (then by name); after them the folders still being
    // walked, marked counting, with no size, by name. No total, summary or
    // tree. Null while Version() is 0. Any thread; a copy of the rows.
    std::shared_ptr<const SListing> Snapshot(const std::string& path, ESizeMeasure measure) const;

  private:
    // A folder row's end, once its walk is over.
    struct SWalked {
        std::atomic<bool> done{false};
        SFolderEntry entry;
    };

    // Written once by Listed, before m_bListed; read only after it.
    std::string m_names;
    std::vector<SFolderEntry> m_entries;
    SEntryDevices m_devices;
    SEntryIdentity m_identity;
    bool m_bHasIdentity = false;
    std::vector<std::size_t> m_folders;   // the rows to walk, ascending
    std::unique_ptr<SWalked[]> m_pWalked; // one for each of m_folders
    std::atomic<bool> m_bListed{false};
    std::atomic<std::uint64_t> m_nWalked{0};
};
