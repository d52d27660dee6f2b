#pragma once

#include "analysis/ByteCount.h"
#include "analysis/FolderWalker.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Everything one walk found below the folder it listed, kept compact enough
// that a tree of ten million entries fits where a listing of one folder did.
//
// Layout and cost. Two tables:
//
// Folders: one STreeFolder (80 bytes) per folder, the listed one at index 0.
// A folder's sub-folders have consecutive indices (firstChild, childCount),
// handed out together when the folder has been read, so a child's index is
// always above its parent's: the sums are finished by one pass from the last
// folder to the first, with no recursion and no pointers to chase.
//
// Entries: each folder's entries, in the order the folder gave them, as one
// run of packed records in a block of memory ("." and ".." are not kept):
//
//   flags        1 byte   kind (file, folder, link, other) and marks
//   name length  varint   then the name's exact bytes
//   length       varint   st_size (a folder: none, its sums are its record's)
//   blocks       varint   st_blocks, in 512-byte units
//   modified     varint   zigzag of (walk's start - mtime), seconds
//   inode        varint
//   links        varint   only with kMultiLink: st_nlink
//   device       2 varints only with kOtherDevice: major, minor
//
// The k-th folder record of a run is sub-folder firstChild + k of the run's
// folder. A file of a 12-byte name, a few KB long, changed in the last years
// and with a six-digit inode takes about 25 bytes; a folder adds its 80-byte
// record. On the bench tree that averages about 35 bytes an entry, names
// included (ncdu keeps about 42 without times).
//
// Owners (CTreeBuilder::KeepOwners, off unless asked: only an export
// writes them): beside the folders, a third table of each folder's own
// uid, gid, mode and length (SFolderOwner, 32 bytes a folder), and after
// each folder's run of records a second run, one item per entry with a
// status that is not a folder: mode varint (0: not known), then uid and gid
// varints. About 5 bytes an entry more. A tree built without them is laid
// out byte for byte as above.
//
// Sums are kept per folder: the listing rule (length plus one cluster per
// entry, "." and ".." included, a sub-folder with its total; 128 bits), the
// allocated blocks (each folder's own, and each name of a file of n hard
// links 1/n of its blocks, so that a folder is the sum of its rows under
// either measure), and the entries below.

// Which measure of size a listing shows.
enum class ESizeMeasure {
    Listing,   // length plus one cluster an entry: the default
    Allocated, // the blocks the filesystem gives, a file of n hard links 1/n under each name
};

// What an entry is.
enum class ETreeKind : std::uint8_t { File = 0, Folder = 1, Link = 2, Other = 3 };

// Who owns an entry and its permissions, as its status gave them; kept only
// by a tree built to keep them (CTreeBuilder::KeepOwners).
struct STreeOwner {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t mode = 0; // the full mode, type bits included; 0: not known
};

// A folder's own owner and length (st_size), in a tree that keeps owners.
struct SFolderOwner {
    STreeOwner owner; // mode 0: its status was not read
    std::uint64_t length = 0;
};

// One decoded entry of a folder.
struct STreeEntry {
    std::string_view name;
    ETreeKind kind = ETreeKind::File;
    bool hasStatus = false;  // false: its status could not be read (or the walk stopped first)
    bool mountPoint = false; // a folder with another filesystem mounted: never looked at
    bool removed = false;    // deleted since the walk; not shown
    std::uint64_t length = 0;
    std::uint64_t blocks = 0; // 512-byte units
    std::int64_t modified = 0;
    bool hasModified = true; // false: the entry's time is not known (a scan file without it)
    std::uint64_t inode = 0;
    std::uint32_t links = 1;
    bool otherDevice = false; // device below differs from the tree's (a subvolume)
    std::uint64_t device = 0; // the device it is on: the tree's unless otherDevice
    std::uint32_t folder = 0; // for a Folder: its index in the tree
    // In a tree that keeps owners, for an entry with a status that is not a
    // folder (a folder's are its SFolderOwner); mode 0 otherwise.
    STreeOwner owner;
};

