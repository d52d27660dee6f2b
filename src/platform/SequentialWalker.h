#pragma once

#include "analysis/FolderWalker.h"

// Walks on the calling thread only. The yardstick for the parallel walker,
// and the walker to use where threads are not wanted.
class CSequentialWalker : public IFolderWalker {
  public:
    CSequentialWalker();
    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override;
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override;
};
