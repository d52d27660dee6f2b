#pragma once

#include "analysis/ByteCount.h"
#include "analysis/FolderTree.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One of the largest files below a folder of a walked tree.
struct SLargeFile {
    TByteCount size = 0;        // by the measure asked for
    std::string path;           // relative to the folder asked about: "a/b/name" (exact bytes)
    std::uint32_t folder = 0;   // the tree folder that holds it
    std::size_t nameOffset = 0; // where its name starts in path
    std::string_view Name() const { return std::string_view(path).substr(nameOffset); }
};

// The largest count files at any depth below folder of tree, by measure
// (CFolderTree::EntrySize), largest first; files of equal size in the byte
// order of their relative paths (bytes compared as unsigned), so the answer
// never depends on the order the walk found them in. Fewer when there are
// fewer files; none for count 0.
//
// Files only: folders, symbolic links (their size is the link's own, and
// what they lead to is counted where it lies) and other kinds (devices,
// pipes, sockets) are left out, and so are entries removed since the walk
// and entries whose status could not be read (their size is not known).
// Nothing below a mount point is in the tree.
//
// Cost: one pass over the entries below with a heap of count files,
// O(entries log count); a path is made only for a file that enters the
// heap; each folder's path is kept while the search is below it, so depth
// costs nothing more. May throw std::bad_alloc.
//
// May run on any thread while the tree is not changed. cancel (may be
// null): when it becomes true the search stops between folders and gives
// nothing. counted (may be null): kept at the entries looked at so far, out
// of tree.Folder(folder).items, for a caller that polls it.
std::vector<SLargeFile> LargestFiles(const CFolderTree& tree, std::uint32_t folder, std::size_t count,
                                     ESizeMeasure measure, const std::atomic<bool>* cancel = nullptr,
                                     std::atomic<std::uint64_t>* counted = nullptr);
