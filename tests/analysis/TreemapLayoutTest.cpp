#include "analysis/TreemapLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1'700'000'000;
constexpr std::uint64_t kDevice = 7;
constexpr TByteCount kCluster = 4096;

// A tree to build: a folder's entries, files with their lengths.
struct SNode {
    std::string name;
    std::uint64_t length = 0;
    bool folder = false;
    std::vector<SNode> children;
};

SNode File(std::string name, std::uint64_t length) {
    return {std::move(name), length, false, {}};
}
SNode Dir(std::string name, std::vector<SNode> children) {
    return {std::move(name), 0, true, std::move(children)};
}

// Builds the tree of root, folder by folder in the order the builder hands
// out their indices.
std::shared_ptr<CFolderTree> Build(const SNode& root) {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    CTreeBuilder::CFolderWriter writer(builder);
    std::deque<std::pair<const SNode*, std::uint32_t>> queue{{&root, 0}};
    std::uint64_t inode = 100;
    while (!queue.empty()) {
        const auto [node, index] = queue.front();
        queue.pop_front();
        builder.SetFolderStatus(index, kStart, inode++, 8);
        writer.Begin(index);
        writer.AddDots(2);
        for (const SNode& child : node->children) {
            if (child.folder)
                writer.AddFolder(child.name);
            else
                writer.AddStatus(child.name, ETreeKind::File, child.length, (child.length + 511) / 512,
                                 kStart, inode++, 1, kDevice);
        }
        std::uint32_t next = writer.End(true);
        for (const SNode& child : node->children)
            if (child.folder)
                queue.emplace_back(&child, next++);
    }
    return builder.Finish();
}

// A random tree: up to `folders` folders, files of lengths spread over
// several magnitudes.
SNode RandomTree(std::uint32_t seed, int folders, int files) {
    std::mt19937 random(seed);
    SNode root = Dir("", {});
    std::vector<SNode*> all{&root};
    // Folders first, each under a folder made before it; pointers stay valid
    // because every folder's children are reserved up front.
    root.children.reserve(static_cast<std::size_t>(folders + files));
    for (int i = 0; i < folders; ++i) {
        SNode* parent = all[random() % all.size()];
        if (parent->children.capacity() == parent->children.size())
            continue;
        parent->children.push_back(Dir("d" + std::to_string(i), {}));
        parent->children.back().children.reserve(static_cast<std::size_t>(folders + files));
        all.push_back(&parent->children.back());
    }
    for (int i = 0; i < files; ++i) {
        SNode* parent = all[random() % all.size()];
        const std::uint64_t length = std::uint64_t{1} << (random() % 30);
        parent->children.push_back(
            File("f" + std::to_string(i) + (i % 3 == 0 ? ".jpg" : ".txt"), length + random() % 1000));
    }
    return root;
}

double Aspect(const STileRect& rect) {
    const double w = rect.width;
    const double h = rect.height;
    return std::max(w / h, h / w);
}

