#pragma once

#include "analysis/DiskQuery.h"
#include "analysis/FolderTree.h"
#include "analysis/FolderWalker.h"
#include "analysis/Listing.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A graft keeps the memory of what it replaced (the records are shared, not
// copied). So a tree is made of a few walks at most, and a walk of a folder
// takes its place in a larger tree only when that folder is a small part of
// it; otherwise the new walk stands alone, and going up from it walks the
// parent's other entries only.
inline constexpr std::size_t kMaxWalksInTree = 16;
inline constexpr std::uint64_t kMaxReplacedPart = 8; // at most 1/8 of the tree's entries

// An earlier walk's tree that a new walk's tree is to join.
struct STreeJoin {
    std::shared_ptr<const CFolderTree> tree;
    // Below: the folder of tree that the new walk is a walk of again.
    std::uint32_t folder = 0;
    // True: the new walk is of the parent of tree's root.
    bool above = false;
    // For the walker: the folder whose entries it need not read again.
    std::optional<SEntryIdentity> reuse;
    // Set (below only): after the graft, list this folder of the tree (its
    // path relative to the root) at keepPath, not the one walked; no graft
    // is then a failure, never a listing of another folder.
    std::optional<std::string> keep;
    std::string keepPath;
};

// The identity of a folder of a tree, when its status was read.
std::optional<SEntryIdentity> FolderIdentity(const CFolderTree& tree, std::uint32_t folder);

// Puts listing (a new walk, with its tree) and join.tree together when the
// folder they share is the very same folder (device and inode), both trees
// are counted with one cluster size, and the walk was read to its end (not
// stopped, listed, its folder's identity known). The trees may be of two
// devices (a folder in a subvolume walked again below a tree of the disk
// the subvolume is on, or the other way round): every folder and entry of
// the joined tree keeps the device its walk found it on.
// - below (join.above false): the walked folder was join.folder of a larger
//   tree (a rescan, the check after a delete); a copy of that tree with the
//   new walk in place of the folder becomes listing's tree, listed at the
//   walked folder, or at join.keep (keepPath) when that folder is found.
// - above (join.above true): the parent of join.tree's root was walked, the
//   root not read again (join.reuse); join.tree goes in place of the root's
//   folder found among the walk's entries, and listing becomes the listing
//   of the joined tree's root.
// Returns whether the trees were joined; otherwise listing is left as it
// was. disk is only asked for the summary's free space. May throw
// std::bad_alloc.
bool JoinTrees(const STreeJoin& join, SListing& listing, const IDiskQuery& disk);
