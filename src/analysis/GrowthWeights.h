#pragma once

// How much each entry below a folder changed since an older scan, as
// weights the treemap can lay out instead of sizes: a file that grew weighs
// its growth, a new one its whole tile weight (TileWeight), one that shrank
// what it lost (and is marked so: Shrank), one that kept its size nothing;
// a folder weighs what its entries weigh, growth and loss added up, and
// what the entries gone from it since weighed then (GoneWeight), so that
// every change below it takes room.
//
// Entries are matched as CompareListing matches a listing's rows, by the
// same merge (MergeByName): by path relative to each tree's root, names
// compared byte for byte, one sorted merge per folder, so the work is
// linear in the entries below (plus the sorts) with no lookup of a path per
// entry.

#include "analysis/FolderTree.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class CEntryWeights {
  public:
    // The weight of the entry at position among folder's entries; 0 for a
    // folder the weights were not computed for.
    TByteCount Weight(std::uint32_t folder, std::uint32_t position) const;
    // Whether that entry shrank (its weight is then what it lost).
    bool Shrank(std::uint32_t folder, std::uint32_t position) const;
    // The weight of folder (the sum of its entries' and what is gone from
    // it); 0 when not computed.
    TByteCount FolderWeight(std::uint32_t folder) const;
    // What the entries of the older scan's folder that folder has no more
    // weighed there (their tile weights); 0 when not computed.
    TByteCount GoneWeight(std::uint32_t folder) const;

  private:
    friend CEntryWeights GrowthWeights(const CFolderTree&, std::uint32_t, const CFolderTree&,
                                       std::optional<std::uint32_t>, ESizeMeasure, const std::atomic<bool>*);
    static constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> m_first; // per folder of the tree: where its entries' weights start
    std::vector<TByteCount> m_weights;
    std::vector<std::uint8_t> m_shrank; // beside m_weights: 1 where the entry shrank
    std::vector<TByteCount> m_folders;  // per folder: its weight
    std::vector<TByteCount> m_gone;     // per folder: what is gone from it
};

// The growth weights of the entries below folder of now, against oldFolder
// of old (nullopt: the older scan has no such folder, and everything below
// is new). Stops early, leaving what it has, when cancel becomes true. May
// throw std::bad_alloc.
CEntryWeights GrowthWeights(const CFolderTree& now, std::uint32_t folder, const CFolderTree& old,
                            std::optional<std::uint32_t> oldFolder, ESizeMeasure measure,
                            const std::atomic<bool>* cancel = nullptr);

// Where each folder of now was in old, for showing each folder's change:
// for the folder nowRoot and every folder below it (not below a mount
// point), the index of the folder at the same path below oldRoot in old
// (names compared byte for byte, one sorted merge of sub-folder names per
// folder), or kNewFolder when old has none there; kNotCompared for every
// other folder of now (above nowRoot or beside it). oldRoot nullopt: old
// has no such folder, and everything from nowRoot down is new. Indexed by
// now's folder indices. May throw std::bad_alloc.
inline constexpr std::uint32_t kNotCompared = UINT32_MAX;
inline constexpr std::uint32_t kNewFolder = UINT32_MAX - 1;
std::vector<std::uint32_t> MatchFolders(const CFolderTree& now, std::uint32_t nowRoot, const CFolderTree& old,
                                        std::optional<std::uint32_t> oldRoot);