struct STreeFolder {
    TByteCount size = 0;                   // listing rule: the folder's total
    std::uint64_t allocated = 0;           // bytes: 512 * blocks, own included, hard links shared
    std::uint64_t items = 0;               // entries at any depth below
    const std::uint8_t* records = nullptr; // its entries' records
    const std::uint8_t* record = nullptr;  // its own record in its parent's (null for the root)
    std::int64_t modified = 0;             // own status, when hasStatus
    std::uint64_t inode = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t parent = 0; // itself for the root
    std::uint32_t firstChild = 0;
    std::uint32_t childCount = 0;
    std::uint32_t unreadable = 0; // as a listing row counts it; stops at UINT32_MAX
    std::uint32_t ownBlocks = 0;  // 512-byte units, clipped
    std::uint8_t timeBase = 0;    // which walk's start its records' times count from
    // Which device the folder itself is on: 0 the tree's, k the tree's k-th
    // other device (a subvolume: a folder on another device that is not a
    // mount point). See CFolderTree::FolderDevice.
    std::uint16_t device = 0;
    bool hasStatus : 1 = false;
    bool hasModified : 1 = true; // with hasStatus: whether modified is known
    bool ended : 1 = false;      // its entries were written (End)
    bool read : 1 = false;       // ... and read to the end
    bool unopened : 1 = false;   // it could not be opened
    bool complete : 1 = true;    // false: a stop cut the walk at or below it
    bool mountPoint : 1 = false;
    bool removed : 1 = false;
};

class CFolderTree;

// Builds a tree while a walk runs: one CTreeBuilder for the walk, one
// CFolderWriter per walking thread. Folders are written by whoever reads
// them; the builder hands out indices and memory to any thread at once.
class CTreeBuilder {
  public:
    // startTime: the walk's start (times are kept relative to it); device:
    // the listed folder's device; cluster: what the listing rule adds per
    // entry.
    CTreeBuilder(std::int64_t startTime, std::uint64_t device, TByteCount cluster);
    ~CTreeBuilder();
    CTreeBuilder(const CTreeBuilder&) = delete;
    CTreeBuilder& operator=(const CTreeBuilder&) = delete;

    // Writes the entries of one folder at a time; not thread-safe: one per thread.
    class CFolderWriter {
      public:
        explicit CFolderWriter(CTreeBuilder& builder);
        ~CFolderWriter();
        // Starts the folder of index folder (0 for the listed one).
        // bytes: about what its records will take, when known (a listed
        // folder of millions of entries), so that the buffer is not
        // copied as it grows; more than is used costs nothing.
        void Begin(std::uint32_t folder, std::size_t bytes = 0);
        // An entry whose status was read (a folder too: it becomes the next
        // sub-folder). status fields as statx gave them; hasModified false
        // when the time is not known (modified is then not kept).
        // owner: who owns it and its mode, kept when the tree keeps owners
        // (ignored otherwise; null: not known); a folder's length and owner
        // are its own (SFolderOwner).
        void AddStatus(std::string_view name, ETreeKind kind, std::uint64_t length, std::uint64_t blocks,
                       std::int64_t modified, std::uint64_t inode, std::uint32_t links, std::uint64_t device,
                       bool hasModified = true, const STreeOwner* owner = nullptr);
        // A sub-folder known by the folder's type only (its status comes
        // with SetFolderStatus when it is opened).
        void AddFolder(std::string_view name, bool mountPoint = false);
        // An entry whose status could not be read: kind as the folder said
        // (a Folder still becomes the next sub-folder).
        void AddUnread(std::string_view name, ETreeKind kind);
        // "." and ".." as the folder gave them: not kept, but each costs its
        // cluster in the folder's total, as in the walk's sums.
        void AddDots(std::uint32_t count);
        // Ends the folder: read says whether it was read to its end. Returns
        // the index of its first sub-folder (the sub-folders added, in order).
        // In a depth-first build the indices are not final and it returns 0.
        std::uint32_t End(bool read);

        // In a depth-first build (CTreeBuilder::DepthFirst): gives the
        // sub-folder just added (AddFolder) its index now, so that another
        // writer may Begin it while this folder is still being written; its
        // status comes with SetFolderStatus.
        std::uint32_t OpenLastFolder();

