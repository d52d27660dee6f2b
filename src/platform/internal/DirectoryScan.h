#pragma once

// The pieces both walkers are built from: reading one folder through its
// descriptor, and walking a whole sub-tree on the calling thread with a
// bounded number of open descriptors. Internal to the platform layer.

#include "analysis/FolderWalker.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace scan {

// Shared by every thread of one walk.
class CWalkContext {
  public:
    // A walk that starts at the folder open as startFd, reached as path, on
    // `threads` threads. Learns the filesystem, whether anything is mounted
    // below the start (only then is each folder's device checked), how that
    // filesystem reads folders, and how many descriptors each thread may keep.
    CWalkContext(const SWalkControl& control, int startFd, const std::string& path, unsigned threads);

    std::int64_t Cluster() const { return m_nCluster; }
    dev_t Device() const { return m_device; }
    bool CheckDevices() const { return m_bCheckDevices; }

    // Whether a directory read that leaves room for one more record of the
    // longest name marks the end of the folder. True only on filesystems
    // known to fill each read as far as it goes.
    bool ShortReadIsEnd() const { return m_bShortReadIsEnd; }

    bool Cancelled() const {
        return m_pCancel && m_pCancel->load(std::memory_order_relaxed);
    }

    // Adds entries to the running count and reports progress now and then.
    void CountEntries(std::uint64_t n);

    // How many levels one sub-tree walk keeps open: the descriptors the
    // process may still open are shared between the threads and the folders
    // that wait open for their sub-folders.
    std::size_t HeldLevels() const { return m_nHeldLevels; }

    // Reserves one descriptor for a folder kept open while its sub-folders
    // wait; false when the budget is spent (nothing reserved then).
    bool ReserveSharedFolder();
    void ReleaseSharedFolder() { m_nShared.fetch_sub(1, std::memory_order_relaxed); }

  private:
    void TrustShortReads(int fd);
    void PlanDescriptors(unsigned threads);

    std::int64_t m_nCluster;
    dev_t m_device = 0;
    bool m_bCheckDevices = true;
    bool m_bShortReadIsEnd = false;
    const std::atomic<bool>* m_pCancel;
    const std::function<void(std::uint64_t)>* m_pProgress;
    std::atomic<std::uint64_t> m_nEntries{0};
    std::mutex m_progressLock;
    std::size_t m_nHeldLevels = 32;
    long m_nSharedBudget = 1024;
    std::atomic<long> m_nShared{0};
};

// Names of sub-folders kept back while a folder's files are counted: one
// buffer of NUL-terminated names, so a folder costs one allocation, not one
// per name.
class CNameList {
  public:
    void Add(const char* name, std::size_t length) {
        m_chars.insert(m_chars.end(), name, name + length + 1);
        ++m_nCount;
    }
    bool Empty() const { return m_nCount == 0; }
    std::size_t Count() const { return m_nCount; }
    // Iterates: offset 0 is the first name; Next gives the following offset.
    std::size_t End() const { return m_chars.size(); }
    const char* At(std::size_t offset) const { return m_chars.data() + offset; }
    std::size_t Next(std::size_t offset) const;
    void Clear() {
        m_chars.clear();
        m_nCount = 0;
    }

  private:
    std::vector<char> m_chars;
    std::size_t m_nCount = 0;
};

// Opens the sub-folder name of the folder open as parentFd without following a
// link, and checks that it is a folder on the walk's filesystem. Returns the
// descriptor, or -1 when it cannot be walked (it then totals 0).
int OpenSubfolder(int parentFd, const char* name, const CWalkContext& context);

// Opens the folder at path where a walk starts; -1 (and error set) when it
// cannot be opened. followLink: whether a link named as the folder is followed.
int OpenWalkStart(const std::string& path, bool followLink, int& error);

// Reads the folder open as fd to its end. Every entry but a sub-folder is
// counted into total with its length and one cluster ("." and ".." with length
// 0); sub-folders are appended to folders, uncounted. Returns false when
// reading stopped early on an error (what was read is counted).
bool ReadFolder(int fd, CWalkContext& context, std::int64_t& total, CNameList& folders);

// Reads the folder open as fd for a listing: every entry but "." and ".."
// with its type, length and last-write time. Returns false and sets error when
// reading failed.
bool ReadListing(int fd, SFolderListing& listing, int& error);

// Walks the sub-tree of the folder open as fd (taking ownership of fd) on the
// calling thread and returns its total. Depth-first without recursion, so any
// depth fits the stack, and with at most a fixed number of descriptors open:
// deeper folders close their far ancestors and reopen them through "..".
std::int64_t WalkTree(int fd, CWalkContext& context);

// Raises the soft limit of open descriptors to the hard limit, once.
void RaiseDescriptorLimit();

} // namespace scan
