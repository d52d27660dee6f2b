#pragma once

// The pieces both walkers are built from: reading one folder through its
// descriptor, and walking a whole sub-tree on the calling thread within a
// share of the descriptors the process may open. Internal to the platform
// layer.

#include "analysis/FolderBeingRead.h"
#include "analysis/FolderTree.h"
#include "analysis/FolderWalker.h"
#include "platform/internal/FolderTraversal.h"
#include "platform/internal/MountTable.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace scan {

// What a sub-tree adds up to.
struct SSubtotal {
    TByteCount size = 0;
    std::uint64_t unreadable = 0; // folders not read in full, entries without status
    bool finished = true;         // false: cut short by a stop
    bool excluded = false;        // on another filesystem: not walked (devices compared)
};

// The status calls of one large directory read, offered to a walk's idle
// threads (defined with the read).
struct SStatJob;

// A thread that picked job while it was offered joins it (under whatever
// lock guards the offer, so that it is not withdrawn in between), then helps
// with it once that lock is let go, and must not touch it afterwards.
// Whether job still has calls no thread has taken.
bool StatJobOpen(const SStatJob& job);
void JoinStatJob(SStatJob& job);
void HelpStatJob(SStatJob& job);

// Where a walk on several threads lets its idle threads find jobs. Offer
// makes job findable; once Withdraw returns, no thread joins it any more
// (the reader then waits for those that did).
class IStatHelpers {
  public:
    virtual void Offer(SStatJob& job) = 0;
    virtual void Withdraw(SStatJob& job) = 0;

  protected:
    ~IStatHelpers() = default;
};

// Shared by every thread of one walk.
class CWalkContext {
  public:
    // A walk that starts at the folder open as startFd, on at most `threads`
    // threads. Reads the mount table once, and shares out the descriptors
    // the process may still open.
    CWalkContext(const SWalkControl& control, int startFd, unsigned threads);

    TByteCount Cluster() const { return m_nCluster; }

    // The tree the walk keeps, or null when it keeps none. The builder's
    // marks may come from any thread; each thread writes through a writer
    // of its own.
    CTreeBuilder* Tree() const { return m_pTree; }
    void SetTree(CTreeBuilder* tree) { m_pTree = tree; }

    // Where a large read's status calls are shared out; null (one thread).
    IStatHelpers* StatHelpers() const { return m_pStatHelpers; }
    void SetStatHelpers(IStatHelpers* helpers) { m_pStatHelpers = helpers; }

    // The mount tree of the start folder; null when nothing is mounted below
    // it or when the mount table could not be read (see CheckDevices).
    const SMountNode* Mounts() const {
        return m_mounts && !m_mounts->children.empty() ? &*m_mounts : nullptr;
    }
    // True only when the mount table could not be read: each folder's device
    // is then compared with the start's.
    bool CheckDevices() const { return !m_mounts.has_value(); }
    dev_t Device() const { return m_device; }

    bool Cancelled() const { return m_pCancel && m_pCancel->load(std::memory_order_relaxed); }
    // Cancelled, or failed for want of descriptors: walk no further.
    bool Stopped() const {
        return Cancelled() || m_nWalkError.load(std::memory_order_relaxed) != 0 ||
               m_bAborted.load(std::memory_order_relaxed);
    }
    int WalkError() const { return m_nWalkError.load(); }
    void Fail(int error);

    // Something thrown on one of the walk's threads (no memory left, a
    // progress report that threw). A thread must not let it out: that ends
    // the whole program. It is kept here instead (the first one) and the walk
    // stops; once every thread has ended, the caller rethrows it.
    void Abort(std::exception_ptr failure);
    void RethrowAbort();

    // Adds entries to the running count and reports progress now and then.
    void CountEntries(std::uint64_t n);
    // Says which folder this thread reads (the one open as fd) when the
    // caller asked (SWalkControl::reading); a relaxed load otherwise.
    void OfferFolder(int fd) {
        if (m_pReading && m_pReading->Claim())
            AnswerFolder(fd);
    }
    std::uint64_t Counted() const { return m_nEntries.load(std::memory_order_relaxed); }

    // How many threads may walk at once: each needs two descriptors of its
    // own (its folder and the sub-folder it opens). 0: not even one.
    unsigned Walkers() const { return m_nWalkers; }

    // Descriptors beyond those two: folders kept open for their sub-folders
    // (held levels, folders whose sub-folders wait for a thread). Reserve
    // never waits; false when the share is spent.
    bool ReserveDescriptor();
    void ReleaseDescriptor();

