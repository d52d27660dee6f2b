#include "analysis/GrowthWeights.h"
#include "analysis/ScanImport.h"
#include "analysis/TreemapLayout.h"

#include "TextSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

SImportedScan Import(const std::string& root) {
    return ImportTestScan(root);
}

const std::string kThen = R"([{"name":"/srv"},
 {"name":"grown","asize":1000,"dsize":4096},
 {"name":"shrunk","asize":5000,"dsize":8192},
 {"name":"same","asize":700,"dsize":4096},
 {"name":"gone","asize":999,"dsize":4096},
 [{"name":"sub"},{"name":"inner","asize":100,"dsize":4096},{"name":"old","asize":5,"dsize":4096}],
 [{"name":"was folder"},{"name":"x","asize":10,"dsize":4096}]
])";

const std::string kNow = R"([{"name":"/srv"},
 {"name":"grown","asize":3000,"dsize":8192},
 {"name":"shrunk","asize":2000,"dsize":4096},
 {"name":"same","asize":700,"dsize":4096},
 {"name":"new","asize":1234,"dsize":4096},
 [{"name":"sub"},{"name":"inner","asize":150,"dsize":4096},{"name":"newer","asize":40,"dsize":4096}],
 [{"name":"fresh"},{"name":"b","asize":20,"dsize":4096},{"name":"c","asize":30,"dsize":4096}],
 {"name":"was folder","asize":50000,"dsize":53248}
])";

constexpr TByteCount kCluster = 4096;

// Name -> weight of each entry of folder.
std::map<std::string, TByteCount> WeightsOf(const CFolderTree& tree, std::uint32_t folder,
                                            const CEntryWeights& weights) {
    std::map<std::string, TByteCount> out;
    std::uint32_t position = 0;
    tree.ForEachEntry(folder, [&](const STreeEntry& entry) {
        out[std::string(entry.name)] = weights.Weight(folder, position++);
    });
    return out;
}

// A file weighs its growth (a new one its whole tile weight) or what it
// lost, marked as shrunk; a folder what its entries weigh, whether the
// older scan had it or not; what kept its size weighs nothing.
TEST(GrowthWeightsTest, FilesWeighTheirGrowthAndFoldersTheirEntries) {
    const SImportedScan then = Import(kThen);
    const SImportedScan now = Import(kNow);
    const CFolderTree& tree = *now.tree;
    const CEntryWeights weights = GrowthWeights(tree, 0, *then.tree, 0, ESizeMeasure::Listing);
    // sub also lost "old".
    const TByteCount sub = 50 + 40 + kCluster + 5 + kCluster;
    const TByteCount fresh = 20 + 30 + 2 * kCluster;
    const std::map<std::string, TByteCount> expected = {
        {"grown", 2000},
        {"shrunk", 3000},
        {"same", 0},
        {"new", 1234 + kCluster},
        {"sub", sub},
        {"fresh", fresh},
        // A folder then, a file now: its growth over the folder's whole
        // tile weight (x, its "." and "..", and its own cluster).
        {"was folder", 50000 - 10 - 3 * kCluster},
    };
    EXPECT_EQ(WeightsOf(tree, 0, weights), expected);
    const std::uint32_t subFolder = *tree.FindFolder("sub");
    EXPECT_EQ(WeightsOf(tree, subFolder, weights),
              (std::map<std::string, TByteCount>{{"inner", 50}, {"newer", 40 + kCluster}}));
    EXPECT_EQ(weights.FolderWeight(subFolder), sub);
    // gone weighed 999 and its cluster.
    EXPECT_EQ(weights.GoneWeight(0), 999 + kCluster);
    EXPECT_EQ(weights.GoneWeight(subFolder), 5 + kCluster);
    EXPECT_EQ(weights.FolderWeight(0),
              2000 + 3000 + 1234 + kCluster + sub + fresh + 50000 - 10 - 3 * kCluster + 999 + kCluster);
    std::set<std::string> shrank;
    std::uint32_t position = 0;
    tree.ForEachEntry(0, [&](const STreeEntry& entry) {
        if (weights.Shrank(0, position++))
            shrank.insert(std::string(entry.name));
    });
    EXPECT_EQ(shrank, std::set<std::string>{"shrunk"});

    // Without the folder in the older scan everything below is new.
    const CEntryWeights fresher =
        GrowthWeights(tree, subFolder, *then.tree, std::nullopt, ESizeMeasure::Listing);
    EXPECT_EQ(WeightsOf(tree, subFolder, fresher),
              (std::map<std::string, TByteCount>{{"inner", 150 + kCluster}, {"newer", 40 + kCluster}}));
    // Folders not below the one asked for weigh nothing.
    EXPECT_EQ(fresher.Weight(0, 0), 0u);

    // By blocks: grown went from 4096 to 8192.
    const CEntryWeights blocks = GrowthWeights(tree, 0, *then.tree, 0, ESizeMeasure::Allocated);
    EXPECT_EQ(WeightsOf(tree, 0, blocks).at("grown"), 4096u);
}

