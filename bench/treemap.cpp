// treemap: the treemap pane's drawing alone, layout and painting, on a tree
// of a million files.
//
//   treemap [PATH] [--files N] [--flat] [--runs N] [--width W] [--height H]
//
// With PATH, walks it as the window does (the parallel walker, keeping the
// tree); without, builds in memory a deterministic tree of N files
// (default 1,000,000) in folders of 1 to 40 files and up to 8 sub-folders,
// with log-normal lengths and a mix of extensions (--flat: all in one
// folder, the most entries a layout decodes for one map). Then lays out and paints the
// map of its top folder into a W x H image (default 1000 x 600) as the
// pane's drawing thread does, RUNS times (default 7). Prints:
//   files N folders N tiles N labels N layout_ms MEDIAN total_ms MEDIAN
// where total is layout and painting together, the cushions' shading and
// the labels included (medians of the runs).

#include "analysis/FolderTree.h"
#include "analysis/TreemapLayout.h"
#include "platform/ParallelWalker.h"
#include "ui/TreemapView.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1'700'000'000;
constexpr std::uint64_t kDevice = 1;

const char* const kExtensions[] = {".jpg", ".png", ".mp4", ".mp3", ".tar.gz", ".pdf",  ".txt",
                                   ".cpp", ".h",   ".so",  ".o",   "",        ".json", ".log"};

// A tree of exactly files files: folders are opened breadth first, each
// getting 1 to 40 files and 0 to 8 sub-folders while the folders waiting to
// be opened are not expected to hold the files that remain; the last one
// takes what is left.
std::shared_ptr<CFolderTree> BuildTree(std::uint64_t files, bool flat) {
    std::mt19937_64 random(1);
    std::lognormal_distribution<double> length(9.0, 2.5);
    CTreeBuilder builder(kStart, kDevice, 4096);
    CTreeBuilder::CFolderWriter writer(builder);
    std::deque<std::uint32_t> queue{0};
    std::uint64_t made = 0;
    std::uint64_t inode = 10;
    std::string name;
    while (!queue.empty()) {
        const std::uint32_t folder = queue.front();
        queue.pop_front();
        builder.SetFolderStatus(folder, kStart, inode++, 8);
        writer.Begin(folder);
        writer.AddDots(2);
        const std::uint64_t left = files - made;
        std::uint64_t count = std::min<std::uint64_t>(1 + random() % 40, left);
        if (flat)
            count = left;
        int subs = 0;
        if (!flat && made + count < files && queue.size() * 20 < files - made - count)
            subs = static_cast<int>(random() % 9) + (queue.empty() ? 1 : 0);
        if (subs == 0 && queue.empty())
            count = left;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto bytes = static_cast<std::uint64_t>(std::min(length(random), 1e12));
            name.assign(1, 'f');
            name += std::to_string(made + i);
            name += kExtensions[random() % std::size(kExtensions)];
            writer.AddStatus(name, ETreeKind::File, bytes, (bytes + 511) / 512, kStart, inode++, 1, kDevice);
        }
        made += count;
        for (int i = 0; i < subs; ++i) {
            name.assign(1, 'd');
            name += std::to_string(i);
            writer.AddFolder(name);
        }
        std::uint32_t next = writer.End(true);
        for (int i = 0; i < subs; ++i)
            queue.push_back(next++);
    }
    return builder.Finish();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    std::uint64_t files = 1'000'000;
    int runs = 7;
    bool flat = false;
    int width = 1000;
    int height = 600;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "--files") == 0 && value)
            files = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--flat") == 0)
            flat = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && value)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--width") == 0 && value)
            width = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--height") == 0 && value)
            height = std::max(1, std::atoi(argv[++i]));
        else if (argv[i][0] != '-' && path.empty())
            path = argv[i];
        else {
            std::fputs("usage: treemap [PATH] [--files N] [--flat] [--runs N] [--width W] [--height H]\n",
                       stderr);
            return 2;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);

    std::shared_ptr<const CFolderTree> tree;
    if (path.empty()) {
        tree = BuildTree(files, flat);
    } else {
        SWalkControl control;
        control.keepTree = true;
        CParallelWalker walker;
        const SFolderListing listing = walker.ListFolder(path, control);
        if (!listing.listed || !listing.tree) {
            std::fprintf(stderr, "treemap: %s: %s\n", path.c_str(), std::strerror(listing.error));
            return 1;
        }
        tree = listing.tree;
    }

    const QFont font = QGuiApplication::font();
    std::vector<double> layouts, totals;
    std::size_t tiles = 0;
    std::size_t labels = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const STreemapLayout alone = LayoutTreemap(*tree, 0, {0, 0, width, height},
                                                   STreemapOptions{ESizeMeasure::Listing, 2, 1, 0, nullptr});
        const auto laid = std::chrono::steady_clock::now();
        STreemapLayout layout;
        std::vector<STreemapLabel> drawn;
        const QImage image = CTreemapView::Render(*tree, 0, ESizeMeasure::Listing, QSize(width, height), 1.0,
                                                  font, nullptr, layout, nullptr, &drawn);
        const auto end = std::chrono::steady_clock::now();
        if (image.isNull()) {
            std::fputs("treemap: nothing was drawn\n", stderr);
            return 1;
        }
        tiles = layout.tiles.size();
        labels = drawn.size();
        layouts.push_back(std::chrono::duration<double, std::milli>(laid - start).count());
        totals.push_back(std::chrono::duration<double, std::milli>(end - laid).count());
    }
    std::uint64_t count = 0;
    for (std::uint32_t i = 0; i < tree->FolderCount(); ++i)
        count += tree->Folder(i).entryCount;
    std::printf("files %llu folders %u tiles %zu labels %zu layout_ms %.1f total_ms %.1f\n",
                static_cast<unsigned long long>(count - (tree->FolderCount() - 1)), tree->FolderCount(),
                tiles, labels, Median(layouts), Median(totals));
    return 0;
}
