#pragma once

#include "analysis/FolderWalker.h"

// Walks sub-trees side by side on a work-stealing pool of threads. With a
// cold cache more walks in flight than cores pay off, since most of the time
// goes in waiting for the disk.
class CParallelWalker : public IFolderWalker {
  public:
    // threads: how many walks may run at once (at least 1; 0 picks the
    // default, DefaultThreads()).
    explicit CParallelWalker(unsigned threads = 0);

    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override;
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override;

    unsigned Threads() const { return m_nThreads; }

    // The default number of threads: TAVRIN_THREADS when it is set to a
    // number from 1 to 256, else a few per core.
    static unsigned DefaultThreads();

  private:
    unsigned m_nThreads;
};