bool Overlap(const STileRect& a, const STileRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool Inside(const STileRect& inner, const STileRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The exact area a weight would get, and the most that rounding each of
// its four edges to the nearest pixel may change it by.
void ExpectAreaWithinRounding(const STileRect& rect, double exact) {
    const double area = static_cast<double>(rect.width) * rect.height;
    EXPECT_LE(std::abs(area - exact), rect.width + rect.height + 1.0)
        << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height << " exact " << exact;
}

struct SSquarifyCase {
    const char* name;
    std::vector<double> weights;
    STileRect bounds;
    double worstAspect; // the squarified layout's worst ratio stays below this
};

// Areas in proportion within a pixel's rounding, the bounds filled exactly
// without overlap, and tiles close to square where a slice layout would
// give strips (100 equal weights in a 600x400 slice would be 150:1). The
// bounds are what the layout gives now, as a guard against a change that
// spoils it.
TEST(TreemapLayoutTest, SquarifyFillsTheBoundsInProportionWithTilesCloseToSquare) {
    const std::vector<SSquarifyCase> cases = {
        {"Bruls' example", {6, 6, 4, 3, 2, 2, 1}, {0, 0, 600, 400}, 3.0},
        {"one tile", {5}, {10, 20, 300, 200}, 1.51},
        {"equal weights", std::vector<double>(100, 1.0), {0, 0, 600, 400}, 2.5},
        {"one large, many small",
         [] {
             std::vector<double> w{1000};
             w.insert(w.end(), 50, 10.0);
             return w;
         }(),
         {0, 0, 1000, 600},
         2.2},
        {"powers of two", {512, 256, 128, 64, 32, 16, 8, 4, 2, 1}, {5, 5, 800, 500}, 2.6},
        {"tall bounds", {9, 7, 5, 3, 1}, {0, 0, 100, 900}, 3.3},
    };
    for (const SSquarifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<STileRect> rects = Squarify(c.weights, c.bounds);
        ASSERT_EQ(rects.size(), c.weights.size());
        double sum = 0;
        for (const double w : c.weights)
            sum += w;
        const double boundsArea = static_cast<double>(c.bounds.width) * c.bounds.height;
        double covered = 0;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            EXPECT_TRUE(Inside(rects[i], c.bounds));
            ExpectAreaWithinRounding(rects[i], boundsArea * c.weights[i] / sum);
            EXPECT_LT(Aspect(rects[i]), c.worstAspect) << i;
            covered += static_cast<double>(rects[i].width) * rects[i].height;
            for (std::size_t j = 0; j < i; ++j) {
                EXPECT_FALSE(Overlap(rects[i], rects[j])) << i << " and " << j;
            }
        }
        EXPECT_EQ(covered, boundsArea);
    }
}

// On random trees: every tile inside its folder's frame and within the
// bounds, siblings never overlapping, each sibling's area in proportion to
// its weight within rounding (what was merged counted as its remainder's),
// and nothing shown too small but what rounding made so.
TEST(TreemapLayoutTest, TreeTilesNestInTheirFramesWithAreasInProportion) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const auto tree = Build(RandomTree(seed, 60, 3000));
        STreemapOptions options;
        options.minTile = 3;
        options.frame = 1;
        options.header = 12;
        const STileRect bounds{0, 0, 1000, 600};
        const STreemapLayout layout = LayoutTreemap(*tree, 0, bounds, options);
        ASSERT_GT(layout.tiles.size(), 100u);

        // The frames around the tile being looked at, innermost last, each
        // with its inside and the tiles seen in it.
        struct SOpen {
            STileRect inside;
            std::uint32_t folder;
            std::vector<const STreemapTile*> children;
        };
        std::vector<SOpen> open{{bounds, 0, {}}};
        bool sawFrame = false, sawRemainder = false;
        const auto close = [&](SOpen& frame) {
            // Siblings: no overlap, areas in proportion to weights.
            TByteCount whole = 0;
            tree->ForEachEntry(frame.folder, [&](const STreeEntry& entry) {
                whole += TileWeight(*tree, entry, options.measure);
            });
            const double scale =
                static_cast<double>(frame.inside.width) * frame.inside.height / static_cast<double>(whole);
            for (std::size_t i = 0; i < frame.children.size(); ++i) {
                const STreemapTile& tile = *frame.children[i];
                const std::optional<STileEntry> described =
                    DescribeTile(*tree, 0, layout, tile, options.measure);
                ASSERT_TRUE(described.has_value());
                TByteCount weight = described->size + (tile.kind == ETileKind::Remainder ? 0 : kCluster);
                ExpectAreaWithinRounding(tile.rect, static_cast<double>(weight) * scale);
                if (tile.kind != ETileKind::Remainder) {
                    EXPECT_GE(static_cast<double>(weight) * scale, 9.0);
                }
                for (std::size_t j = 0; j < i; ++j) {
                    EXPECT_FALSE(Overlap(tile.rect, frame.children[j]->rect));
                }
            }
        };
        for (const STreemapTile& tile : layout.tiles) {
            ASSERT_GE(open.size(), tile.depth + 1u);
            while (open.size() > tile.depth + 1u) {
                close(open.back());
                open.pop_back();
            }
            EXPECT_TRUE(Inside(tile.rect, open.back().inside));
            EXPECT_GT(tile.rect.width, 0);
            EXPECT_GT(tile.rect.height, 0);
            open.back().children.push_back(&tile);
            sawRemainder |= tile.kind == ETileKind::Remainder;
            if (tile.kind == ETileKind::Frame) {
                sawFrame = true;
                STileRect inside{tile.rect.x + 1, tile.rect.y + 1, tile.rect.width - 2, tile.rect.height - 2};
                if (tile.rect.height >= 36 && tile.rect.width >= 36) {
                    inside.y += 12;
                    inside.height -= 12;
                }
                open.push_back({inside, tile.folder, {}});
            }
        }
        while (!open.empty()) {
            close(open.back());
            open.pop_back();
        }
        EXPECT_TRUE(sawFrame);
        EXPECT_TRUE(sawRemainder);
    }
}

