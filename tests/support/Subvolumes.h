#pragma once

#include "TempTree.h"

#include <string>

// A btrfs filesystem in a small loop-mounted image at tree/mnt, for folders
// on another device that are not mount points: "plain" is a folder, "sub" a
// subvolume holding "inside" (a folder, holding the file "x") and "file";
// "gone" an empty subvolume. Unmounted before the tree goes. Needs root and
// btrfs-progs; Why() says what was missing, for the test to skip.
class CSubvolumes {
  public:
    explicit CSubvolumes(CTempTree& tree);
    ~CSubvolumes();
    CSubvolumes(const CSubvolumes&) = delete;
    CSubvolumes& operator=(const CSubvolumes&) = delete;

    // Why the subvolumes could not be made; empty when they were.
    const std::string& Why() const { return m_strWhy; }

  private:
    std::string m_strMount;
    std::string m_strWhy;
    bool m_bMounted = false;
};
