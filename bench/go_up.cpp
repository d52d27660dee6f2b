// go_up: going up from a walked folder to its parent, against walking the
// parent afresh.
//
//   go_up PARENT CHILD
//
// Lists PARENT/CHILD as the window does (the document and the parallel
// walker), then goes up: the parent is walked, the child's tree taken as it
// is. Then walks PARENT afresh. Prints: up_ms N fresh_ms N entries N, where
// entries is what the tree of the parent holds. Exits 1 when a listing
// fails or the two listings of PARENT differ.

#include "analysis/FolderTree.h"
#include "commands/TavrinDoc.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/ParallelWalker.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

bool Wait(CTavrinDoc& doc, const char* what) {
    const auto outcome = doc.WaitOutcome();
    if (!outcome || outcome->state != SRefreshOutcome::EState::Finished) {
        std::fprintf(stderr, "go_up: %s: %s\n", what, outcome ? outcome->failure.c_str() : "no outcome");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: go_up PARENT CHILD\n", stderr);
        return 2;
    }
    const std::string parent = argv[1];
    CParallelWalker walker;
    CDiskSpaceQuery disk;
    CTavrinDoc doc(walker, disk);
    doc.OnOpenDocument(parent + "/" + argv[2]);
    if (!Wait(doc, "the child"))
        return 1;
    const auto upStart = std::chrono::steady_clock::now();
    doc.OnGoUp();
    if (!Wait(doc, "going up"))
        return 1;
    const double up = Milliseconds(upStart);
    const SListing& reached = doc.GetListing();

    CTavrinDoc fresh(walker, disk);
    const auto freshStart = std::chrono::steady_clock::now();
    fresh.OnOpenDocument(parent);
    if (!Wait(fresh, "the parent afresh"))
        return 1;
    const double walked = Milliseconds(freshStart);
    if (reached.total != fresh.GetListing().total || reached.count != fresh.GetListing().count) {
        std::fputs("go_up: going up and walking afresh give different listings\n", stderr);
        return 1;
    }
    std::printf("up_ms %.1f fresh_ms %.1f entries %llu\n", up, walked,
                static_cast<unsigned long long>(reached.tree ? reached.tree->Entries() : 0));
    return 0;
}
