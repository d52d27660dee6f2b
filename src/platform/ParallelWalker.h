#pragma once

#include "analysis/FolderWalker.h"

// Walks sub-trees side by side on threads of its own, started for each walk.
//
// DESIGN NOTE (figures measured on a 2-core machine, ext4 on a virtual disk)
//
// Work: a folder, once read, hands its sub-folders to a stack shared by the
// walk's threads, last in first out, so the walk stays near depth-first and
// a thread mostly finds the folder it just read still in the cache. Each
// waiting sub-folder refers to its parent's descriptor (opened with openat,
// never by path), so no path is ever built or limited in length.
//
// Descriptors: a walk counts the descriptors the process may still open and
// shares them out: two for each walking thread (its folder and the sub-folder
// it opens), the rest for folders kept open while their sub-folders wait on
// the stack or while a thread is below them (held levels, at most 32 per
// thread). A folder that finds the share spent walks its sub-folders itself,
// closing the levels above it and finding them again through ".." (checked
// by device and inode). Fewer descriptors mean fewer threads and more
// re-opening, never a different sum. Should the system still refuse a
// descriptor (other work of the process took it), the thread closes the
// levels it holds and waits for another thread of the walk to close one;
// only when no other thread holds any does the walk fail (walkError).
//
// Width: threads beyond the cores only pay while the walk waits for the
// disk. The walk starts as wide as the cores and widens to all its threads
// as soon as the process reads from storage (/proc/self/io), narrowing again
// after quiet stretches. The width is the walk's own: threads over it wait;
// nothing process-wide changes. A thread that cannot be started means a
// narrower walk, down to the calling thread alone.
//
// End of a folder: only a directory read that returns 0. A short read is
// not the end: the kernel cuts a read short whenever a signal is pending for
// the thread, and a walk must not lose entries to a terminal resize.
//
// Mounts: the mount table is read once at the start; the mount points below
// the start form a small tree that each folder carries its node of (null
// where nothing is mounted below). A mount point is never opened or looked
// at, so a dead network mount cannot stall the walk, and a bind mount of the
// tree into itself is not counted twice.
//
// Sums are 128 bits wide: 2^63-1 bytes in each of many sparse files cannot
// wrap them.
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
    // number from 1 to 256, else a few per usable core.
    static unsigned DefaultThreads();

  private:
    unsigned m_nThreads;
    bool m_bStartWide;
};