// The layout takes the weights instead of the sizes: only what changed gets
// a tile, what shrank marked so, what is gone from a folder one tile there,
// and tiles say their weights.
TEST(GrowthWeightsTest, TheTreemapLaysOutTheWeightsGiven) {
    const SImportedScan then = Import(kThen);
    const SImportedScan now = Import(kNow);
    const CEntryWeights weights = GrowthWeights(*now.tree, 0, *then.tree, 0, ESizeMeasure::Listing);
    STreemapOptions options;
    options.minTile = 1;
    options.weights = &weights;
    const STreemapLayout layout = LayoutTreemap(*now.tree, 0, {0, 0, 400, 400}, options);
    std::set<std::string> names;
    std::map<std::string, TByteCount> gone; // folder path -> the size of its Gone tile
    for (const STreemapTile& tile : layout.tiles) {
        if (tile.kind == ETileKind::Gone) {
            EXPECT_TRUE(tile.shrank);
            const std::optional<STileEntry> entry =
                DescribeTile(*now.tree, 0, layout, tile, ESizeMeasure::Listing);
            ASSERT_TRUE(entry.has_value());
            EXPECT_TRUE(entry->gone && entry->merged);
            gone[entry->relativePath] = entry->size;
            continue;
        }
        names.insert(std::string(tile.name));
        EXPECT_EQ(tile.shrank, tile.name == "shrunk") << tile.name;
        if (tile.name == "grown") {
            EXPECT_EQ(tile.size, 2000u);
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"grown", "shrunk", "new", "sub", "inner", "newer", "fresh", "b",
                                            "c", "was folder"}));
    EXPECT_EQ(gone, (std::map<std::string, TByteCount>{{"", 999 + kCluster}, {"sub", 5 + kCluster}}));
    options.weights = nullptr;
    names.clear();
    for (const STreemapTile& tile : LayoutTreemap(*now.tree, 0, {0, 0, 400, 400}, options).tiles)
        names.insert(std::string(tile.name));
    EXPECT_TRUE(names.count("same") && names.count("shrunk"));
}

// Two scans of a folder nobody changed give its entries in one order, and
// are paired place by place; a scan giving them in another order, or with
// one of them swapped for another name, must pair by name all the same.
TEST(GrowthWeightsTest, EntriesPairByNameWhateverOrderTheScansGaveThem) {
    const std::string now = R"([{"name":"/srv"},
 {"name":"a","asize":3000,"dsize":4096},
 [{"name":"d"},{"name":"x","asize":150,"dsize":4096},{"name":"y","asize":7,"dsize":4096}],
 {"name":"b","asize":10,"dsize":4096},
 [{"name":"e"},{"name":"z","asize":1,"dsize":4096}]
])";
    struct SCase {
        const char* what;
        std::string then;
        std::map<std::string, TByteCount> top; // the top folder's weights
        TByteCount d;                          // the weight of d
        bool dMatched;                         // whether d was in the older scan
    };
    const SCase cases[] = {
        {"same order",
         R"([{"name":"/srv"},
 {"name":"a","asize":1000,"dsize":4096},
 [{"name":"d"},{"name":"x","asize":100,"dsize":4096},{"name":"y","asize":7,"dsize":4096}],
 {"name":"b","asize":10,"dsize":4096},
 [{"name":"e"},{"name":"z","asize":1,"dsize":4096}]
])",
         {{"a", 2000}, {"d", 50}, {"b", 0}, {"e", 0}},
         50,
         true},
        {"reversed",
         R"([{"name":"/srv"},
 [{"name":"e"},{"name":"z","asize":1,"dsize":4096}],
 {"name":"b","asize":10,"dsize":4096},
 [{"name":"d"},{"name":"y","asize":7,"dsize":4096},{"name":"x","asize":100,"dsize":4096}],
 {"name":"a","asize":1000,"dsize":4096}
])",
         {{"a", 2000}, {"d", 50}, {"b", 0}, {"e", 0}},
         50,
         true},
        // As many entries in the same places, one of another name: d is new.
        {"one renamed",
         R"([{"name":"/srv"},
 {"name":"a","asize":1000,"dsize":4096},
 [{"name":"c"},{"name":"x","asize":100,"dsize":4096},{"name":"y","asize":7,"dsize":4096}],
 {"name":"b","asize":10,"dsize":4096},
 [{"name":"e"},{"name":"z","asize":1,"dsize":4096}]
])",
         {{"a", 2000}, {"d", 150 + 7 + 2 * kCluster}, {"b", 0}, {"e", 0}},
         150 + 7 + 2 * kCluster,
         false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SImportedScan nowScan = Import(now);
        const SImportedScan thenScan = Import(c.then);
        const CFolderTree& tree = *nowScan.tree;
        const CEntryWeights weights = GrowthWeights(tree, 0, *thenScan.tree, 0, ESizeMeasure::Listing);
        EXPECT_EQ(WeightsOf(tree, 0, weights), c.top);
        const std::uint32_t d = *tree.FindFolder("d");
        EXPECT_EQ(weights.FolderWeight(d), c.d);
        const std::vector<std::uint32_t> matched = MatchFolders(tree, 0, *thenScan.tree, 0);
        ASSERT_EQ(matched.size(), tree.FolderCount());
        EXPECT_EQ(matched[d] == kNewFolder, !c.dMatched);
        if (c.dMatched) {
            EXPECT_EQ(thenScan.tree->RelativePath(matched[d]), "d");
        }
        const std::uint32_t e = *tree.FindFolder("e");
        EXPECT_EQ(thenScan.tree->RelativePath(matched[e]), "e");
    }
}

} // namespace
