// tree_ops: what the window does with a walked tree, each against the walk
// that made it.
//
//   tree_ops PATH [RUNS=5] [COUNT=20]
//
// Walks PATH as the window does (the parallel walker, the tree kept, no
// owners), then, on that tree: the COUNT largest files below it
// (LargestFiles), the growth matching against a second walk of the same
// folder (GrowthWeights, as the treemap weighs its tiles, and MatchFolders,
// as the folder tree shows each folder's change), and its export to
// /dev/null (WriteTreeExport, as the window's Export Scan writes it), and
// the same growth matching against the export of the first walk read back
// (a scan file, as Show Growth is mostly given: its folders list their files
// before their sub-folders, so their entries are sorted to be matched). One
// warm-up walk first; then RUNS rounds, each a fresh walk followed by the
// rest. Prints the medians: walk_ms N largest_ms N growth_ms N export_ms N
// scan_growth_ms N entries N largest N. Exits 1 when PATH cannot be listed or the export fails; warns
// when the two walks compared differ (the folder changed meanwhile).

#include "analysis/FolderTree.h"
#include "analysis/GrowthWeights.h"
#include "analysis/LargestFiles.h"
#include "analysis/ScanImport.h"
#include "analysis/TreeExport.h"
#include "platform/ParallelWalker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::time_point since) {
    return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// An export held in memory, read back as a scan file is.
class CTextSource : public INcduSource {
  public:
    explicit CTextSource(const std::string& text) : m_text(text) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, m_text.size() - m_at);
        std::memcpy(buffer, m_text.data() + m_at, n);
        m_at += n;
        return n;
    }

  private:
    const std::string& m_text;
    std::size_t m_at = 0;
};

std::shared_ptr<CFolderTree> Walk(CParallelWalker& walker, const char* path) {
    SWalkControl control;
    control.keepTree = true;
    SFolderListing listing = walker.ListFolder(path, control);
    if (!listing.listed || !listing.tree) {
        std::fprintf(stderr, "tree_ops: %s: %s\n", path, std::strerror(listing.error));
        std::exit(1);
    }
    return std::move(listing.tree);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fputs("usage: tree_ops PATH [RUNS=5] [COUNT=20]\n", stderr);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::size_t count = argc > 3 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[3]))) : 20;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink) {
        std::perror("tree_ops: /dev/null");
        return 1;
    }
    CParallelWalker walker;
    std::shared_ptr<CFolderTree> older = Walk(walker, argv[1]);
    // Show Growth compares with a scan file: one exported from the first
    // walk gives each folder's files before its sub-folders, not in the
    // walk's order, so its entries are matched by sorting.
    std::shared_ptr<CFolderTree> scanned;
    try {
        std::string text;
        WriteTreeExport(*older, 0, argv[1], "bench", [&](std::string_view piece) {
            text += piece;
            return true;
        });
        CTextSource source(text);
        scanned = ImportScan(source).tree;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tree_ops: exporting and reading back the first walk: %s\n", e.what());
        return 1;
    }
    std::vector<double> walks, largest, growth, scanGrowth, exports;
    std::uint64_t entries = 0;
    std::size_t found = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = TClock::now();
        std::shared_ptr<CFolderTree> tree = Walk(walker, argv[1]);
        walks.push_back(Milliseconds(start));
        entries = tree->Entries();

        start = TClock::now();
        found = LargestFiles(*tree, 0, count, ESizeMeasure::Listing).size();
        largest.push_back(Milliseconds(start));

        start = TClock::now();
        const CEntryWeights weights = GrowthWeights(*tree, 0, *older, 0, ESizeMeasure::Listing);
        const std::vector<std::uint32_t> matched = MatchFolders(*tree, 0, *older, 0);
        growth.push_back(Milliseconds(start));
        // The folder may have changed between the walks; the time is what counts.
        if (matched.size() != tree->FolderCount() || weights.FolderWeight(0) != 0)
            std::fputs("tree_ops: warning: the two walks differ\n", stderr);

        start = TClock::now();
        const CEntryWeights scanWeights = GrowthWeights(*tree, 0, *scanned, 0, ESizeMeasure::Listing);
        const std::vector<std::uint32_t> scanMatched = MatchFolders(*tree, 0, *scanned, 0);
        scanGrowth.push_back(Milliseconds(start));
        if (scanMatched.size() != tree->FolderCount() || scanWeights.FolderWeight(0) != 0)
            std::fputs("tree_ops: warning: the walk and the scan of it differ\n", stderr);

        start = TClock::now();
        try {
            if (!WriteTreeExport(*tree, 0, argv[1], "bench", [&](std::string_view piece) {
                    return std::fwrite(piece.data(), 1, piece.size(), sink) == piece.size();
                })) {
                std::fputs("tree_ops: writing the export failed\n", stderr);
                return 1;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tree_ops: the export: %s\n", e.what());
            return 1;
        }
        exports.push_back(Milliseconds(start));
        older = std::move(tree);
    }
    std::fclose(sink);
    std::printf("walk_ms %.1f largest_ms %.1f growth_ms %.1f export_ms %.1f scan_growth_ms %.1f entries %llu "
                "largest %zu\n",
                Median(walks), Median(largest), Median(growth), Median(exports), Median(scanGrowth),
                static_cast<unsigned long long>(entries), found);
    return 0;
}
