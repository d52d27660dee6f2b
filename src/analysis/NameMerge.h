#pragma once

#include <cstddef>
#include <string_view>

// Pairs the entries of one folder as two scans saw it: both sides sorted by
// their names' bytes (two of one name in the order their side gave them).
// For each of mine, in order, calls pair(i, j) with j the first of theirs
// not paired yet that has the same name, or kNoMatch when theirs has none
// left; each of theirs is paired at most once. Linear in both sides. This
// is how a listing compared with an older scan, the growth of the treemap
// and the tree pane's changes all match a folder's entries, so that the
// three never disagree on what is new and what is gone.
inline constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

template <class FMine, class FTheirs, class FPair>
void MergeByName(std::size_t mineCount, FMine mineName, std::size_t theirCount, FTheirs theirName,
                 FPair pair) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < mineCount; ++i) {
        const std::string_view name = mineName(i);
        while (j < theirCount && theirName(j) < name)
            ++j;
        if (j < theirCount && theirName(j) == name)
            pair(i, j++);
        else
            pair(i, kNoMatch);
    }
}