// A folder of one large file and thousands of tiny ones shows the large
// one and a single tile for the rest, whose weight and count are exact.
TEST(TreemapLayoutTest, TilesTooSmallAreMergedIntoOneTilePerFolder) {
    std::vector<SNode> children{File("big.iso", 1'000'000'000)};
    for (int i = 0; i < 5000; ++i)
        children.push_back(File("t" + std::to_string(i), 1));
    const auto tree = Build(Dir("", {Dir("stuff", std::move(children)), File("other.mp3", 500'000'000)}));
    STreemapOptions options;
    options.minTile = 4;
    const STreemapLayout layout = LayoutTreemap(*tree, 0, {0, 0, 400, 300}, options);
    int entries = 0, remainders = 0;
    for (const STreemapTile& tile : layout.tiles) {
        if (tile.kind == ETileKind::Entry)
            ++entries;
        if (tile.kind == ETileKind::Remainder) {
            ++remainders;
            EXPECT_EQ(tile.folder, 1u);
            const STreemapRemainder& merged = layout.remainders.at(tile.position);
            EXPECT_EQ(merged.count, 5000u);
            EXPECT_EQ(merged.weight, 5000 * (1 + kCluster));
        }
    }
    EXPECT_EQ(entries, 2); // big.iso and other.mp3
    EXPECT_EQ(remainders, 1);
}

// A tile tells its path from the listed folder, its size as its row shows
// it, the listed folder's entry that holds it, and the folder a double
// click goes into; the layout of a sub-folder starts from it.
TEST(TreemapLayoutTest, TilesDescribeTheirEntries) {
    const auto tree =
        Build(Dir("", {File("a.txt", 10), Dir("top", {Dir("mid", {File("deep.png", 800'000)})})}));
    // top is folder 1, mid folder 2.
    for (const std::uint32_t root : {0u, 1u}) {
        SCOPED_TRACE(root);
        const STreemapLayout layout = LayoutTreemap(*tree, root, {0, 0, 300, 200}, STreemapOptions{});
        const STreemapTile* deep = nullptr;
        for (const STreemapTile& tile : layout.tiles)
            if (tile.kind == ETileKind::Entry && tile.folder == 2)
                deep = &tile;
        ASSERT_NE(deep, nullptr);
        EXPECT_EQ(deep->group, EFileGroup::Images);
        EXPECT_EQ(deep->depth, root == 0 ? 2 : 1);
        EXPECT_EQ(TileAt(layout.tiles, deep->rect.x, deep->rect.y), deep);
        const std::optional<STileEntry> described =
            DescribeTile(*tree, root, layout, *deep, ESizeMeasure::Listing);
        ASSERT_TRUE(described.has_value());
        EXPECT_EQ(described->relativePath, root == 0 ? "top/mid/deep.png" : "mid/deep.png");
        EXPECT_EQ(described->size, TByteCount{800'000});
        EXPECT_EQ(described->folder, 2u);
        // "top" is the root's second entry; "mid" the only one of top.
        EXPECT_EQ(described->topPosition, std::optional<std::uint32_t>(root == 0 ? 1u : 0u));
    }
}

// What a listing leaves out the map leaves out: a removed entry; a folder
// a stop cut short is shown with what was counted, as its row is; a
// cancelled layout stops.
TEST(TreemapLayoutTest, RemovedEntriesAndCancelledLayoutsShowNothingStoppedFoldersWhatWasCounted) {
    {
        // A stop reached "cut" before its end: it weighs what was counted.
        CTreeBuilder builder(kStart, kDevice, kCluster);
        CTreeBuilder::CFolderWriter writer(builder);
        writer.Begin(0);
        writer.AddStatus("whole.txt", ETreeKind::File, 5000, 10, kStart, 2, 1, kDevice);
        writer.AddFolder("cut");
        const std::uint32_t cut = writer.End(true);
        writer.Begin(cut);
        writer.AddStatus("part", ETreeKind::File, 900'000, 1800, kStart, 3, 1, kDevice);
        writer.End(false);
        builder.MarkIncomplete(cut);
        builder.MarkIncomplete(0);
        const auto stopped = builder.Finish();
        const STreemapLayout layout = LayoutTreemap(*stopped, 0, {0, 0, 100, 100}, STreemapOptions{});
        std::vector<std::string> names;
        for (const STreemapTile& tile : layout.tiles)
            names.emplace_back(tile.name);
        EXPECT_EQ(names, (std::vector<std::string>{"cut", "part", "whole.txt"}));
    }

    const auto tree = CFolderTree::WithRemoved(
        *Build(Dir("", {File("keep.mp4", 100'000), File("gone.zip", 900'000)})), 0, {1});
    const STreemapLayout layout = LayoutTreemap(*tree, 0, {0, 0, 100, 100}, STreemapOptions{});
    ASSERT_EQ(layout.tiles.size(), 1u);
    EXPECT_EQ(layout.tiles[0].position, 0u);
    EXPECT_EQ(layout.tiles[0].rect, (STileRect{0, 0, 100, 100}));

    std::atomic<bool> cancel{true};
    STreemapOptions options;
    options.cancel = &cancel;
    EXPECT_TRUE(LayoutTreemap(*tree, 0, {0, 0, 100, 100}, options).tiles.empty());
    EXPECT_TRUE(LayoutTreemap(*tree, 0, {0, 0, 0, 100}, STreemapOptions{}).tiles.empty());
}

// The extension names the group, in any case; a version or rotation after
// it counts for libraries and logs, a compression for what stays a kind of
// its own; a file without one is a program in bin, a log by a log's name.
TEST(TreemapLayoutTest, FileGroupsFollowTheExtension) {
    const struct {
        const char* name;
        const char* folder;
        EFileGroup group;
    } cases[] = {
        {"photo.JPG", "", EFileGroup::Images},
        {"film.mkv", "", EFileGroup::Video},
        {"song.flac", "", EFileGroup::Audio},
        {"backup.tar.gz", "", EFileGroup::Archives},
        {"ls.1.gz", "", EFileGroup::Archives},
        {"notes.pdf", "", EFileGroup::Documents},
        {"main.cpp", "", EFileGroup::Code},
        {"libc.so", "", EFileGroup::Libraries},
        {"libc.so.6", "", EFileGroup::Libraries},
        {"libssl.so.3.0.2", "", EFileGroup::Libraries},
        {"main.o", "", EFileGroup::Objects},
        {"libm.a", "", EFileGroup::Objects},
        {"x.OBJ", "", EFileGroup::Objects},
        {"e1000.ko.zst", "", EFileGroup::Objects},
        {"tool_1.0_amd64.deb", "", EFileGroup::Packages},
        {"x.rpm", "", EFileGroup::Packages},
        {"app.apk", "", EFileGroup::Packages},
        {"numpy-2.0-cp312.whl", "", EFileGroup::Packages},
        {"lib.jar", "", EFileGroup::Packages},
        {"core_123.snap", "", EFileGroup::Packages},
        {"org.app.flatpak", "", EFileGroup::Packages},
        {"debian.iso", "", EFileGroup::DiskImages},
        {"sd.img", "", EFileGroup::DiskImages},
        {"vm.qcow2", "", EFileGroup::DiskImages},
        {"vm.vdi", "", EFileGroup::DiskImages},
        {"vm.vmdk", "", EFileGroup::DiskImages},
        {"disk.raw", "", EFileGroup::DiskImages},
        {"disk.img.xz", "", EFileGroup::DiskImages},
        {"Xorg.0.log", "", EFileGroup::Logs},
        {"app.log.1", "", EFileGroup::Logs},
        {"app.log.2.gz", "", EFileGroup::Logs},
        {"syslog", "", EFileGroup::Logs},
        {"syslog.1", "", EFileGroup::Logs},
        {"syslog.2.gz", "", EFileGroup::Logs},
        {"system@0005.journal", "", EFileGroup::Logs},
        {"user-1000.journal~", "", EFileGroup::Logs},
        {"bash", "bin", EFileGroup::Programs},
        {"bash", "share", EFileGroup::Other},
        {"setup.exe", "", EFileGroup::Programs},
        {".bashrc", "", EFileGroup::Other},
        {"Makefile", "", EFileGroup::Other},
        {"odd.", "", EFileGroup::Other},
        {"x.verylongextension", "", EFileGroup::Other},
        {"a.unknown", "", EFileGroup::Other},
        {"chapter.12", "", EFileGroup::Other},
        {"main.o.1", "", EFileGroup::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileGroupOf(c.name, c.folder), c.group) << c.name << " in " << c.folder;
    // Every group has a name of its own for the legend.
    std::set<std::string> names;
    for (int group = 0; group < kFileGroupCount; ++group)
        names.insert(FileGroupName(static_cast<EFileGroup>(group)));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kFileGroupCount));
}

} // namespace
