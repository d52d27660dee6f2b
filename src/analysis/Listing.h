#pragma once

#include "analysis/ByteCount.h"
#include "analysis/DiskQuery.h"
#include "analysis/FolderTree.h"
#include "analysis/FolderWalker.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How a listing is made, in two halves. ComputeListing asks the disk for its
// cluster size, has the walker list and size the folder, and turns what the
// walker gives into a plain SListing: rows already in list order, keys, totals
// and the summary line. It touches nothing but its arguments, so it may run on
// any thread while the window goes on. ShowListing (ListingRefresh.h) then
// puts such a value into the list, the bars and the message pane on the
// window's thread; the headless listing writes it out directly. The rows keep
// the walker's compact entries and its one buffer of names, moved, not copied,
// so that a folder of a million entries costs about 48 bytes per row plus its
// names.

// The cluster size used until the first refresh asks the disk.
inline constexpr std::int32_t kDefaultClusterSize = 1024;

// The message due when the disk of the path cannot be queried.
inline constexpr const char* kClusterSizeFailure = "unable to get true cluster size";

// What a listing needs besides its path: the walker, the disk query, and the
// ways to follow and stop the walk. The callers own all of it.
struct SRefreshServices {
    IFolderWalker& walker;
    const IDiskQuery& disk;
    // Called now and then from the walker's threads with the entries counted
    // so far (see SWalkControl::progress). May be empty.
    std::function<void(std::uint64_t)> progress;
    // When it becomes true the walk stops; the listing then keeps every row,
    // those cut short marked incomplete. May be null.
    const std::atomic<bool>* cancel = nullptr;
    // When not null, kept at the number of entries counted so far, for a
    // caller that polls it from another thread.
    std::atomic<std::uint64_t>* counted = nullptr;
    // Which size the rows show.
    ESizeMeasure measure = ESizeMeasure::Listing;
    // A sub-folder not to walk, its tree being known (SWalkControl::reuse).
    std::optional<SEntryIdentity> reuse = std::nullopt;
    // When not null, told which folder the walk reads when it is asked
    // (SWalkControl::reading); given the listed folder at the start.
    CFolderBeingRead* reading = nullptr;
    // When not null, told of the rows as the walk finds and sums them
    // (SWalkControl::rows).
    IRowObserver* rows = nullptr;
};

// One listed folder, ready to show.
//
// Row order: size key (SizeKey) descending; rows of equal key in ascending
// byte order of their names (bytes compared as unsigned, so "Z" < "a" <
// "\xC3\xA9"); two rows of the same name (which a real folder never has) in
// the order the walker gave them. The list shows the rows in this order.
struct SListing {
    std::string path;                               // the listed folder, with its trailing separator
    SEntryIdentity identity;                        // of the folder that was read, when hasIdentity
    bool hasIdentity = false;                       // false: the folder could not be opened
    std::int32_t clusterSize = kDefaultClusterSize; // what the sizes were counted with
    bool clusterSizeFellBack = false; // the disk could not be queried: kClusterSizeFailure is due

    std::string names;              // every row's name bytes, end to end
    std::vector<SFolderEntry> rows; // in list order, keys filled
    SEntryDevices devices;          // the rows' devices other than the folder's

    TByteCount total = 0;         // the rows' sizes plus one cluster each
    std::uint64_t count = 0;      // rows.size()
    std::uint64_t unreadable = 0; // the rows' unreadable counts, summed
    std::string summary;          // the status line (FormatSummary)

    bool listed = false;          // false: the folder could not be listed in full
    int error = 0;                // why, as an errno, when not listed
    bool stopped = false;         // the walk was stopped before it ended
    std::uint64_t incomplete = 0; // rows the stop cut short (!complete): sizes counted so far
    // The rows of a walk still running, shown before its end (CWalkRows):
    // no command acts on them; the listing that the walk gives replaces them.
    bool provisional = false;

    // What the sizes are: the listing rule (length plus a cluster), or the
    // blocks allocated (then total is the folder's own blocks and its
    // rows', a file of n hard links 1/n under each name).
    ESizeMeasure measure = ESizeMeasure::Listing;
    // The walk's tree this listing shows a folder of (treeFolder), null
    // when the walk kept none. Rows are in the tree as the folder's entries.
    std::shared_ptr<const CFolderTree> tree;
    std::uint32_t treeFolder = 0;
    // Each row's place in tree: its position among treeFolder's entries
    // (CFolderTree::ForEachEntry order), in row order; empty when there is
    // no tree. A command finds a row's entry by it, never by its name.
    std::vector<std::uint32_t> positions;
    // When the walk that found these rows started (seconds since 1970 UTC).
    std::int64_t walkedAt = 0;

    // The identity of a row that has one (hasIdentity): the device is the
    // listed folder's unless the row is on another (a subvolume).
    SEntryIdentity Identity(const SFolderEntry& row) const {
        return {devices.Of(row, identity.device), row.inode};
    }
    std::string_view Name(const SFolderEntry& row) const {
        return std::string_view(names).substr(row.nameOffset, row.nameLength);
    }
};

