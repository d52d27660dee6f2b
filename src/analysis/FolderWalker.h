#pragma once

#include "analysis/ByteCount.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Which entry on disk something is: its filesystem's device number and its
// inode, as the status read by the walk gave them. A name can be taken over
// by another entry at any time; the identity cannot, so a command that acts
// on what was listed checks it first.
struct SEntryIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const SEntryIdentity&, const SEntryIdentity&) = default;
};

class CFolderBeingRead;
class IRowObserver;

// What a walk is told and may be asked.
struct SWalkControl {
    // Added once per entry on top of its length.
    std::int32_t clusterSize = 1024;

    // Called now and then with the number of entries counted so far in this
    // walk. It may be called from any of the walker's threads, but never by
    // two at once; it should return quickly. Empty: no reports.
    std::function<void(std::uint64_t entries)> progress;

    // When not null, kept at the number of entries counted so far, for a
    // caller that polls it from another thread (relaxed stores; the walker
    // never resets it).
    std::atomic<std::uint64_t>* counted = nullptr;

    // When it becomes true the walk stops as soon as it can and reports
    // itself cancelled; its sums are then incomplete. May be null.
    const std::atomic<bool>* cancel = nullptr;

    // Whether ListFolder keeps the whole tree (SFolderListing::tree); off
    // only to measure what keeping it costs.
    bool keepTree = true;

    // When not null, told now and then which folder the walk reads, when
    // it asks (CFolderBeingRead); for a window that shows it.
    CFolderBeingRead* reading = nullptr;
    // With keepTree, whether the tree also keeps each entry's owner and mode
    // and each folder's own length (CTreeBuilder::KeepOwners): what an
    // export writes and a listing never shows, so off but for one.
    bool keepOwners = false;

    // A sub-folder of the listed folder whose tree the caller has already
    // (going up from a walked folder): when an entry of the listed folder
    // has this identity, ListFolder lists it but does not walk it; its tree
    // folder is marked reused (CTreeBuilder::MarkReused), empty, and its
    // row's size is 0, for the caller to fill in.
    std::optional<SEntryIdentity> reuse = std::nullopt;

    // When not null, told by ListFolder of the listed folder's rows as the
    // walk goes (IRowObserver), for a window that shows them before the end.
    IRowObserver* rows = nullptr;
};

class CFolderTree;

// The most bytes of names one listing holds: offsets into them are 32 bits,
// which keeps an entry at 48 bytes (a folder of a million entries costs 16 MB
// less). A folder whose names pass this (over 16 million names of the
// longest kind) cannot be listed, and says so.
inline constexpr std::uint64_t kMaxListingNameBytes = UINT32_MAX;

// One entry of a listed folder ("." and ".." are never listed). Kept small,
// since a folder may hold millions: the name lives in the listing's buffer,
// and the device of its identity is the listed folder's, or for an entry on
// another one (a subvolume) one of the listing's few others (device).
struct SFolderEntry {
    TByteCount size = 0;       // a folder's walker total, anything else's length
    std::int64_t modified = 0; // last write, seconds since 1970 UTC, when hasModified
    // The entry's inode when its status was read (hasIdentity); a mount
    // point, never looked at, and an entry whose status failed have none.
    std::uint64_t inode = 0;
    // Folders at or below this entry that could not be read in full (the
    // entry itself included), plus entries whose status could not be read;
    // their contents are not in size. Stops at UINT32_MAX.
    std::uint32_t unreadable = 0;
    std::uint32_t nameOffset = 0; // the name: nameLength bytes of the listing's names
    std::uint32_t key = 0;        // the row's sort key; the listing fills it, not the walker
    std::uint16_t nameLength = 0;
    // The device of its identity: 0 the listed folder's, k the k-th of the
    // listing's other devices (EntryDevices).
    std::uint8_t device = 0;
    bool isFolder : 1 = false;    // a real folder; a link to a folder is not one
    bool hasModified : 1 = false; // false: the status could not be read, no time is known
    bool mountPoint : 1 = false;  // another filesystem is mounted here: not walked, size 0
    bool complete : 1 = true;     // false: the walk was stopped before size was known
    bool hasIdentity : 1 = false; // identity was read with the status
    bool isLink : 1 = false;      // a symbolic link (never followed)
    bool multiLink : 1 = false;   // a file of several hard links
    // A row shown while its walk runs whose sub-tree is not summed yet: its
    // size is not known. Never set by a walker.
    bool counting : 1 = false;
};
static_assert(sizeof(SFolderEntry) <= 48, "a listing of millions of rows must stay small");

// The devices other than the listed folder's that a listing's entries are
// on (a subvolume below it, a folder of one); few, so a row keeps only its
// number here.
struct SEntryDevices {
    std::vector<std::uint64_t> others;