      private:
        // A sub-folder of the folder being written, until it gets its index.
        struct SChild {
            std::size_t at = 0; // its record's offset in the scratch
            bool mountPoint = false;
            bool hasStatus = false;
            std::int64_t modified = 0;
            std::uint64_t inode = 0;
            std::uint64_t blocks = 0;
            std::uint64_t device = 0;
            std::uint32_t index = 0; // given early (OpenLastFolder); 0: at End
        };
        void PutName(std::uint8_t flags, std::string_view name);
        std::uint8_t* NewBlock(std::size_t bytes);

        CTreeBuilder& m_builder;
        std::uint32_t m_folder = 0;
        std::vector<std::uint8_t> m_scratch;
        std::vector<std::uint8_t> m_owners; // the entries' owner run, when kept
        std::vector<SChild> m_children;
        std::vector<SFolderOwner> m_childOwners; // one a child, when the tree keeps owners
        std::uint32_t m_nEntries = 0;
        TByteCount m_size = 0;
        std::uint64_t m_allocated = 0;
        std::uint64_t m_unreadable = 0;
        std::uint8_t* m_pFree = nullptr;
        std::size_t m_nFree = 0;
        friend class CTreeBuilder;
    };

    // Makes the build depth first, for a tree read from a file that gives a
    // sub-folder's entries before its parent's end (where End would hand
    // out the index): sub-folders get their indices from OpenLastFolder (or
    // one by one at End), End returns 0, and Finish numbers the folders
    // again, each folder's sub-folders consecutive and after it, so indices
    // are good only until Finish. Call before the first Begin.
    void DepthFirst();

    // Makes the tree keep, beside its entries, each entry's owner and mode
    // and each folder's own length (for an export, which writes them; a
    // listing shows none, so it is off unless asked). Not with DepthFirst.
    // Call before the first Begin.
    void KeepOwners();
    bool KeepsOwners() const;
    // A folder's own owner, mode and length, from its status when it was
    // opened (as SetFolderStatus); ignored unless the tree keeps owners.
    void SetFolderOwner(std::uint32_t folder, const STreeOwner& owner, std::uint64_t length);

    // The listed folder's own status, or a sub-folder's when it was opened.
    // hasModified false: its time is not known.
    void SetFolderStatus(std::uint32_t folder, std::int64_t modified, std::uint64_t inode,
                         std::uint64_t blocks, bool hasModified = true);
    // The device of a folder whose status was read, when it is not the
    // tree's (a subvolume). May be called from any thread. Throws
    // std::length_error past 65,535 other devices in one tree.
    void SetFolderDevice(std::uint32_t folder, std::uint64_t device);
    // A folder that could not be opened, or a stop that reached it first.
    void MarkUnreadable(std::uint32_t folder);
    void MarkIncomplete(std::uint32_t folder);
    // A sub-folder found on another filesystem when it was opened.
    void MarkMountPoint(std::uint32_t folder);
    // A sub-folder not read because the caller has its tree already: whole
    // and empty until that tree is grafted in (CFolderTree::Graft).
    void MarkReused(std::uint32_t folder);

    // Ends the build: the sums of every folder. Call it
    // once, after every writer's last End; a writer may be destroyed later.
    std::shared_ptr<CFolderTree> Finish();

    struct SState;

  private:
    friend class CFolderWriter;
    std::unique_ptr<SState> m_pState;
};

// A finished tree: a value, never written once built, so reading may
// happen on any thread. A change (a delete, a graft) makes a new version
// that shares the records of the entries with the old.
class CFolderTree {
  public:
    ~CFolderTree();
    std::uint32_t FolderCount() const;
    const STreeFolder& Folder(std::uint32_t index) const;
    std::uint64_t Device() const;
    // The device the folder itself is on: the tree's, unless the walk found
    // it on another (a subvolume). With the folder's inode, its identity.
    std::uint64_t FolderDevice(std::uint32_t folder) const;
    TByteCount Cluster() const;
    std::int64_t WalkedAt() const; // the walk's start, seconds since 1970 UTC
    std::uint64_t Entries() const; // entries in the tree, the listed folder not counted
    std::size_t Walks() const;     // how many walks were grafted together into it (1: one walk)