    // Every descriptor the walk opens or closes is counted, so that a thread
    // refused one knows whether another thread of the walk may free one.
    void Opened() { m_nOpen.fetch_add(1, std::memory_order_relaxed); }
    void Closed();

    // Called when the system refused a descriptor (EMFILE, ENFILE) for the
    // waits-th time in a row to a thread that holds `mine` of the walk's
    // descriptors: waits a little, or until another thread of the walk
    // closes one. False when the walk has failed: the others hold none and
    // the rest of the process has not given one back for a while.
    bool WaitForDescriptor(long mine, int waits);

  private:
    void PlanDescriptors(unsigned threads);
    void AnswerFolder(int fd);

    TByteCount m_nCluster;
    CTreeBuilder* m_pTree = nullptr;
    IStatHelpers* m_pStatHelpers = nullptr;
    std::optional<SMountNode> m_mounts;
    dev_t m_device = 0;
    const std::atomic<bool>* m_pCancel;
    const std::function<void(std::uint64_t)>* m_pProgress;
    std::atomic<std::uint64_t>* m_pCounted;
    CFolderBeingRead* m_pReading;
    std::atomic<std::uint64_t> m_nEntries{0};
    std::mutex m_progressLock;
    std::atomic<int> m_nWalkError{0};
    std::atomic<bool> m_bAborted{false};
    std::mutex m_abortLock;
    std::exception_ptr m_abort; // under m_abortLock

    unsigned m_nWalkers = 1;
    std::mutex m_descriptorLock;
    std::condition_variable m_descriptorFreed;
    long m_nSpare = 0; // descriptors beyond the walkers' own two, not reserved
    std::atomic<long> m_nOpen{0};
    std::uint64_t m_nCloses = 0; // under m_descriptorLock
};

// How opening a sub-folder ended.
enum class EOpen {
    Opened,
    Excluded,   // on another filesystem (only where devices are compared)
    Unreadable, // could not be opened: it totals 0 and counts as unreadable
    Stopped,    // the walk stopped while waiting for a descriptor
};

// Opens the sub-folder name of the folder open as parentFd without following
// a link; sets fd when Opened. When the system has no descriptor to spare,
// waits for another thread of the walk to close one (mine: how many of the
// walk's descriptors the caller holds, parentFd among them).
EOpen OpenSubfolder(int parentFd, const char* name, CWalkContext& context, int& fd, long mine);

// Tells the tree (when there is one) why its folder index was not walked:
// another filesystem, unreadable, or a stop.
void MarkNotOpened(CTreeBuilder* tree, std::uint32_t index, EOpen opened);

// Opens the folder at path where a walk starts; -1 (and error set) when it
// cannot be opened. followLink: whether a link named as the folder is
// followed. A path too long for the system is opened a part at a time.
int OpenWalkStart(const std::string& path, bool followLink, int& error);

// One open folder of a walk, read and not yet done: a level of its
// traversal (open unless closed to spare descriptors).
struct SOpenFolder : STraversalLevel {
    SSubtotal subtotal;
    // Where the walk keeps a tree: this folder's index, and once it is read
    // the index of its first sub-folder.
    std::uint32_t treeIndex = 0;
    std::uint32_t firstChild = 0;
};

// What the tree keeps of an entry's status beyond what a listing row holds,
// in 8 bytes, held for every entry of the listed folder at once (a folder of
// a million files: 16 MB less than the numbers in full). The numbers that do
// not fit, and a device other than the folder's, are the rare entry's
// SRareStatus instead.
struct SRowStatus {
    std::uint32_t blocks = 0; // st_blocks; with rare, the index of its SRareStatus
    std::uint16_t links = 1;
    ETreeKind kind = ETreeKind::File;
    bool rare = false;
};
static_assert(sizeof(SRowStatus) == 8, "one for each entry of a folder of millions");

struct SRareStatus {
    std::uint64_t blocks = 0;
    std::uint64_t device = 0;
    std::uint32_t links = 1;
};

// The statuses of a listed folder's entries, as StatListing hands them to
// WriteListedFolder.
struct SRowStatuses {
    std::vector<SRowStatus> rows;  // one per entry of the listing
    std::vector<SRareStatus> rare; // in no order: a rare row's blocks says which
    std::uint64_t device = 0;      // every entry's but a rare one's

