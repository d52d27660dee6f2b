#pragma once

#include "analysis/FolderWalker.h"

// Walks sub-trees side by side on threads of its own, started for each walk.
//
// How it works, and the figure behind each piece (2 cores, ext4 on a virtual
// disk, the 300,000-entry bench tree: warm 0.48 s, as fast as the bare
// two-thread walk of bench/floor_walk at 0.51 s):
//
// Work: a folder, once read, puts its sub-folders on a stack shared by the
// walk's threads, last in first out, so the walk stays near depth-first and
// what a thread reads next is mostly what it just left in the cache. Each
// waiting sub-folder refers to its parent's descriptor (openat, never a
// path), so no path is built and none is too long.
//
// Descriptors: the walk counts what the process may still open and shares it
// out: two for each walking thread (its folder and the sub-folder it opens),
// the rest for folders kept open while their sub-folders wait on the stack
// or while a thread is below them (held levels, at most 32 a thread). A
// folder that finds the share spent walks its sub-folders itself, closing
// the levels above and finding them again through ".." (checked by device
// and inode). Fewer descriptors mean fewer threads and more re-opening,
// never another sum: ulimit -n 10 walks the tree on one thread in 0.97 s,
// ulimit -n 16 in 0.48 s, both to the byte of the unlimited walk. Should the
// system still refuse one (other work of the process took it), the thread
// lets go of its own levels and tries again, then waits for another thread
// of the walk to close one; only when none holds any does the walk fail
// (walkError), never counting a folder as empty.
//
// Width: threads beyond the cores pay only while the walk waits for the
// disk. Cold, 8 threads take 1.40 s where 2 take 1.62 s; warm, 2 are as good
// as more. So the walk starts as wide as the usable cores and widens to all
// its threads as soon as the process reads from storage (/proc/self/io),
// narrowing after quiet stretches. The width is the walk's own (threads over
// it wait); nothing process-wide changes, and two walks at once keep theirs.
// A thread that cannot be started means a narrower walk, down to the
// calling thread alone.
//
// End of a folder: only a directory read that returns 0. A short read says
// nothing: the kernel cuts a read short whenever the thread has a signal
// pending, and a walk that stopped there lost a third of the tree under a
// stream of harmless signals. The extra read per folder costs about 3% warm
// (0.48 s against 0.465 s for the short-read shortcut).
//
// A listed folder's own entries: read to the end first (names, types,
// inodes), then their status is taken in inode order, in chunks of 4,096
// shared by the usable cores, each counted and each a point where a stop is
// seen. A folder of 1,000,000 empty files (warm, runs taken in turn on a
// noisy machine) lists in 3.4-4.2 s this way, against 5.1-6.6 s with one
// thread, 4.3-5.3 s for the former one-batch-at-a-time reading, and
// 3.8-4.8 s for du -sb; the inode order and the row index cost 16 bytes an
// entry while it runs (peak 85 MB, 71 MB before).
//
// Mounts: the mount table is read once at the start; the mount points below
// the start form a small tree whose node each folder carries (null where
// nothing is mounted below, nearly everywhere, so the check costs nothing).
// A mount point is never opened or looked at: a dead network mount cannot
// stall the walk, and a bind mount of the tree into itself is not counted
// twice. Only without a readable table are devices compared instead.
//
// The tree: a listing keeps every entry below it (FolderTree.h). Each thread
// writes the folders it reads through a writer of its own; a sub-folder
// waits on the stack with its place among its folder's sub-folders, so the
// thread that opens it knows its index. Entries are written in the folder's
// order though their status is taken in inode order (kept per directory
// read), and a folder's own status comes from its open descriptor. On the
// 300,000-entry bench tree the walk with the tree uses 3% more processor
// time than without it (1.79 s against 1.73 s of task-clock, perf stat over
// 5 runs each: 86 ms more in the program, 80 ms more in the kernel, mostly
// the tree's 3,400 page faults); wall times on this machine, loaded by
// others far past its 2 cores, varied more than that (medians of 15
// alternating runs 1.04 to 1.20 apart, either way). tavrin --list peaks 34
// bytes an entry above tavrin --version there, 33 on 10,000,000 entries.
//
// Sums are 128 bits wide: 2^63-1 bytes in each of many sparse files cannot
// wrap them. A folder adds its sum to its row once, under the row's lock.
class CParallelWalker : public IFolderWalker {
  public:
    // threads: how many threads a walk may use at most (at least 1; 0 picks
    // the default, DefaultThreads()). startWide: use all of them from the
    // start, as a walk reading from storage soon would (a fixed width for
    // tests and measurements); otherwise start at the usable cores.
    explicit CParallelWalker(unsigned threads = 0, bool startWide = false);

    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override;
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override;

    unsigned Threads() const { return m_nThreads; }

    // The default number of threads: TAVRIN_THREADS when it is set to a
    // number from 1 to 256, else a few per usable core, fewer under a limit
    // of the address space (ulimit -v) that would not hold them.
    static unsigned DefaultThreads();

    // Of `wanted` threads, how many an address space of `limit` bytes, of
    // which `used` are taken, holds with room left for what they build:
    // each thread takes its stack and a malloc arena of its own. At least
    // 1, at most wanted; wanted when there is no limit (limit 0).
    static unsigned ThreadsWithin(unsigned wanted, std::uint64_t limit, std::uint64_t used);

  private:
    unsigned m_nThreads;
    bool m_bStartWide;
};