    // Whether the tree kept owners (CTreeBuilder::KeepOwners): entries then
    // carry theirs (STreeEntry::owner) and folders theirs (FolderOwner). A
    // tree grafted together keeps none; one with entries removed keeps them.
    bool HasOwners() const;
    // The folder's own owner, mode and length; mode 0 when not known (or
    // the tree keeps no owners).
    SFolderOwner FolderOwner(std::uint32_t folder) const;

    // Calls f(const STreeEntry&) for each entry of the folder, in order,
    // removed ones included (marked).
    template <class F> void ForEachEntry(std::uint32_t folder, F&& f) const;

    // The folder's path relative to the root ("" for the root; "a/b").
    std::string RelativePath(std::uint32_t folder) const;
    // The folder at a relative path ("a/b", no leading or trailing '/'),
    // nullopt when there is none (a file, a mount point, no such name).
    std::optional<std::uint32_t> FindFolder(std::string_view relative) const;
    // The size of an entry by a measure (a folder's total for a folder).
    TByteCount EntrySize(const STreeEntry& entry, ESizeMeasure measure) const;

    // A tree like outer, in which the folder `at` holds what the root of
    // inner holds (inner being a walk of that very folder, newer or older):
    // every folder above it takes the difference. The trees are left as
    // they are; the new one shares their entries' memory. WalkedAt is the
    // older of the two. inner may be of another device than outer (a walk
    // of a subvolume below outer's root): its folders and entries keep the
    // devices its walk gave them. Throws std::length_error when the trees
    // were put together too often (255 walks in one tree) or hold too many
    // folders (or folders of too many devices); both must have the same
    // cluster.
    static std::shared_ptr<CFolderTree> Graft(const CFolderTree& outer, std::uint32_t at,
                                              const CFolderTree& inner);

    // A new version of tree without the entries of folder at positions
    // (among its entries, in any order) and, for a folder, everything below
    // it; every folder above has lost their sizes. A position removed
    // already, or past the folder's entries, is passed over. tree is left
    // as it is, so whoever holds it may go on reading it on any thread: the
    // new version copies the table of folders and the one folder's records
    // it marks, and shares every other record. May throw std::bad_alloc.
    static std::shared_ptr<CFolderTree> WithRemoved(const CFolderTree& tree, std::uint32_t folder,
                                                    const std::vector<std::uint32_t>& positions);

  private:
    friend class CTreeBuilder;
    CFolderTree();
    struct SData;
    std::unique_ptr<SData> m_pData;
    // What the records of one walk put in the tree are written against:
    // its start (times are kept as distances from it) and the device of
    // the folder it walked (an entry on that device keeps none of its own).
    // A grafted walk may be of another device than the tree's (a subvolume
    // walked again), so each walk keeps its own.
    struct SWalkBase {
        std::int64_t start = 0;
        std::uint64_t device = 0;
    };
    const SWalkBase& WalkBase(const STreeFolder& folder) const;
    STreeEntry Decode(const std::uint8_t*& at, const SWalkBase& base) const;
    // The folder's run of entries' owners, null without owners.
    const std::uint8_t* OwnerRun(std::uint32_t folder) const;
    static void DecodeOwner(const std::uint8_t*& at, STreeOwner& owner);
};

template <class F> void CFolderTree::ForEachEntry(std::uint32_t folder, F&& f) const {
    const STreeFolder& record = Folder(folder);
    const std::uint8_t* at = record.records;
    const SWalkBase& base = WalkBase(record);
    const std::uint8_t* owners = OwnerRun(folder);
    std::uint32_t child = record.firstChild;
    for (std::uint32_t i = 0; i < record.entryCount; ++i) {
        STreeEntry entry = Decode(at, base);
        if (entry.kind == ETreeKind::Folder)
            entry.folder = child++;
        else if (owners && entry.hasStatus)
            DecodeOwner(owners, entry.owner);
        f(static_cast<const STreeEntry&>(entry));
    }
}
