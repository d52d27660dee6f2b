// tree_walk: the walk behind `tavrin --list`, alone, with or without the tree
// it keeps, for timing what keeping the tree costs.
//
//   tree_walk PATH [tree|bare|shown|owners]
//
// Lists PATH with the parallel walker as the listing does (default threads,
// default cluster), keeping every entry below it in a tree ("tree", the
// default), the tree with each entry's owner and mode as --export walks it
// ("owners"), or only the sums ("bare"); "shown" keeps the tree and asks which
// folder the walk reads four times a second, as the window's status line
// does, to time what answering costs. Prints: entries N folders N bytes N,
// where entries counts what the tree holds ("bare": 0) and bytes is the
// listed folder's total; on standard error, the heap in use with the
// listing and its tree held (malloc's count, every arena and mapping: what
// the tree takes, to the byte, beside a run of another build). Exits 1 when
// PATH cannot be listed.

#include "analysis/ByteCount.h"
#include "analysis/FolderBeingRead.h"
#include "analysis/FolderTree.h"
#include "platform/ParallelWalker.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[2] : "tree";
    if (argc < 2 || argc > 3 || (mode != "tree" && mode != "bare" && mode != "shown" && mode != "owners")) {
        std::fputs("usage: tree_walk PATH [tree|bare|shown|owners]\n", stderr);
        return 2;
    }
    SWalkControl control;
    control.keepTree = mode != "bare";
    control.keepOwners = mode == "owners";
    CFolderBeingRead reading;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false; // under lock
    std::thread asker;
    if (mode == "shown") {
        control.reading = &reading;
        asker = std::thread([&] {
            std::unique_lock<std::mutex> guard(lock);
            while (!ended.wait_for(guard, std::chrono::milliseconds(250), [&] { return done; }))
                reading.Take();
        });
    }
    CParallelWalker walker;
    const SFolderListing listing = walker.ListFolder(argv[1], control);
    if (asker.joinable()) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        ended.notify_one();
        asker.join();
    }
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