    // The full numbers of an entry's status.
    void Get(std::size_t entry, std::uint64_t& blocks, std::uint64_t& onDevice, std::uint32_t& links) const {
        const SRowStatus& row = rows[entry];
        if (row.rare) {
            const SRareStatus& full = rare[row.blocks];
            blocks = full.blocks;
            onDevice = full.device;
            links = full.links;
        } else {
            blocks = row.blocks;
            onDevice = device;
            links = row.links;
        }
    }
};

// Reads the folder open as folder.fd to its end into folder: every entry but
// a sub-folder is counted into its subtotal with its length and one cluster
// ("." and ".." with length 0, mount points with 0); sub-folders are
// appended to its list, uncounted. An entry whose status cannot be read
// counts as unreadable; a read that fails part way counts the folder itself
// as unreadable (what was read is counted). A stop ends the read early and
// marks it unfinished. With a writer (the walk keeps a tree) the folder is
// also written as folder.treeIndex of the tree, each entry in the order the
// folder gave it, and folder.firstChild is set; its sub-folders carry their
// place among the folder's sub-folders.
void ReadFolder(SOpenFolder& folder, CWalkContext& context, CTreeBuilder::CFolderWriter* writer);

// Records in listing the identity of the folder open as fd, the one being
// listed; left unknown when its status cannot be read.
void IdentifyListed(int fd, SFolderListing& listing);

// Reads the folder open as fd for a listing: every entry but "." and ".."
// with its name and the type the folder gives it; mount points below are
// marked and never looked at. Every other entry is left incomplete, its
// inode kept in its size, for StatListing. dots is set to the number of "."
// and ".." entries read. Returns false and sets error when reading failed
// (what was read is kept).
bool ReadListing(int fd, const SMountNode* mounts, SFolderListing& listing, int& error, std::uint32_t& dots);

// Takes the status (type, length, last-write time, identity) of every entry that
// ReadListing left incomplete, in inode order, in chunks shared by up to
// `threads` threads, the caller among them (fewer when the system will not
// start more). Counts the listing's entries as they are done and takes no
// chunk after a stop: the entries of chunks never taken stay incomplete,
// with size 0. statuses: null, or one per entry of the listing, filled for
// each entry whose status was taken (what the tree keeps beyond the row).
// owners: null, or for a tree that keeps owners one per entry likewise
// (mode 0 where not taken), a folder's with its own length.
void StatListing(int fd, SFolderListing& listing, CWalkContext& context, unsigned threads,
                 SRowStatuses* statuses, std::vector<SFolderOwner>* owners = nullptr);

// Writes the listed folder, once ReadListing and StatListing are done, as
// folder 0 of the tree: its own status from fd, every entry in the
// listing's order (statuses and owners as StatListing filled them; owners
// only for a tree that keeps them), dots "." and "..".
// Returns the index of its first sub-folder; the k-th entry that is a
// folder or a mount point is sub-folder firstChild + k. Marks it incomplete
// when a stop left entries without their status, and each such folder.
std::uint32_t WriteListedFolder(int fd, const SFolderListing& listing, const SRowStatuses& statuses,
                                std::uint32_t dots, CTreeBuilder& tree, CTreeBuilder::CFolderWriter& writer,
                                const std::vector<SFolderOwner>* owners = nullptr);

// The status of the folder open as fd, given to the tree as folder index's.
void SetTreeFolderStatus(int fd, CTreeBuilder& tree, std::uint32_t index);

// Walks the sub-tree of the folder (read, and open unless closed to spare
// descriptors; owned) on the calling thread and returns its subtotal,
// without the folder's own entry in its parent. Depth-first without
// recursion, so any depth fits the stack, keeping two descriptors open plus
// those the context spares: other levels are closed and found again through
// "..". With a writer every folder below is written to the tree (the
// folder itself was, by ReadFolder).
SSubtotal WalkTree(SOpenFolder&& folder, CWalkContext& context, CTreeBuilder::CFolderWriter* writer);

// Opens, reads and walks the sub-folder name of the folder open as parentFd;
// a sub-folder that cannot be opened totals 0 and counts as unreadable.
// mine: how many of the walk's descriptors the caller holds (parentFd among
// them), for the wait when descriptors run out. With a writer the sub-folder
// is folder treeIndex of the tree, written or marked here.
SSubtotal WalkSubfolder(int parentFd, const char* name, const SMountNode* mounts, CWalkContext& context,
                        long mine, CTreeBuilder::CFolderWriter* writer, std::uint32_t treeIndex);

} // namespace scan