    // The device of an entry of a folder on listed.
    std::uint64_t Of(const SFolderEntry& entry, std::uint64_t listed) const {
        return entry.device == 0 ? listed : others[entry.device - 1];
    }
    // Gives entry the number of device (0 for listed); false, leaving it
    // as it was, when the listing already holds as many devices as a row
    // can number.
    bool Give(SFolderEntry& entry, std::uint64_t device, std::uint64_t listed) {
        if (device == listed) {
            entry.device = 0;
            return true;
        }
        for (std::size_t k = 0; k < others.size(); ++k) {
            if (others[k] == device) {
                entry.device = static_cast<std::uint8_t>(k + 1);
                return true;
            }
        }
        if (others.size() >= UINT8_MAX)
            return false;
        others.push_back(device);
        entry.device = static_cast<std::uint8_t>(others.size());
        return true;
    }
};

// A count of unreadable entries as a row keeps it.
inline std::uint32_t RowUnreadable(std::uint64_t count) {
    return count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

struct SFolderListing {
    bool listed = false; // false: the folder could not be opened or read to its end
    int error = 0;       // the errno that stopped it when not listed
                         // (entries read before a failure are still given)
    bool cancelled = false;
    // The identity of the folder that was opened and read (hasIdentity), so
    // that a later command can tell whether its path still leads to it.
    SEntryIdentity identity;
    bool hasIdentity = false;
    // Not 0: the walk below could not go on at all (no descriptor could be
    // had even for one thread); the sums are incomplete and must not be shown.
    int walkError = 0;
    std::string names;                 // every entry's name bytes, end to end
    std::vector<SFolderEntry> entries; // in the order the file system gave them
    SEntryDevices devices;             // the entries' other devices
    // Everything below the folder as the walk found it (FolderTree.h): the
    // listed folder is its folder 0, whose entries are these, in this order.
    // Null when the folder could not be opened.
    std::shared_ptr<CFolderTree> tree;

    std::string_view Name(const SFolderEntry& entry) const {
        return std::string_view(names).substr(entry.nameOffset, entry.nameLength);
    }
    // The identity of an entry that has one (hasIdentity).
    SEntryIdentity Identity(const SFolderEntry& entry) const {
        return {devices.Of(entry, identity.device), entry.inode};
    }
    // Appends an entry named name (its offset and length set here). Throws
    // std::length_error when the names would pass kMaxListingNameBytes.
    SFolderEntry& Add(std::string_view name) {
        if (names.size() + name.size() > kMaxListingNameBytes)
            throw std::length_error("The names in this folder take more than 4 GiB; it cannot be listed.");
        SFolderEntry& entry = entries.emplace_back();
        entry.nameOffset = static_cast<std::uint32_t>(names.size());
        entry.nameLength = static_cast<std::uint16_t>(name.size());
        names.append(name);
        return entry;
    }
};

// Told of a listing's rows while its walk runs, so that the big ones can be
// shown long before the end.
class IRowObserver {
  public:
    virtual ~IRowObserver() = default;
    // The listed folder was read and its entries' status taken: listing
    // holds every row; the folders still to walk (isFolder, not a mount
    // point, complete) are not sized yet. Once, on the thread that called
    // ListFolder, before any RowWalked; not for a folder that could not be
    // opened.
    virtual void Listed(const SFolderListing& listing) = 0;
    // The walk of the sub-tree of row index (of the listing's entries) is
    // over: entry is that row as ListFolder gives it (complete false when a
    // stop cut it short). Once for each folder the listing walks, a stopped
    // walk's unwalked ones too; from any of the walker's threads, several at
    // once; it must return quickly.
    virtual void RowWalked(std::size_t index, const SFolderEntry& entry) = 0;
};

// Whether entry, a sub-folder of listing, is the one the caller has the tree
// of already (SWalkControl::reuse): the very folder, by device and inode.
inline bool IsReused(const SFolderListing& listing, const SFolderEntry& entry, const SWalkControl& control) {
    return control.reuse && entry.hasIdentity && listing.hasIdentity &&
           listing.Identity(entry) == *control.reuse;
}

// Works out how much room folders take on disk with everything beneath them.
//
// A folder's total is the sum, over every entry its listing returns ("." and
// ".." included), of the entry's length plus one cluster, a sub-folder counted
// with its own total instead of a length. A folder that cannot be listed
// totals 0 (and still costs one cluster in its parent). Links are never
// followed; a link is an entry of its own. The walk stays on the filesystem of
// the folder it starts from: a folder on which another filesystem is mounted
// counts like one that cannot be listed. Nothing is reported per entry, no
// depth or path length is too much, and no state survives a call.
//
// Implementations may use several threads inside a call; a call returns only
// when every sum is known or the walk was cancelled. One walker object may
// serve one call at a time.
class IFolderWalker {
  public:
    virtual ~IFolderWalker() = default;

    // The total of the folder at path (0 if it cannot be listed). A link
    // named as the folder is not followed and totals 0.
    virtual TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) = 0;

    // The entries of the folder at path, each sub-folder sized as
    // FolderSizeOnDisk would size it. The folder itself may be reached
    // through a link. With control.keepTree, also every entry below it, in
    // SFolderListing::tree, whose folder sums equal the rows' sizes.
    virtual SFolderListing ListFolder(const std::string& path, const SWalkControl& control) = 0;
};