// Lists the folder at path as described above. path gets its trailing
// separator; an empty path throws CInvalidArgException before the disk or the
// walker is asked. The summary asks the disk a second time.
//
// A folder that cannot be listed gives the rows read before the failure (none
// when it could not be opened), listed false and its errno. A walk that could
// not go on at all (the walker's walkError) gives no rows, listed false and
// that error. A stopped walk gives every entry of the folder: a folder it
// did not finish is a row of what was counted so far, complete false, counted
// in incomplete and named in the summary; none is left out.
//
// May run on any thread; touches nothing but its arguments. May throw
// std::bad_alloc.
SListing ComputeListing(const std::string& path, const SRefreshServices& services);

// The listing of the tree's folder `folder`, as a walk of that folder would
// have given it (same rows, order, total and summary), with no disk access
// but the summary's query of free space. path: the folder's path (any
// separator at its end is made one). clusterSize: what the tree's sizes
// were counted with. Entries removed since the walk are left out; in a
// tree of a stopped walk, a folder the walk did not finish is a row of what
// was counted, marked and counted as ComputeListing does. May throw
// std::bad_alloc.
SListing ListingFromTree(const std::shared_ptr<const CFolderTree>& tree, std::uint32_t folder,
                         const std::string& path, std::int32_t clusterSize, ESizeMeasure measure,
                         const IDiskQuery& disk);

// What RowFolders gives a row that is no walked folder of the tree.
inline constexpr std::uint32_t kNoTreeFolder = UINT32_MAX;

// For each row of the listing, in its order, the folder of the listing's
// tree that it is, when it is a folder walked there (not a mount point);
// kNoTreeFolder for any other row and for every row of a listing without a
// tree. By the rows' positions: one pass over the folder's entries. May
// throw std::bad_alloc.
std::vector<std::uint32_t> RowFolders(const SListing& listing);
// The same for one row (an index into listing.rows); nullopt for no such
// row or one that is no walked folder.
std::optional<std::uint32_t> RowFolder(const SListing& listing, std::size_t row);

// The rows of the listing that are folders walked in its tree, as (index
// into rows, that folder), in row order: what RowFolders gives but kNoTreeFolder,
// without a place for every other row (a folder of a million files has
// none). None for a listing without a tree. One pass over the folder's
// entries, then a search among its sub-folders for each row that is a folder.
// May throw std::bad_alloc.
std::vector<std::pair<std::size_t, std::uint32_t>> FolderRows(const SListing& listing);

// What RowItemCounts gives a row that has no count of entries below.
inline constexpr std::uint64_t kNoItemCount = UINT64_MAX;

// RowItemCounts for the rows that have a count only, as (index into rows,
// count), in row order (FolderRows). May throw std::bad_alloc.
std::vector<std::pair<std::size_t, std::uint64_t>> RowItems(const SListing& listing);

// For each row of the listing, in its order, the number of entries at any
// depth below it when it is a folder of the listing's tree; kNoItemCount for
// a file or link, a mount point (never walked), and every row of a listing
// without a tree. Linear in the folder's entries (RowFolders). May throw
// std::bad_alloc.
std::vector<std::uint64_t> RowItemCounts(const SListing& listing);

// How long a row is beside what it takes on disk, to tell the rows whose
// length is far above their room on disk: a sparse file (or one the
// filesystem compresses), or a folder holding such files.
struct SRowExtent {
    // A file's length (st_size); a folder's: the lengths of the files below
    // it, each name counted, as the listing rule counts them without its
    // clusters.
    TByteCount length = 0;
    // The bytes allocated: a file's blocks, whole whatever its links; a
    // folder's allocated total (its own blocks and those below).
    TByteCount allocated = 0;
};

// The mark's rule: a length at least twice what is allocated, and at least
// one cluster more, so that small files and a block's rounding never count.
bool IsFarAboveDisk(const SRowExtent& extent, std::int32_t clusterSize);

// The rows of the listing whose extents meet IsFarAboveDisk, as (index into
// rows, extent), in row order. None for a listing without a tree; links,
// mount points and entries whose status could not be read are never
// marked. One pass over the listed folder's entries and one over the folder
// records below it. May throw std::bad_alloc.
std::vector<std::pair<std::size_t, SRowExtent>> FarAboveDiskRows(const SListing& listing);

// The Attr text of a row: "d" for a folder, then its marks: "m" for a folder
// on which another filesystem is mounted (not walked: its size is 0), "l" for
// a symbolic link (never followed: its size is the link's own), "h" for an
// entry of several hard links (its blocks count once under the allocated
// measure), "?" for an entry the walk was stopped in before it was counted
// in full (its size is what was counted so far), "+" for a row whose walk is
// still counting it (counting: no size yet). "" for a plain file.
std::string RowAttrText(const SFolderEntry& row);

// The Modified text of a row: its time in local time ("07/Mar/2006 09:05:01"),
// or "" when no time is known.
std::string RowModifiedText(const SFolderEntry& row);
