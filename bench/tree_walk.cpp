// tree_walk: the walk behind `tavrin --list`, alone, with or without the tree
// it keeps, for timing what keeping the tree costs.
//
//   tree_walk PATH [tree|bare|owners]
//
// Lists PATH with the parallel walker as the listing does (default threads,
// default cluster), keeping every entry below it in a tree ("tree", the
// default), the tree with each entry's owner and mode as --export walks it
// ("owners"), or only the sums ("bare"). Prints: entries N folders N bytes N,
// where entries counts what the tree holds ("bare": 0) and bytes is the
// listed folder's total; on standard error, the heap in use with the
// listing and its tree held (malloc's count, every arena and mapping: what
// the tree takes, to the byte, beside a run of another build). Exits 1 when
// PATH cannot be listed.

#include "analysis/ByteCount.h"
#include "analysis/FolderTree.h"
#include "platform/ParallelWalker.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const char* mode = argc == 3 ? argv[2] : "tree";
    if (argc < 2 || argc > 3 ||
        (std::strcmp(mode, "tree") != 0 && std::strcmp(mode, "bare") != 0 &&
         std::strcmp(mode, "owners") != 0)) {
        std::fputs("usage: tree_walk PATH [tree|bare|owners]\n", stderr);
        return 2;
    }
    SWalkControl control;
    control.keepTree = std::strcmp(mode, "bare") != 0;
    control.keepOwners = std::strcmp(mode, "owners") == 0;
    CParallelWalker walker;
    const SFolderListing listing = walker.ListFolder(argv[1], control);
    if (!listing.listed) {
        std::fprintf(stderr, "tree_walk: %s: %s\n", argv[1], std::strerror(listing.error));
        return 1;
    }
    TByteCount total = 2 * static_cast<TByteCount>(control.clusterSize);
    for (const SFolderEntry& entry : listing.entries)
        total += entry.size + static_cast<TByteCount>(control.clusterSize);
    const CFolderTree* tree = listing.tree.get();
    std::printf("entries %llu folders %u bytes %s\n",
                static_cast<unsigned long long>(tree ? tree->Entries() : 0), tree ? tree->FolderCount() : 0u,
                ToDecimal(total).c_str());
    const struct mallinfo2 heap = ::mallinfo2();
    std::fprintf(stderr, "heap %zu\n", heap.uordblks + heap.hblkhd);
    return 0;
}
